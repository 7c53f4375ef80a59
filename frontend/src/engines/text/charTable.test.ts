import { expect, test } from "vitest";
import { DynamicProgrammingDiffing } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/dynamicProgrammingDiffing.js";
import { alignPieces } from "./charTable";
import { seededRandom } from "./seededRandom";

const sequence = (values: number[]) => ({ length: values.length, getElement: (i: number) => values[i] });

test("the same alignment as the editor library's own table, for random pieces", () => {
  const next = seededRandom(11);
  const library = new DynamicProgrammingDiffing();
  for (let round = 0; round < 3000; round++) {
    // Few distinct characters make many equal scores, where the choices between them show.
    const alphabet = 1 + Math.floor(next() * 5);
    const piece = () =>
      Array.from(
        { length: 1 + Math.floor(next() * (round < 2500 ? 12 : 90)) },
        () => 97 + Math.floor(next() * alphabet),
      );
    const x = piece();
    const y = round % 3 === 0 ? x.map((c) => (next() < 0.2 ? 97 + Math.floor(next() * alphabet) : c)) : piece();
    const expected = library
      .compute(sequence(x), sequence(y))
      .diffs.flatMap((d) => [d.seq1Range.start, d.seq1Range.endExclusive, d.seq2Range.start, d.seq2Range.endExclusive]);
    expect(
      alignPieces(x, x.length, y, y.length),
      `${String.fromCharCode(...x)} / ${String.fromCharCode(...y)}`,
    ).toEqual(expected);
  }
});
