import { expect, test } from "vitest";
import { isTrimmedSpace } from "./trimmedSpace";

test("a code unit is trimmed space exactly when String.prototype.trim removes it", () => {
  const wrong: number[] = [];
  for (let c = 0; c < 0x10000; c++) {
    if (isTrimmedSpace(c) !== (String.fromCharCode(c).trim() === "")) wrong.push(c);
  }
  expect(wrong).toEqual([]);
});
