import { describe, expect, test } from "vitest";
import { Interner, KeyTable, PairInterner } from "./keyTable";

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
    expect(["b", "a", "é", "x".repeat(300), "A", "a ", "", "c", "ab"].map((t) => table.find(t))).toEqual([
      0, 2, 4, 8, 9, 10, -1, -1, -1,
    ]);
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
  const at = (...pairs: number[][]): [Int32Array, Int32Array] => [
    Int32Array.from(pairs.map((p) => p[0])),
    Int32Array.from(pairs.map((p) => p[1])),
  ];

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

describe.each([
  ["hash table", undefined],
  ["Map fallback", 0],
])("Interner fed one text and many at a time, as it grows, through the %s", (_, allowance) => {
  test("numbers each text once whichever string holds its characters", () => {
    // Texts of their own and pieces of several strings, some equal across strings, over many growths.
    const reference = new Map<string, number>();
    const interner = new Interner(allowance);
    const check = (text: string, id: number) => {
      if (!reference.has(text)) reference.set(text, reference.size);
      expect(id).toBe(reference.get(text));
    };
    for (let round = 0; round < 6; round++) {
      for (let i = 0; i < 40; i++) check(`t${(round * 37 + i) % 90}`, interner.id(`t${(round * 37 + i) % 90}`));
      const pieces = Array.from({ length: 300 }, (_, i) =>
        i % 3 === 0 ? `t${(i * 7) % 120}` : `r${round % 2}-${i % 150}`,
      );
      const chars = `<${pieces.join("")}>`;
      const froms = new Int32Array(pieces.length);
      const lengths = Int32Array.from(pieces, (p) => p.length);
      for (let i = 0, at = 1; i < pieces.length; at += lengths[i++]) froms[i] = at;
      const ids = interner.idRuns(chars, froms, lengths);
      pieces.forEach((p, i) => check(p, ids[i]));
    }
    expect(interner.size).toBe(reference.size);
    for (const [text, id] of reference) {
      expect(interner.text(id)).toBe(text);
      expect(interner.find(text)).toBe(id);
    }
    const asked = ["t5", "r1-3", "r0-149", "nope", "t", ""];
    const chars = asked.join("");
    const froms = new Int32Array(asked.length);
    const lengths = Int32Array.from(asked, (t) => t.length);
    for (let i = 1; i < asked.length; i++) froms[i] = froms[i - 1] + lengths[i - 1];
    expect(Array.from(interner.findRuns(chars, froms, lengths))).toEqual(asked.map((t) => reference.get(t) ?? -1));
    const other = new Interner(allowance);
    asked.forEach((t) => other.id(t));
    expect(Array.from(interner.findAllOf(other))).toEqual(asked.map((t) => reference.get(t) ?? -1));
  });
});

describe("PairInterner", () => {
  test("numbers pairs many at a time as one at a time would, leaving out negative and unknown parts", () => {
    const xs = Int32Array.from({ length: 5000 }, (_, i) => (i % 97 === 0 ? -1 : i % 700));
    const ys = Int32Array.from({ length: 5000 }, (_, i) => (i % 89 === 0 ? -1 : (i * 3) % 11));
    const one = new PairInterner();
    const expected = Array.from(xs, (x, i) => (x < 0 || ys[i] < 0 ? -1 : one.id(x, ys[i])));
    const many = new PairInterner();
    const out = new Int32Array(xs.length);
    many.idAll(xs, ys, out, 16);
    expect(Array.from(out)).toEqual(expected);
    expect(many.size).toBe(one.size);
    const found = new Int32Array(xs.length);
    many.findAll(xs, ys, 600, 10, found);
    expect(Array.from(found)).toEqual(expected.map((id, i) => (xs[i] >= 600 || ys[i] >= 10 ? -1 : id)));
    expect([many.find(3, 9), many.find(699, 0), many.find(700, 0)]).toEqual([one.find(3, 9), one.find(699, 0), -1]);
  });
});
