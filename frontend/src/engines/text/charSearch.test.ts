import { expect, test } from "vitest";
import { MyersDiffAlgorithm } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/myersDiffAlgorithm.js";
import { UNSET, searchPieces } from "./charSearch";
import { seededRandom } from "./seededRandom";

const sequence = (values: number[]) => ({ length: values.length, getElement: (i: number) => values[i] });
const codes = (text: string) => Array.from(text, (c) => c.charCodeAt(0));

test("the same alignment as the editor library's own search, for random and for text-like pieces", () => {
  const next = seededRandom(17);
  const library = new MyersDiffAlgorithm();
  let unset = 0;
  let textLike = 0;
  for (let round = 0; round < 2000; round++) {
    let x: number[];
    let y: number[];
    if (round % 2 === 0) {
      const alphabet = 1 + Math.floor(next() * 6);
      const piece = () =>
        Array.from({ length: 1 + Math.floor(next() * 150) }, () => 97 + Math.floor(next() * alphabet));
      x = piece();
      y =
        round % 4 === 0
          ? x.map((c) => (next() < 0.1 ? 97 + Math.floor(next() * alphabet) : c)).filter(() => next() > 0.05)
          : piece();
    } else {
      // Rows of a CSV with a recomputed column.
      const rows = 2 + Math.floor(next() * 20);
      const row = (i: number, v: number) => `${10000 + i},Name ${i % 7},${v.toFixed(2)}\n`;
      x = codes(Array.from({ length: rows }, (_, i) => row(i, i * 3.7)).join(""));
      y = codes(Array.from({ length: rows }, (_, i) => row(i, i * 3.7 * (next() < 0.7 ? 1.03 : 1))).join(""));
    }
    if (y.length === 0) y = [97];
    const ours = searchPieces(x, x.length, y, y.length, 1e9, Infinity);
    if (ours === UNSET) {
      unset++;
      if (round % 2 === 1) textLike++;
      continue;
    }
    const expected = library
      .compute(sequence(x), sequence(y))
      .diffs.flatMap((d) => [d.seq1Range.start, d.seq1Range.endExclusive, d.seq2Range.start, d.seq2Range.endExclusive]);
    expect(ours).toEqual(expected);
  }
  // Only pieces whose difference is longer than one of them are left to the library.
  expect(textLike).toBe(0);
  expect(unset).toBeLessThan(300);
});

test("a search longer than its limit stops", () => {
  expect(searchPieces(codes("abcdef"), 6, codes("uvwxyz"), 6, 3, Infinity)).toBe("long");
  expect(searchPieces(codes("abcdef"), 6, codes("uvwxyz"), 6, 12, Infinity)).toEqual([0, 6, 0, 6]);
});
