import { describe, expect, test } from "vitest";
import { DynamicProgrammingDiffing } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/dynamicProgrammingDiffing.js";
import { lcsLength } from "./lcsReference";
import {
  LineInterner,
  diffLines,
  diffLinesWeighted,
  joinChanges,
  splitLines,
  type ExactMethod,
  type LineDiff,
} from "./lineDiff";
import { seededRandom } from "./seededRandom";

/**
 * Checks that the regions describe the texts (in order, inside them, every line outside a region
 * equal to its counterpart) and answers the number of changed lines.
 */
function changedLines(a: readonly string[], b: readonly string[], diff: LineDiff): number {
  const r = diff.regions;
  expect(r.length % 4).toBe(0);
  let pa = 0;
  let pb = 0;
  let changed = 0;
  const equalRun = (toA: number, toB: number) => {
    expect(toA - pa).toBe(toB - pb);
    for (let t = 0; t < toA - pa; t++) expect(a[pa + t]).toBe(b[pb + t]);
  };
  for (let k = 0; k < r.length; k += 4) {
    const [s1, e1, s2, e2] = [r[k], r[k + 1], r[k + 2], r[k + 3]];
    expect(s1).toBeGreaterThanOrEqual(pa);
    expect(s2).toBeGreaterThanOrEqual(pb);
    expect(e1).toBeGreaterThanOrEqual(s1);
    expect(e2).toBeGreaterThanOrEqual(s2);
    expect(e1 - s1 + e2 - s2).toBeGreaterThan(0);
    // Two regions never touch: an equal line stands between them.
    if (k > 0) expect(s1 - pa).toBeGreaterThan(0);
    equalRun(s1, s2);
    changed += e1 - s1 + e2 - s2;
    pa = e1;
    pb = e2;
  }
  expect(a.length).toBeGreaterThanOrEqual(pa);
  equalRun(a.length, b.length);
  return changed;
}

function ids(a: readonly string[], b: readonly string[]): [Int32Array, Int32Array] {
  const interner = new LineInterner();
  return [interner.ids(a), interner.ids(b)];
}

const methods: Array<ExactMethod | undefined> = [undefined, "myers", "chains", "bits"];

function expectMinimal(a: readonly string[], b: readonly string[]): void {
  const best = a.length + b.length - 2 * lcsLength(a, b);
  const [x, y] = ids(a, b);
  for (const method of methods) {
    const diff = diffLines(x, y, { method });
    expect(diff.minimal).toBe(true);
    expect(changedLines(a, b, diff), `method ${method ?? "chosen"}`).toBe(best);
  }
}

const lines = (text: string) => (text === "" ? [] : text.split(" "));
const range = (from: number, to: number, prefix = "l") =>
  Array.from({ length: to - from }, (_, i) => `${prefix}${from + i}`);

describe("line difference", () => {
  test.each([
    ["both sides empty", "", ""],
    ["left side empty", "", "a b c"],
    ["right side empty", "a b c", ""],
    ["identical", "a b c d", "a b c d"],
    ["every line changed", "a b c d", "w x y z"],
    ["every line changed, different counts", "a b c", "p q r s t u"],
    ["a change at the start", "x b c d", "y b c d"],
    ["a change at the end", "a b c x", "a b c y"],
    ["a change at each end", "x b c d y", "p b c d q"],
    ["inserted and deleted lines", "a b c d e f", "a c d X e f Y"],
    ["repeated lines", "a a b a a b a", "b a a a b a b b"],
    ["blank-like repeats between changes", "} x } y } z }", "} y } } z } w }"],
    // A unique line that others cross: matching it (x) would cost two more changed lines.
    ["a unique line crossed by others", "x a b c", "a b c x"],
    ["reordered blocks", "a1 a2 a3 b1 b2 b3 c1 c2 c3", "c1 c2 c3 a1 a2 a3 b1 b2 b3"],
    ["swapped halves with repeats", "p q r s p q r s", "r s p q r s p q"],
    ["reversed", "a b c d e f g", "g f e d c b a"],
    ["one line only", "a", "b"],
  ])("%s", (_, left, right) => {
    expectMinimal(lines(left), lines(right));
  });

  test("large parts: reordered blocks of unique lines, and unrelated texts that share repeated lines", () => {
    // A moved block of unique lines, as when rows are re-sorted.
    const rows = range(0, 600);
    const moved = [...rows.slice(400), ...rows.slice(0, 150), "new", ...rows.slice(150, 400)];
    expectMinimal(rows, moved);
    // Different texts whose only common lines are blank lines and braces.
    const next = seededRandom(7);
    const code = (tag: string) =>
      Array.from({ length: 400 }, (_, i) => {
        const r = next();
        return r < 0.2 ? "" : r < 0.35 ? "}" : r < 0.4 ? "{" : `${tag} ${i}`;
      });
    expectMinimal(code("left"), code("right"));
  });

  test("random pairs from small alphabets are valid and minimal for every method", () => {
    const next = seededRandom(1);
    for (let round = 0; round < 400; round++) {
      const alphabet = 1 + Math.floor(next() * 6);
      const pick = () => String.fromCharCode(97 + Math.floor(next() * alphabet));
      const a = Array.from({ length: Math.floor(next() * 40) }, pick);
      // Half the pairs are edits of the left side, half are drawn apart.
      let b: string[];
      if (round % 2 === 0) {
        b = [];
        for (const line of a) {
          const r = next();
          if (r < 0.15) continue;
          if (r < 0.3) b.push(pick());
          else b.push(line);
          if (next() < 0.1) b.push(pick());
        }
      } else b = Array.from({ length: Math.floor(next() * 40) }, pick);
      expectMinimal(a, b);
    }
  });

  test("random edits of longer texts are minimal", () => {
    const next = seededRandom(99);
    for (let round = 0; round < 12; round++) {
      const a = Array.from({ length: 300 }, (_, i) =>
        next() < 0.3 ? ["", "}", "end"][i % 3] : `line ${Math.floor(next() * 200)}`,
      );
      const b: string[] = [];
      for (const line of a) {
        const r = next();
        if (r < 0.2) b.push(`changed ${Math.floor(next() * 50)}`);
        else if (r < 0.3) continue;
        else b.push(line);
      }
      expectMinimal(a, b);
    }
  });

  test("the time guard leaves what is unsolved as changed lines, still a valid difference", () => {
    const a = range(0, 3000).map((l, i) => (i % 2 ? "" : l));
    const b = [...a].reverse();
    const [x, y] = ids(a, b);
    const diff = diffLines(x, y, { deadline: () => true, method: "myers" });
    expect(diff.minimal).toBe(false);
    changedLines(a, b, diff);
  });
});

// These compute exact differences of texts of thousands of lines to compare with: seconds of work on a
// busy or small machine, so they get more than the default time.
describe("when the exact search runs out of time", { timeout: 60_000 }, () => {
  test("the rough search answers a valid difference close to the minimal one, and says it may not be minimal", () => {
    const next = seededRandom(31);
    for (const [size, values] of [
      [12000, 3],
      [12000, 40],
      [8000, 400],
    ]) {
      const pick = () => `v${Math.floor(next() * values)}`;
      const a = Array.from({ length: size }, pick);
      const b = Array.from({ length: size }, pick);
      const [x, y] = ids(a, b);
      const best = changedLines(a, b, diffLines(x, y));
      const rough = diffLines(x, y, { exactUntil: () => true });
      expect(rough.minimal).toBe(false);
      const changed = changedLines(a, b, rough);
      expect(changed).toBeGreaterThanOrEqual(best);
      expect(changed, `${size} lines of ${values} values`).toBeLessThan(best * 1.25);
    }
  });

  test("parts after the one that ran out of time are searched roughly, each still valid", () => {
    const next = seededRandom(8);
    const a: string[] = [];
    const b: string[] = [];
    // Blocks between unique anchors, so that the search has many parts; the exact time is up after
    // a few checks, inside some method.
    for (let block = 0; block < 20; block++) {
      a.push(`anchor ${block}`);
      b.push(`anchor ${block}`);
      for (let i = 0; i < 300; i++) {
        a.push(`v${Math.floor(next() * 3)}`);
        b.push(`v${Math.floor(next() * 3)}`);
      }
    }
    const [x, y] = ids(a, b);
    for (const method of methods) {
      let asked = 0;
      const diff = diffLines(x, y, { method, exactUntil: () => ++asked > 2 });
      changedLines(a, b, diff);
    }
  });
});

describe("joined changes", () => {
  test("neighbours are joined across the shortest equal runs until few enough are left, still valid", () => {
    const next = seededRandom(12);
    const pick = () => `v${Math.floor(next() * 4)}`;
    const a = Array.from({ length: 3000 }, pick);
    const b = Array.from({ length: 3000 }, pick);
    const [x, y] = ids(a, b);
    const diff = diffLines(x, y);
    const count = diff.regions.length / 4;
    expect(joinChanges(diff.regions, count)).toBe(diff.regions);
    let before = changedLines(a, b, diff);
    for (const most of [count - 1, 500, 50, 1]) {
      const joined = { regions: joinChanges(diff.regions, most), minimal: false };
      expect(joined.regions.length / 4).toBeLessThanOrEqual(most);
      const changed = changedLines(a, b, joined);
      expect(changed).toBeGreaterThanOrEqual(before);
      before = changed;
    }
  });

  test("equal runs are joined shortest first, runs of one length all together", () => {
    // Regions with 1, 3, 1 and 2 equal lines between them.
    const regions = Int32Array.of(0, 1, 0, 1, 2, 3, 2, 3, 6, 7, 6, 7, 8, 9, 8, 9, 11, 12, 11, 12);
    expect([...joinChanges(regions, 4)]).toEqual([0, 3, 0, 3, 6, 9, 6, 9, 11, 12, 11, 12]);
    expect([...joinChanges(regions, 2)]).toEqual([0, 3, 0, 3, 6, 12, 6, 12]);
  });
});

describe("interned lines", () => {
  test("equal lines share an id across both sides, with or without trimming", () => {
    const interner = new LineInterner();
    const left = interner.ids(["a", " a", "b", "a"]);
    const right = interner.ids(["b", "a", "c"]);
    expect([...left]).toEqual([0, 1, 2, 0]);
    expect([...right]).toEqual([2, 0, 3]);
    const trimmed = new LineInterner().ids(["a", " a ", "a\t"], true);
    expect(new Set(trimmed).size).toBe(1);
  });

  test("many lines: ids follow equality exactly", () => {
    const text = Array.from({ length: 20000 }, (_, i) => `row ${i % 7919}`);
    const idsOf = new LineInterner().ids(text);
    for (let i = 0; i < text.length; i += 997) {
      for (let j = 0; j < text.length; j += 1009) expect(idsOf[i] === idsOf[j]).toBe(text[i] === text[j]);
    }
  });

  test("texts split at every CR LF, CR and LF, as the editor's models do", () => {
    expect(splitLines("a\r\nb\rc\nd")).toEqual(["a", "b", "c", "d"]);
    expect(splitLines("a\n")).toEqual(["a", ""]);
    expect(splitLines("")).toEqual([""]);
    // A CRLF text and an LF text of the same lines have no difference.
    const [x, y] = ids(splitLines("a\r\nb\r\nc\r\n"), splitLines("a\nb\nc\n"));
    expect(diffLines(x, y).regions.length).toBe(0);
  });
});

describe("weighted difference of small texts", () => {
  // The library's own table: it weighs matched lines by their length and favours runs of matches.
  function libraryRegions(a: string[], b: string[]): number[] {
    const [x, y] = ids(a, b);
    const seq = (v: Int32Array) => ({ length: v.length, getElement: (i: number) => v[i] });
    const weight = (i: number, j: number) => (a[i].length === 0 ? 0.1 : 1 + Math.log(1 + b[j].length));
    const result = new DynamicProgrammingDiffing().compute(seq(x), seq(y), undefined, weight);
    return result.diffs.flatMap((d) => [
      d.seq1Range.start,
      d.seq1Range.endExclusive,
      d.seq2Range.start,
      d.seq2Range.endExclusive,
    ]);
  }

  test("random small texts: minimal, and the library's alignment wherever that one is minimal", () => {
    const next = seededRandom(5);
    const words = ["", "}", "a", "bb", "ccc", "return x;", "if (y) {"];
    let same = 0;
    for (let round = 0; round < 300; round++) {
      const pick = () => words[Math.floor(next() * words.length)];
      const a = Array.from({ length: Math.floor(next() * 14) }, pick);
      const b = Array.from({ length: Math.floor(next() * 14) }, pick);
      const [x, y] = ids(a, b);
      const ours = diffLinesWeighted(x, y, (i, j) => (a[i].length === 0 ? 0.1 : 1 + Math.log(1 + b[j].length)));
      const best = a.length + b.length - 2 * lcsLength(a, b);
      expect(changedLines(a, b, ours)).toBe(best);
      const library = libraryRegions(a, b);
      const libraryChanged = library.reduce((sum, v, k) => sum + (k % 2 ? v : -v), 0);
      if (a.length > 0 && b.length > 0 && libraryChanged === best) {
        expect([...ours.regions]).toEqual(library);
        same++;
      }
    }
    // Most random pairs are ones where the library's alignment is minimal already.
    expect(same).toBeGreaterThan(150);
  });
});
