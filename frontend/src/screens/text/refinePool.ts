// The character refinement of many changed regions, spread over helper workers of the difference
// worker: each region is refined on its own, so contiguous batches of about equal work go to the
// helpers and one is refined here meanwhile. A helper gets only the lines around its regions.
// Helpers are started on first need (or ahead of it, for large texts) and live as long as the
// difference worker (ending it ends them).
import { Range } from "monaco-editor/editor/common/core/range.js";
import { RangeMapping } from "monaco-editor/editor/common/diff/rangeMapping.js";
import { refineHere, refineRegion, type RefinedRegion, type RefineJob, type Refiner } from "./documentDiff";
import type { DiffOptions } from "./diffMessages";

/** Less work than this (table cells or search steps, about 15 ms) is refined here at once. */
export const SPREAD_FROM = 4_000_000;

/** A batch as a helper receives it. */
export interface RefineBatch {
  /** Per region: start1, end1, start2, end2, maxDifference, then where its two windows start and how long they are. */
  jobs: Int32Array;
  /** The regions' windows of each text, one after the other. */
  original: string[];
  modified: string[];
  options: DiffOptions;
  deadlineAt: number;
}

const JOB_FIELDS = 9;

/** The little of a Worker the pool uses. */
export interface HelperWorker {
  postMessage(message: unknown): void;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

/** Splits the jobs into at most `parts` contiguous batches of about equal cost, in order. */
export function batches(jobs: readonly RefineJob[], parts: number): RefineJob[][] {
  const total = jobs.reduce((sum, job) => sum + job.cost + 1, 0);
  const out: RefineJob[][] = [];
  let current: RefineJob[] = [];
  let done = 0;
  for (const job of jobs) {
    current.push(job);
    done += job.cost + 1;
    if (out.length < parts - 1 && done >= (total * (out.length + 1)) / parts) {
      out.push(current);
      current = [];
    }
  }
  if (current.length > 0) out.push(current);
  return out;
}

/** A batch with the windows of its regions: each region's lines and one line on either side. */
export function packBatch(
  jobs: readonly RefineJob[],
  original: string[],
  modified: string[],
  options: DiffOptions,
  deadlineAt: number,
): RefineBatch {
  const packed = new Int32Array(jobs.length * JOB_FIELDS);
  const windows1: string[] = [];
  const windows2: string[] = [];
  jobs.forEach((job, k) => {
    const from1 = Math.max(0, job.start1 - 1);
    const from2 = Math.max(0, job.start2 - 1);
    const to1 = Math.min(original.length, job.end1 + 1);
    const to2 = Math.min(modified.length, job.end2 + 1);
    for (let i = from1; i < to1; i++) windows1.push(original[i]);
    for (let i = from2; i < to2; i++) windows2.push(modified[i]);
    packed.set(
      [job.start1, job.end1, job.start2, job.end2, job.maxDifference, from1, to1 - from1, from2, to2 - from2],
      k * JOB_FIELDS,
    );
  });
  return { jobs: packed, original: windows1, modified: windows2, options, deadlineAt };
}

/**
 * Refines a packed batch (in a helper). Per region: a flag (0 no character ranges, 1 ranges, 2 the
 * time guard fired), the number of ranges and 8 numbers per range.
 */
export function refineBatch(batch: RefineBatch): Int32Array {
  const out: number[] = [];
  let at1 = 0;
  let at2 = 0;
  for (let k = 0; k < batch.jobs.length; k += JOB_FIELDS) {
    const f = batch.jobs.subarray(k, k + JOB_FIELDS);
    const job: RefineJob = { start1: f[0], end1: f[1], start2: f[2], end2: f[3], maxDifference: f[4], cost: 0 };
    const window1 = batch.original.slice(at1, at1 + f[6]);
    const window2 = batch.modified.slice(at2, at2 + f[8]);
    at1 += f[6];
    at2 += f[8];
    const result = refineRegion(job, window1, f[5], window2, f[7], batch.options, batch.deadlineAt);
    if (!result.mappings) out.push(result.late ? 2 : 0, 0);
    else {
      out.push(1, result.mappings.length);
      for (const m of result.mappings) {
        const a = m.originalRange;
        const b = m.modifiedRange;
        out.push(
          a.startLineNumber,
          a.startColumn,
          a.endLineNumber,
          a.endColumn,
          b.startLineNumber,
          b.startColumn,
          b.endLineNumber,
          b.endColumn,
        );
      }
    }
  }
  return Int32Array.from(out);
}

/** Reads a helper's answer back into refined regions. */
export function unpackResults(packed: Int32Array): RefinedRegion[] {
  const out: RefinedRegion[] = [];
  let at = 0;
  while (at < packed.length) {
    const flag = packed[at];
    const n = packed[at + 1];
    at += 2;
    if (flag !== 1) {
      out.push({ mappings: null, late: flag === 2 });
      continue;
    }
    const mappings: RangeMapping[] = [];
    for (let i = 0; i < n; i++, at += 8) {
      mappings.push(
        new RangeMapping(
          new Range(packed[at], packed[at + 1], packed[at + 2], packed[at + 3]),
          new Range(packed[at + 4], packed[at + 5], packed[at + 6], packed[at + 7]),
        ),
      );
    }
    out.push({ mappings, late: false });
  }
  return out;
}

export class RefinePool {
  // A helper per place: undefined before it is started, null when it could not start or failed.
  private readonly helpers: Array<HelperWorker | null | undefined> = [];
  private serial = 0;

  /**
   * At most `size` helpers; `start` makes one, or answers null where no worker can be started. Each
   * batch gets at least `spreadFrom` of work.
   */
  constructor(
    private readonly start: () => HelperWorker | null,
    private readonly size: number,
    private readonly spreadFrom = SPREAD_FROM,
  ) {}

  readonly refine: Refiner = async (jobs, original, modified, options, deadlineAt) => {
    const cost = jobs.reduce((sum, job) => sum + job.cost, 0);
    const parts = Math.min(this.size + 1, Math.ceil(cost / this.spreadFrom));
    if (parts <= 1) return refineHere(jobs, original, modified, options, deadlineAt);
    const split = batches(jobs, parts);
    const there = split.slice(1).map((batch, k) => this.ask(k, batch, original, modified, options, deadlineAt));
    const here = await refineHere(split[0], original, modified, options, deadlineAt);
    return here.concat(...(await Promise.all(there)));
  };

  /**
   * Starts every helper not started yet, so that they are ready (their code loaded) when the
   * refinement of a large difference begins.
   */
  prepare(): void {
    for (let k = 0; k < this.size; k++) if (this.helpers[k] === undefined) this.helpers[k] = this.start();
  }

  /** Refines a batch in helper k; here when there is no such helper or it fails. */
  private async ask(
    k: number,
    jobs: RefineJob[],
    original: string[],
    modified: string[],
    options: DiffOptions,
    deadlineAt: number,
  ): Promise<RefinedRegion[]> {
    if (this.helpers[k] === undefined) this.helpers[k] = this.start();
    const helper = this.helpers[k];
    if (!helper) return refineHere(jobs, original, modified, options, deadlineAt);
    const serial = ++this.serial;
    const batch = packBatch(jobs, original, modified, options, deadlineAt);
    try {
      return await new Promise<RefinedRegion[]>((resolve, reject) => {
        helper.onmessage = (event) => {
          const data = event.data as { serial: number; packed?: Int32Array; error?: string };
          if (data.serial !== serial) return;
          if (data.packed) resolve(unpackResults(data.packed));
          else reject(new Error(data.error));
        };
        helper.onerror = () => reject(new Error("refinement helper failed"));
        helper.postMessage({ serial, batch });
      });
    } catch {
      // A helper that failed is not asked again.
      this.helpers[k] = null;
      return refineHere(jobs, original, modified, options, deadlineAt);
    }
  }
}
