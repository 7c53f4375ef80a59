import { describe, expect, test } from "vitest";
import { Interner, KeyTable } from "./keyTable";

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

describe.each([
  ["hash table", undefined],
  ["Map fallback", 0],
])("Interner, many texts at once, through the %s", (_, allowance) => {
  // Pieces of one text, as a table's texts come from the host; "b" twice (two places), "" once.
  const chars = "b|a|b|cé|x";
  const at = (...pairs: number[][]): [Int32Array, Int32Array] => [Int32Array.from(pairs.map((p) => p[0])), Int32Array.from(pairs.map((p) => p[1]))];

  test("numbers them in the order given, equal texts once, after the texts it had", () => {
    const interner = new Interner(allowance);
    expect(interner.id("x")).toBe(0);
    const [froms, lengths] = at([0, 1], [2, 1], [4, 1], [6, 2], [9, 1]);
    expect(Array.from(interner.idRuns(chars, froms, lengths))).toEqual([1, 2, 1, 3, 0]);
    expect([0, 1, 2, 3].map((id) => interner.text(id))).toEqual(["x", "b", "a", "cé"]);
    expect(["b", "a", "cé", "x", "c", ""].map((t) => interner.find(t))).toEqual([1, 2, 3, 0, -1, -1]);
    expect(Array.from(interner.findRuns("zab", ...at([1, 1], [2, 1], [0, 1], [1, 2])))).toEqual([2, 1, -1, -1]);
  });

  test("finds the texts of another, whatever their order there", () => {
    const mine = new Interner(allowance, 8);
    mine.idRuns(chars, ...at([0, 1], [2, 1], [6, 2]));
    const other = new Interner(allowance, 8);
    other.idRuns("cé|q|a", ...at([0, 2], [3, 1], [5, 1]));
    expect(Array.from(mine.findAllOf(other))).toEqual([2, -1, 1]);
  });

  test("keeps thousands apart", () => {
    const texts = Array.from({ length: 3000 }, (_, i) => `K${i % 1700}`);
    const all = texts.join("");
    const froms = new Int32Array(texts.length);
    const lengths = Int32Array.from(texts, (t) => t.length);
    for (let i = 1; i < texts.length; i++) froms[i] = froms[i - 1] + lengths[i - 1];
    const interner = new Interner(allowance, 100);
    const ids = interner.idRuns(all, froms, lengths);
    for (const i of [0, 1, 1699, 1700, 2999]) expect(ids[i]).toBe(i % 1700);
    expect(interner.size).toBe(1700);
    expect(interner.text(1699)).toBe("K1699");
  });
});
