import { describe, expect, test } from "vitest";
import { alignLines, refineHere, refineJobs, type RefinedRegion, type RefineJob } from "./documentDiff";
import { RefinePool, batches, refineBatch, type HelperWorker, type RefineBatch } from "./refinePool";

const options = { ignoreTrimWhitespace: false, maxComputationTimeMs: 0, computeMoves: false };

/** Texts with many changed regions, at both ends too, so windows meet the texts' first and last lines. */
function texts(): { a: string[]; b: string[] } {
  const a: string[] = [];
  const b: string[] = [];
  for (let i = 0; i < 3000; i++) {
    const line = `${i} ${"word ".repeat(i % 9)}end`;
    a.push(line);
    if (i % 5 === 0) b.push(line.replace("word", "WORD").replace("end", "fin"));
    else if (i % 11 === 0) b.push(line, `added ${i}`);
    else if (i % 13 !== 0) b.push(line);
  }
  b[b.length - 1] += " last";
  return { a, b };
}

function jobsOf(a: string[], b: string[]): RefineJob[] {
  const { diffs } = alignLines(a, b, options, Infinity);
  return refineJobs(diffs, a, b).filter((j): j is RefineJob => j !== null);
}

const plain = (regions: RefinedRegion[]) =>
  regions.map((r) =>
    r.mappings?.map((m) =>
      [m.originalRange, m.modifiedRange].map((x) => [x.startLineNumber, x.startColumn, x.endLineNumber, x.endColumn]),
    ),
  );

/** A helper that answers in a later task, as a worker does; `fail` makes it report an error instead. */
function fakeHelper(fail = false): HelperWorker {
  const helper: HelperWorker = {
    onmessage: null,
    onerror: null,
    postMessage(message) {
      const { serial, batch } = structuredClone(message) as { serial: number; batch: RefineBatch };
      setTimeout(() => {
        if (fail) helper.onerror?.(new Error("broken"));
        else helper.onmessage?.({ data: { serial, packed: refineBatch(batch) } });
      }, 0);
    },
  };
  return helper;
}

describe("refinement spread over helpers", () => {
  test("batches are contiguous, in order, and of about equal cost", () => {
    const jobs = Array.from({ length: 100 }, (_, i) => ({
      start1: i,
      end1: i + 1,
      start2: i,
      end2: i + 1,
      maxDifference: 1,
      cost: i % 10 === 0 ? 1000 : 10,
    }));
    const split = batches(jobs, 4);
    expect(split).toHaveLength(4);
    expect(split.flat()).toEqual(jobs);
    const costs = split.map((batch) => batch.reduce((sum, job) => sum + job.cost, 0));
    expect(Math.max(...costs)).toBeLessThan(2 * Math.min(...costs));
  });

  test("helpers answer the same regions as refining here, with failing or missing helpers too", async () => {
    const { a, b } = texts();
    const jobs = jobsOf(a, b);
    const spread = jobs.reduce((sum, job) => sum + job.cost, 0) / 4;
    const expected = plain(await refineHere(jobs, a, b, options, Infinity));
    let started = 0;
    const pools = [
      new RefinePool(() => (started++, fakeHelper()), 3, spread),
      new RefinePool(() => fakeHelper(started++ % 2 === 1), 3, spread),
      new RefinePool(() => null, 3, spread),
    ];
    for (const pool of pools) {
      expect(plain(await pool.refine(jobs, a, b, options, Infinity))).toEqual(expected);
      // A second difference goes to the helpers that are there already.
      expect(plain(await pool.refine(jobs, a, b, options, Infinity))).toEqual(expected);
    }
    // Helpers are started once; one that failed is not started again.
    expect(started).toBe(6);
  });

  test("helpers started ahead of need are the ones that refine", async () => {
    const { a, b } = texts();
    const jobs = jobsOf(a, b);
    const spread = jobs.reduce((sum, job) => sum + job.cost, 0) / 4;
    let started = 0;
    const pool = new RefinePool(() => (started++, fakeHelper()), 3, spread);
    pool.prepare();
    pool.prepare();
    expect(started).toBe(3);
    expect(plain(await pool.refine(jobs, a, b, options, Infinity))).toEqual(
      plain(await refineHere(jobs, a, b, options, Infinity)),
    );
    expect(started).toBe(3);
  });
});
