import { describe, expect, test } from "vitest";
import { shownText } from "./shownText";

describe("shown text", () => {
  const long = (n: number) => "a".repeat(n);
  test.each([
    ["a short value", "12.5", 1, "12.5"],
    ["exactly the limit", long(1000), 1, long(1000)],
    ["one character more", long(1001), 1, `${long(1000)}…`],
    ["the most a cell holds", long(32767), 1, `${long(1000)}…`],
    ["a block of three cells' room", long(32767), 3, `${long(3000)}…`],
    ["blanks and line breaks collapsed first", `${" \n\t".repeat(500)}${long(1000)}`, 1, ` ${long(999)}…`],
    ["no half of a character outside the basic plane", `${long(999)}😀${long(10)}`, 1, `${long(999)}…`],
    ["a short text with line breaks stays whole", "a\n\nb", 1, "a\n\nb"],
  ])("%s", (_, value, cells, shown) => {
    expect(shownText(value, cells)).toBe(shown);
  });
});
