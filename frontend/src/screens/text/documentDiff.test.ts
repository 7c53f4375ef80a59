import { describe, expect, test } from "vitest";
import { DefaultLinesDiffComputer } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/defaultLinesDiffComputer.js";
import { DynamicProgrammingDiffing } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/dynamicProgrammingDiffing.js";
import type { DetailedLineRangeMapping } from "monaco-editor/editor/common/diff/rangeMapping.js";
import { LineInterner, splitLines } from "../../engines/text/lineDiff";
import { lcsLength } from "../../engines/text/lcsReference";
import { REFINE_MAX_LINES, computeDocumentDiff, countedDifference, pairedDifference, refineJobs } from "./documentDiff";
import { serialise } from "./diffMessages";
import { seededRandom } from "../../engines/text/seededRandom";

const options = { ignoreTrimWhitespace: false, maxComputationTimeMs: 0, computeMoves: false };

/** Checks that the changes are in order and that every line outside them equals its counterpart; answers the changed lines. */
function changedLines(a: string[], b: string[], changes: readonly DetailedLineRangeMapping[]): number {
  let pa = 1;
  let pb = 1;
  let changed = 0;
  const equalRun = (toA: number, toB: number) => {
    expect(toA - pa).toBe(toB - pb);
    for (let t = 0; t < toA - pa; t++) expect(a[pa - 1 + t]).toBe(b[pb - 1 + t]);
  };
  for (const c of changes) {
    expect(c.original.startLineNumber).toBeGreaterThanOrEqual(pa);
    equalRun(c.original.startLineNumber, c.modified.startLineNumber);
    changed +=
      c.original.endLineNumberExclusive -
      c.original.startLineNumber +
      c.modified.endLineNumberExclusive -
      c.modified.startLineNumber;
    pa = c.original.endLineNumberExclusive;
    pb = c.modified.endLineNumberExclusive;
  }
  equalRun(a.length + 1, b.length + 1);
  return changed;
}

const library = (a: string[], b: string[]) => new DefaultLinesDiffComputer().computeDiff(a, b, options);

/** Numbered lines, about 5 % of them changed, deleted or followed by an inserted line on the right. */
function editedTexts(lines: number): { left: string[]; right: string[] } {
  const next = seededRandom(12345);
  const left: string[] = [];
  const right: string[] = [];
  for (let i = 0; i < lines; i++) {
    const text = `${String(i).padStart(6, "0")} ${"lorem ipsum dolor ".repeat(1 + (i % 3))}value=${(i * 7919) % 100003}`;
    left.push(text);
    const r = next();
    if (r < 0.03) right.push(`${text.replace("ipsum", "IPSUM")} edited`);
    else if (r < 0.04) continue;
    else if (r < 0.05) right.push(text, `inserted after ${i}`);
    else right.push(text);
  }
  return { left, right };
}

describe("the difference of two texts", () => {
  test("small texts: what the library shows wherever its own line alignment is minimal, and minimal always", async () => {
    const next = seededRandom(21);
    const words = ["", "}", "{", "return value;", "let x = 1;", "call(a, b);", "if (ready) {", "// note"];
    let compared = 0;
    for (let round = 0; round < 200; round++) {
      const pick = () => words[Math.floor(next() * words.length)];
      const a = Array.from({ length: 1 + Math.floor(next() * 25) }, pick);
      const b = a.flatMap((line) =>
        next() < 0.25 ? [] : next() < 0.2 ? [pick(), line] : next() < 0.2 ? [`${line} changed`] : [line],
      );
      if (b.length === 0) b.push("");
      const ours = await computeDocumentDiff(a, b, options);
      // Lines outside the changes are equal, and the changes before the library's joining are minimal
      // (joining only adds lines): so the shown changed lines are at least the minimum.
      expect(changedLines(a, b, ours.changes)).toBeGreaterThanOrEqual(a.length + b.length - 2 * lcsLength(a, b));
      // The library's own line alignment of these texts, with its weights.
      const interner = new LineInterner();
      const x = interner.ids(a, true);
      const y = interner.ids(b, true);
      const seq = (v: Int32Array) => ({ length: v.length, getElement: (i: number) => v[i] });
      const weight = (i: number, j: number) =>
        a[i] === b[j] ? (b[j].length === 0 ? 0.1 : 1 + Math.log(1 + b[j].length)) : 0.99;
      const lines = new DynamicProgrammingDiffing().compute(seq(x), seq(y), undefined, weight).diffs;
      const libraryChanged = lines.reduce((sum, d) => sum + d.seq1Range.length + d.seq2Range.length, 0);
      if (libraryChanged === a.length + b.length - 2 * lcsLength(a, b)) {
        expect(serialise(ours.changes)).toEqual(serialise(library(a, b).changes));
        compared++;
      }
    }
    expect(compared).toBeGreaterThan(100);
  });

  test("large texts: the library's own result where it is minimal, short equal runs between changes included", async () => {
    const { left, right } = editedTexts(4000);
    // Changes two lines apart around runs of blank lines and braces, which the library joins.
    const a = [...left, ""];
    const b = [...right, ""];
    for (let i = 100; i < 3000; i += 97) {
      // Between the two changes four characters besides white space (joined), or five (not joined).
      const run = i % 2 ? ["}", " end", ""] : ["}}", "end"];
      a.splice(i, 0, `p ${i}`, `q ${i}`, `r ${i}`, ...run, "x");
      b.splice(i, 0, `P ${i}`, `Q ${i}`, `R ${i}`, ...run, "y");
    }
    expect(serialise((await computeDocumentDiff(a, b, options)).changes)).toEqual(serialise(library(a, b).changes));
  });

  test("longer changed regions: the library's character search gives the same ranges", async () => {
    const row = (i: number, v: number) => `${10000 + i},Name ${i % 7},${v.toFixed(2)}`;
    const a: string[] = [];
    const b: string[] = [];
    for (let i = 0; i < 2400; i++) {
      a.push(row(i, i * 3.7));
      // Stretches of 40 recomputed rows (over 500 characters), one region much longer on one side.
      const inBlock = i % 300 < 40;
      b.push(row(i, inBlock ? i * 3.7 * 1.03 : i * 3.7));
      if (i % 600 === 10) b.push(...Array.from({ length: 30 }, (_, k) => `inserted ${k}`));
    }
    expect(serialise((await computeDocumentDiff(a, b, options)).changes)).toEqual(serialise(library(a, b).changes));
  });

  test("a text whose every line changed, and a reordered one, are minimal", async () => {
    const a = Array.from({ length: 3000 }, (_, i) => `row ${i},${i * 7}`);
    const every = a.map((line) => `${line},changed`);
    const result = await computeDocumentDiff(a, every, options);
    expect(result.changes).toHaveLength(1);
    expect(changedLines(a, every, result.changes)).toBe(6000);
    const moved = [...a.slice(2000), ...a.slice(0, 2000)];
    const reordered = await computeDocumentDiff(a, moved, options);
    expect(changedLines(a, moved, reordered.changes)).toBe(2000);
  });

  test("empty sides and identical texts are answered as the library answers them", async () => {
    for (const [a, b] of [
      [[""], ["a", "b"]],
      [["a", "b"], [""]],
      [["a"], ["a"]],
      [
        ["a", "b", ""],
        ["a", "b", ""],
      ],
    ]) {
      expect(serialise((await computeDocumentDiff(a, b, options)).changes)).toEqual(serialise(library(a, b).changes));
    }
  });

  test("a CR LF text against the same lines with LF has no change; a changed line in it is found", async () => {
    const crlf = splitLines("alpha\r\nbeta\r\ngamma\r\n");
    expect((await computeDocumentDiff(crlf, splitLines("alpha\nbeta\ngamma\n"), options)).changes).toEqual([]);
    const changed = await computeDocumentDiff(crlf, splitLines("alpha\nBETA\ngamma\n"), options);
    expect(serialise(changed.changes)).toEqual([[2, 3, 2, 3, [[2, 1, 2, 5, 2, 1, 2, 5]]]]);
  });

  test("a region of thousands of lines is shown as changed lines; smaller ones keep their character ranges", async () => {
    const big = REFINE_MAX_LINES + 10;
    const a = ["same", ...Array.from({ length: big }, (_, i) => `old ${i}`), "middle", "small a", "end"];
    const b = ["same", ...Array.from({ length: big }, (_, i) => `new ${i}`), "middle", "small b", "end"];
    const { changes, hitTimeout } = await computeDocumentDiff(a, b, options);
    expect(hitTimeout).toBe(false);
    expect(serialise(changes).map((c) => c.slice(0, 4))).toEqual([
      [2, big + 2, 2, big + 2],
      [big + 3, big + 4, big + 3, big + 4],
    ]);
    expect(changes[0].innerChanges).toBeUndefined();
    expect(changes[1].innerChanges).toHaveLength(1);
  });

  test("a piece rewritten nearly whole, or whose sides differ much in length, is shown as changed lines at once", async () => {
    const next = seededRandom(9);
    const noise = (n: number) =>
      Array.from({ length: n }, () => String.fromCharCode(97 + Math.floor(next() * 26))).join("");
    const rewritten = Array.from({ length: 300 }, () => noise(60));
    const other = Array.from({ length: 300 }, () => noise(60));
    const a = ["head", ...rewritten, "middle", "short", "tail"];
    const b = ["head", ...other, "middle", ...Array.from({ length: 200 }, () => noise(40)), "tail"];
    const started = Date.now();
    const { changes, hitTimeout } = await computeDocumentDiff(a, b, { ...options, maxComputationTimeMs: 5000 });
    expect(Date.now() - started).toBeLessThan(2000);
    expect(hitTimeout).toBe(false);
    expect(serialise(changes).map((c) => c.slice(0, 4))).toEqual([
      [2, 302, 2, 302],
      [303, 304, 303, 503],
    ]);
    expect(changes[0].innerChanges).toBeUndefined();
    expect(changes[1].innerChanges).toBeUndefined();
  });

  test("pieces with a small character difference get the steps they need; the bounds hold the real difference between them", () => {
    const next = seededRandom(17);
    const line = () =>
      Array.from({ length: 1 + Math.floor(next() * 12) }, () => "ab c"[Math.floor(next() * 4)]).join("");
    for (let round = 0; round < 300; round++) {
      const a = Array.from({ length: Math.floor(next() * 5) }, line);
      const b = Array.from({ length: Math.floor(next() * 5) }, line);
      // The characters as the refinement reads them: each line with its line break.
      const chars = (lines: string[]) =>
        lines
          .map((l) => `${l}\n`)
          .join("")
          .split("");
      const exact = chars(a).length + chars(b).length - 2 * lcsLength(chars(a), chars(b));
      expect(pairedDifference(a, 0, a.length, b, 0, b.length)).toBeGreaterThanOrEqual(exact);
      expect(countedDifference(a, 0, a.length, b, 0, b.length)).toBeLessThanOrEqual(exact);
    }
    const a = Array.from({ length: 100 }, (_, i) => `line ${i} of the original text`);
    const b = a.map((l, i) => (i % 10 === 0 ? l.replace("original", "changed") : l));
    const jobs = refineJobs(
      [
        {
          seq1Range: { start: 0, endExclusive: 100, length: 100 },
          seq2Range: { start: 0, endExclusive: 100, length: 100 },
        },
      ] as never,
      a,
      b,
    );
    expect(jobs[0]?.maxDifference).toBe(pairedDifference(a, 0, 100, b, 0, 100));
  });

  test("the time guard ends a long search with a valid difference and says so", async () => {
    const next = seededRandom(3);
    const pick = () => ["a", "b", "c", ""][Math.floor(next() * 4)];
    const a = Array.from({ length: 20000 }, pick);
    const b = Array.from({ length: 20000 }, pick);
    const result = await computeDocumentDiff(a, b, { ...options, maxComputationTimeMs: 1 });
    expect(result.hitTimeout).toBe(true);
    changedLines(a, b, result.changes);
    // Such a difference is shown as changed lines.
    expect(result.changes.every((c) => c.innerChanges === undefined)).toBe(true);
  });
});
