import { describe, expect, test } from "vitest";
import { KeyTable } from "./keyTable";

// Rows grouped by text, the empty text in none; the same whether the hash table holds or a Map takes over.
const texts = ["b", "", "a", "b", "é", "a", "b", "", "x".repeat(300), "A", "a "];
const many = Array.from({ length: 5000 }, (_, i) => `K${i % 1700}`);

describe.each([
  ["hash table", undefined],
  ["Map fallback", 0],
])("KeyTable through the %s", (_, allowance) => {
  test("groups rows by text in row order and finds each key's first row", () => {
    const table = new KeyTable(texts, allowance);
    expect(Array.from(table.headOf)).toEqual([0, -1, 2, 0, 4, 2, 0, -1, 8, 9, 10]);
    expect(table.rowsOf(0)).toEqual([0, 3, 6]);
    expect(table.rowsOf(2)).toEqual([2, 5]);
    expect([0, 2, 4, 8, 9].map((r) => table.size[r])).toEqual([3, 2, 1, 1, 1]);
    expect(table.size[3]).toBe(0);
    expect(["b", "a", "é", "x".repeat(300), "A", "a ", "", "c", "ab"].map((t) => table.find(t))).toEqual([0, 2, 4, 8, 9, 10, -1, -1, -1]);
  });

  test("keeps thousands of rows apart", () => {
    const table = new KeyTable(many, allowance);
    for (const i of [0, 1, 1699, 1700, 4999]) {
      const head = i % 1700;
      expect(table.headOf[i]).toBe(head);
      expect(table.find(`K${head}`)).toBe(head);
    }
    expect(table.rowsOf(3)).toEqual([3, 1703, 3403]);
    expect(table.find("K1700")).toBe(-1);
  });
});
