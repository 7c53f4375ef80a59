// The difference of the text workbench's two texts, as the editor library's difference editor takes
// it: the library's own steps of its default algorithm, with the line-level search replaced by ours
// (src/engines/text/lineDiff.ts), which finds the minimal set of changed lines on texts of several
// megabytes in a fraction of a second. What follows the search is the library's: its shifting of
// changes to natural boundaries and its joining of changes across short equal runs on the lines, then
// per changed region its character-level refinement (with its table computed by our exact copy of
// it, src/engines/text/charTable.ts), the joining of the refined ranges into line changes, and moved
// blocks when asked for.
//
// A region the refinement cannot help is shown as changed lines without character highlights: one of
// thousands of lines, or one whose character-level difference is longer than its share of a fixed
// budget of search steps (the share grows with the region's size). The 5-second limit stays as a
// guard over all of it; when it fires, the result says so (and the part not yet searched is one
// change), as the library's own difference does.
import { DefaultLinesDiffComputer } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/defaultLinesDiffComputer.js";
import { LineSequence } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/lineSequence.js";
import {
  optimizeSequenceDiffs,
  removeVeryShortMatchingLinesBetweenDiffs,
} from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/heuristicSequenceOptimizations.js";
import {
  DiffAlgorithmResult,
  SequenceDiff,
  type DiffSequence,
  type Timeout,
} from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/diffAlgorithm.js";
import { DynamicProgrammingDiffing } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/dynamicProgrammingDiffing.js";
import { MyersDiffAlgorithm } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/myersDiffAlgorithm.js";
import { OffsetRange } from "monaco-editor/editor/common/core/ranges/offsetRange.js";
import { LineRange } from "monaco-editor/editor/common/core/ranges/lineRange.js";
import { Range } from "monaco-editor/editor/common/core/range.js";
import { ArrayText } from "monaco-editor/editor/common/core/text/abstractText.js";
import {
  DetailedLineRangeMapping,
  RangeMapping,
  getLineRangeMapping,
} from "monaco-editor/editor/common/diff/rangeMapping.js";
import type { MovedText } from "monaco-editor/editor/common/diff/linesDiffComputer.js";
import { LineInterner, diffLines, diffLinesWeighted, joinChanges, type LineDiff } from "../../engines/text/lineDiff";
import { alignPieces } from "../../engines/text/charTable";
import { isTrimmedSpace } from "../../shared/trimmedSpace";
import { UNSET, searchPieces } from "../../engines/text/charSearch";
import type { DiffOptions } from "./diffMessages";

/** Texts of fewer lines than this (both sides together) are aligned by the weighted table, as the library does. */
const WEIGHTED_BELOW = 1700;
/** The part of the time limit the exact line search may take. */
const EXACT_SHARE = 0.7;
/** A rough difference (see lineDiff.ts) with more changes has some of them joined. */
const MOST_ROUGH_CHANGES = 20000;
/** Regions with more lines than this on either side get no character-level refinement. */
export const REFINE_MAX_LINES = 2000;
/**
 * The character searches of one difference may take this many search steps where they surely end
 * (a search of difference D takes about D * D of them, some 5 ns each; about 2.5 s of work, spread
 * over the helpers), and this many where they may not.
 */
const CHARACTER_STEPS = 5e8;
const UNSURE_STEPS = 4e7;
/** The longest character difference searched in one region: at least this, at most that. */
const MIN_CHARACTER_DIFFERENCE = 64;
const MAX_CHARACTER_DIFFERENCE = 5000;
/** A piece whose character difference is more than this part of its characters is shown as changed lines. */
const MOST_CHANGED = 0.4;
/** Pieces shorter than this (both sides) are aligned by the library's table, longer ones by its search. */
const TABLE_BELOW = 500;
/** The step limit of a region the table aligns: none. */
const NO_LIMIT = 0x7fffffff;

export interface DocumentDiff {
  changes: DetailedLineRangeMapping[];
  moves: MovedText[];
  hitTimeout: boolean;
}

/**
 * One region to refine: its lines (0-based, half-open), the longest character difference searched,
 * and an estimate of the work (table cells or search steps).
 */
export interface RefineJob {
  start1: number;
  end1: number;
  start2: number;
  end2: number;
  maxDifference: number;
  cost: number;
}

/** A region's character ranges, or null when it is shown as changed lines; `late` when the time guard fired. */
export interface RefinedRegion {
  mappings: RangeMapping[] | null;
  late: boolean;
}

/** Refines the regions, in this worker or spread over others. */
export type Refiner = (
  jobs: RefineJob[],
  original: string[],
  modified: string[],
  options: DiffOptions,
  deadlineAt: number,
) => Promise<RefinedRegion[]>;

const elements = (sequence: DiffSequence) => {
  const out = new Int32Array(sequence.length);
  for (let i = 0; i < out.length; i++) out[i] = sequence.getElement(i);
  return out;
};

const sequenceDiffs = (stretches: number[]) => {
  const diffs: SequenceDiff[] = [];
  for (let k = 0; k < stretches.length; k += 4) {
    diffs.push(
      new SequenceDiff(
        new OffsetRange(stretches[k], stretches[k + 1]),
        new OffsetRange(stretches[k + 2], stretches[k + 3]),
      ),
    );
  }
  return diffs;
};

/** The library's table for pieces of characters, computed by our exact copy of it. */
class CharacterTable extends DynamicProgrammingDiffing {
  compute(
    sequence1: DiffSequence,
    sequence2: DiffSequence,
    timeout?: Timeout,
    equalityScore?: (a: number, b: number) => number,
  ) {
    if (equalityScore || sequence1.length === 0 || sequence2.length === 0) {
      return super.compute(sequence1, sequence2, timeout, equalityScore);
    }
    return new DiffAlgorithmResult(
      sequenceDiffs(alignPieces(elements(sequence1), sequence1.length, elements(sequence2), sequence2.length)),
      false,
    );
  }
}

/** The library's search for longer pieces of characters, computed by our exact copy of it. */
class CharacterSearch extends MyersDiffAlgorithm {
  compute(sequence1: DiffSequence, sequence2: DiffSequence, timeout?: Timeout) {
    if (!(timeout instanceof StepLimit) || sequence1.length === 0 || sequence2.length === 0)
      return super.compute(sequence1, sequence2, timeout);
    const found = searchPieces(
      elements(sequence1),
      sequence1.length,
      elements(sequence2),
      sequence2.length,
      timeout.maxDifference,
      timeout.deadlineAt,
    );
    if (found === UNSET) return super.compute(sequence1, sequence2, timeout);
    if (found === "long") timeout.capped = true;
    else if (found === "late") timeout.late = true;
    else return new DiffAlgorithmResult(sequenceDiffs(found), false);
    return new DiffAlgorithmResult(
      [new SequenceDiff(new OffsetRange(0, sequence1.length), new OffsetRange(0, sequence2.length))],
      true,
    );
  }
}

function computer(): DefaultLinesDiffComputer {
  const c = new DefaultLinesDiffComputer();
  c.dynamicProgrammingDiffing = new CharacterTable();
  c.myersDiffingAlgorithm = new CharacterSearch();
  return c;
}

/**
 * The time limit of a character search: its search steps are counted (the search asks once per step
 * of its difference) and it stops after `maxDifference` of them, or when the guard's time is up.
 */
class StepLimit implements Timeout {
  private steps = 0;
  capped = false;
  late = false;
  constructor(
    readonly maxDifference: number,
    readonly deadlineAt: number,
  ) {}
  isValid(): boolean {
    if (this.capped || this.late) return false;
    if (++this.steps > this.maxDifference) {
      this.capped = true;
      return false;
    }
    if ((this.steps & 63) === 0 && Date.now() > this.deadlineAt) {
      this.late = true;
      return false;
    }
    return true;
  }
}

const shared = computer();

/**
 * Refines one region with the library's refinement. `original` and `modified` may be windows of the
 * texts that start at the given lines (0-based); the ranges are answered in the texts' own lines.
 */
export function refineRegion(
  job: RefineJob,
  original: string[],
  originalFrom: number,
  modified: string[],
  modifiedFrom: number,
  options: DiffOptions,
  deadlineAt: number,
): RefinedRegion {
  if (Date.now() > deadlineAt) return { mappings: null, late: true };
  // A search that would surely reach its limit would show the region as changed lines.
  if (job.maxDifference !== NO_LIMIT) {
    const least = countedDifference(
      original,
      job.start1 - originalFrom,
      job.end1 - originalFrom,
      modified,
      job.start2 - modifiedFrom,
      job.end2 - modifiedFrom,
    );
    if (least > job.maxDifference + 1) return { mappings: null, late: false };
  }
  const limit = new StepLimit(job.maxDifference, deadlineAt);
  const diff = new SequenceDiff(
    new OffsetRange(job.start1 - originalFrom, job.end1 - originalFrom),
    new OffsetRange(job.start2 - modifiedFrom, job.end2 - modifiedFrom),
  );
  const refined = shared.refineDiff(original, modified, diff, limit, !options.ignoreTrimWhitespace, options);
  if (limit.late) return { mappings: null, late: true };
  if (limit.capped) return { mappings: null, late: false };
  if (originalFrom === 0 && modifiedFrom === 0) return { mappings: refined.mappings, late: false };
  return {
    mappings: refined.mappings.map(
      (m) =>
        new RangeMapping(
          new Range(
            m.originalRange.startLineNumber + originalFrom,
            m.originalRange.startColumn,
            m.originalRange.endLineNumber + originalFrom,
            m.originalRange.endColumn,
          ),
          new Range(
            m.modifiedRange.startLineNumber + modifiedFrom,
            m.modifiedRange.startColumn,
            m.modifiedRange.endLineNumber + modifiedFrom,
            m.modifiedRange.endColumn,
          ),
        ),
    ),
    late: false,
  };
}

/** Refines every region here, one after the other. */
export const refineHere: Refiner = async (jobs, original, modified, options, deadlineAt) =>
  jobs.map((job) => refineRegion(job, original, 0, modified, 0, options, deadlineAt));

/**
 * The library's line sequence, whose text of a line range ends once it holds more than four
 * characters other than white space. The library reads such texts only to join two changes around a
 * run of equal lines that holds at most four of them; building the whole text of every long run
 * between two changes took most of the time of that step, and any text of more than four gives the
 * same answer.
 */
class JoiningLineSequence extends LineSequence {
  getText(range: OffsetRange): string {
    let text = "";
    let visible = 0;
    for (let i = range.start; i < range.endExclusive; i++) {
      const line = this.lines[i];
      text = i === range.start ? line : `${text}\n${line}`;
      visible += line.replace(/\s/g, "").length;
      if (visible > 4) break;
    }
    return text;
  }
}

/** The line-level alignment: our minimal search, then the library's shifting and joining. */
export function alignLines(original: string[], modified: string[], options: DiffOptions, deadlineAt: number) {
  const interner = new LineInterner();
  const trim = options.ignoreTrimWhitespace;
  const ids1 = interner.ids(original, trim);
  const ids2 = interner.ids(modified, trim);
  let lines: LineDiff;
  if (original.length + modified.length < WEIGHTED_BELOW) {
    // The library's weights: a matched line weighs more the longer it is, an empty one little.
    lines = diffLinesWeighted(ids1, ids2, (i, j) =>
      original[i] === modified[j] ? (modified[j].length === 0 ? 0.1 : 1 + Math.log(1 + modified[j].length)) : 0.99,
    );
  } else {
    // The exact search may take most of the time; a rough one gets the rest (see lineDiff.ts).
    const exactAt = Date.now() + EXACT_SHARE * (deadlineAt - Date.now());
    lines = diffLines(ids1, ids2, { deadline: () => Date.now() > deadlineAt, exactUntil: () => Date.now() > exactAt });
  }
  let diffs: SequenceDiff[] = [];
  const r = lines.minimal ? lines.regions : joinChanges(lines.regions, MOST_ROUGH_CHANGES);
  for (let k = 0; k < r.length; k += 4)
    diffs.push(new SequenceDiff(new OffsetRange(r[k], r[k + 1]), new OffsetRange(r[k + 2], r[k + 3])));
  const sequence1 = new JoiningLineSequence(ids1, original);
  const sequence2 = new JoiningLineSequence(ids2, modified);
  diffs = optimizeSequenceDiffs(sequence1, sequence2, diffs);
  diffs = removeVeryShortMatchingLinesBetweenDiffs(sequence1, sequence2, diffs);
  return { diffs, minimal: lines.minimal };
}

/** The regions to refine, each with its share of the character search's steps. */
export function refineJobs(
  diffs: readonly SequenceDiff[],
  original: string[],
  modified: string[],
): Array<RefineJob | null> {
  const jobs = diffs.map((d): RefineJob | null => {
    if (d.seq1Range.length > REFINE_MAX_LINES || d.seq2Range.length > REFINE_MAX_LINES) return null;
    const size1 = characters(original, d.seq1Range.start, d.seq1Range.endExclusive);
    const size2 = characters(modified, d.seq2Range.start, d.seq2Range.endExclusive);
    return {
      start1: d.seq1Range.start,
      end1: d.seq1Range.endExclusive,
      start2: d.seq2Range.start,
      end2: d.seq2Range.endExclusive,
      maxDifference: NO_LIMIT,
      cost: size1 * size2,
    };
  });
  // The pieces long enough for the search. A search of difference D takes about D * D steps; a
  // piece whose difference is a large part of it would be highlighted nearly whole, so the search
  // ends there, and a piece whose lengths alone differ by more is not searched at all.
  const searched: Array<{ job: RefineJob; size: number; bound: number; most: number }> = [];
  jobs.forEach((job, k) => {
    if (!job) return;
    const size1 = characters(original, job.start1, job.end1);
    const size2 = characters(modified, job.start2, job.end2);
    const size = size1 + size2;
    if (size < TABLE_BELOW) return;
    const most = Math.min(MAX_CHARACTER_DIFFERENCE, Math.floor(size * MOST_CHANGED));
    if (Math.abs(size1 - size2) > most) jobs[k] = null;
    else
      searched.push({
        job,
        size,
        most,
        bound: pairedDifference(original, job.start1, job.end1, modified, job.start2, job.end2),
      });
  });
  // The smallest bounds first get all the steps they can need, as long as the budget lasts.
  searched.sort((x, y) => x.bound - y.bound);
  let spent = 0;
  let rest = 0;
  for (const piece of searched) {
    if (piece.bound <= piece.most && spent + piece.bound * piece.bound <= CHARACTER_STEPS) {
      spent += piece.bound * piece.bound;
      piece.job.maxDifference = Math.max(1, piece.bound);
      piece.job.cost = piece.bound * piece.bound;
    } else rest += piece.size;
  }
  // The others share a small budget by their size.
  for (const piece of searched) {
    if (piece.job.maxDifference !== NO_LIMIT) continue;
    const share = Math.floor(Math.sqrt((UNSURE_STEPS * piece.size) / rest));
    piece.job.maxDifference = Math.min(piece.most, Math.max(MIN_CHARACTER_DIFFERENCE, share));
    piece.job.cost = piece.job.maxDifference * piece.job.maxDifference;
  }
  return jobs;
}

/** Per character code, how many more times the left piece holds it than the right one. */
const surplus = new Int32Array(65536);

/** Whitespace the refinement may trim from a line's ends (the line break among it). */
const mayTrim = (c: number) => c <= 32 || isTrimmedSpace(c);

/**
 * A lower bound of the character difference of two pieces: every character without a counterpart
 * among the other piece's characters is inserted or deleted (whitespace left aside, as the
 * refinement may trim it).
 */
export function countedDifference(
  original: string[],
  from1: number,
  to1: number,
  modified: string[],
  from2: number,
  to2: number,
): number {
  for (let i = from1; i < to1; i++) {
    const line = original[i];
    for (let p = 0; p < line.length; p++) surplus[line.charCodeAt(p)]++;
  }
  for (let i = from2; i < to2; i++) {
    const line = modified[i];
    for (let p = 0; p < line.length; p++) surplus[line.charCodeAt(p)]--;
  }
  let bound = 0;
  const settle = (lines: string[], from: number, to: number) => {
    for (let i = from; i < to; i++) {
      const line = lines[i];
      for (let p = 0; p < line.length; p++) {
        const c = line.charCodeAt(p);
        if (!mayTrim(c)) bound += Math.abs(surplus[c]);
        surplus[c] = 0;
      }
    }
  };
  settle(original, from1, to1);
  settle(modified, from2, to2);
  return bound;
}

/** The characters of lines [from, to), each with its line break, as the refinement reads them. */
function characters(lines: string[], from: number, to: number): number {
  let total = to - from;
  for (let i = from; i < to; i++) total += lines[i].length;
  return total;
}

/**
 * An upper bound of the character difference of two pieces: the difference of pairing their lines in
 * order, each pair matched at its equal start and end (a valid alignment, so the shortest one is no
 * longer).
 */
export function pairedDifference(
  original: string[],
  from1: number,
  to1: number,
  modified: string[],
  from2: number,
  to2: number,
): number {
  const pairs = Math.min(to1 - from1, to2 - from2);
  let bound = 0;
  for (let p = 0; p < pairs; p++) {
    const a = original[from1 + p];
    const b = modified[from2 + p];
    const shorter = Math.min(a.length, b.length);
    let start = 0;
    while (start < shorter && a.charCodeAt(start) === b.charCodeAt(start)) start++;
    let end = 0;
    while (end < shorter - start && a.charCodeAt(a.length - 1 - end) === b.charCodeAt(b.length - 1 - end)) end++;
    bound += a.length + b.length - 2 * (start + end);
  }
  // Lines of the longer piece beyond the pairs, each with its line break.
  for (let i = from1 + pairs; i < to1; i++) bound += original[i].length + 1;
  for (let i = from2 + pairs; i < to2; i++) bound += modified[i].length + 1;
  return bound;
}

/** The difference of two texts' lines (each text split as the editor's models split it). */
export async function computeDocumentDiff(
  original: string[],
  modified: string[],
  options: DiffOptions,
  refine: Refiner = refineHere,
): Promise<DocumentDiff> {
  // The library's own answers for a text of one line that is unchanged, and for an empty side.
  if (original.length <= 1 && original.length === modified.length && original[0] === modified[0]) {
    return { changes: [], moves: [], hitTimeout: false };
  }
  if ((original.length === 1 && original[0].length === 0) || (modified.length === 1 && modified[0].length === 0)) {
    const whole = new RangeMapping(
      new Range(1, 1, original.length, original[original.length - 1].length + 1),
      new Range(1, 1, modified.length, modified[modified.length - 1].length + 1),
    );
    return {
      changes: [
        new DetailedLineRangeMapping(new LineRange(1, original.length + 1), new LineRange(1, modified.length + 1), [
          whole,
        ]),
      ],
      moves: [],
      hitTimeout: false,
    };
  }
  const deadlineAt = Date.now() + (options.maxComputationTimeMs > 0 ? options.maxComputationTimeMs : Infinity);
  const { diffs, minimal } = alignLines(original, modified, options, deadlineAt);
  // A rough difference (the exact search ran out of time) is shown as changed lines: its regions,
  // joined across short equal runs, would be split up again by the refinement, in what time is left.
  const jobs = minimal ? refineJobs(diffs, original, modified) : diffs.map(() => null);
  const refined = await refine(
    jobs.filter((j): j is RefineJob => j !== null),
    original,
    modified,
    options,
    deadlineAt,
  );
  let hitTimeout = !minimal;
  // Every region as range mappings, the unrefined ones as one range over their lines.
  const alignments: RangeMapping[] = [];
  const plain: boolean[] = [];
  let next = 0;
  diffs.forEach((d, k) => {
    const result = jobs[k] ? refined[next++] : { mappings: null, late: false };
    if (result.late) hitTimeout = true;
    if (result.mappings) {
      for (const m of result.mappings) {
        alignments.push(m);
        plain.push(false);
      }
    } else {
      const lineRanges = new DetailedLineRangeMapping(
        new LineRange(d.seq1Range.start + 1, d.seq1Range.endExclusive + 1),
        new LineRange(d.seq2Range.start + 1, d.seq2Range.endExclusive + 1),
        undefined,
      );
      alignments.push(lineRanges.toRangeMapping2(original, modified));
      plain.push(true);
    }
  });
  const changes = lineChanges(alignments, plain, original, modified);
  let moves: MovedText[] = [];
  if (options.computeMoves) {
    // The library looks for moved blocks among lines equal after trimming.
    const interner = new LineInterner();
    const timeout = new StepLimit(Infinity, deadlineAt);
    moves = shared.computeMoves(
      changes,
      original,
      modified,
      interner.ids(original, true),
      interner.ids(modified, true),
      timeout,
      !options.ignoreTrimWhitespace,
      options,
    );
    if (timeout.late) hitTimeout = true;
  }
  return { changes, moves, hitTimeout };
}

/**
 * The line changes of the range mappings, grouped as the library groups them (mappings whose lines
 * touch or overlap make one change); a change that holds an unrefined region has no character ranges.
 */
function lineChanges(
  alignments: RangeMapping[],
  plain: boolean[],
  original: string[],
  modified: string[],
): DetailedLineRangeMapping[] {
  const originalText = new ArrayText(original);
  const modifiedText = new ArrayText(modified);
  const changes: DetailedLineRangeMapping[] = [];
  let group: DetailedLineRangeMapping[] = [];
  let groupPlain = false;
  const close = () => {
    if (group.length === 0) return;
    const first = group[0];
    const last = group[group.length - 1];
    changes.push(
      new DetailedLineRangeMapping(
        first.original.join(last.original),
        first.modified.join(last.modified),
        groupPlain ? undefined : group.map((g) => g.innerChanges![0]),
      ),
    );
    group = [];
    groupPlain = false;
  };
  alignments.forEach((a, k) => {
    const mapping = getLineRangeMapping(a, originalText, modifiedText);
    const previous = group[group.length - 1];
    if (
      previous &&
      !(
        previous.original.intersectsOrTouches(mapping.original) ||
        previous.modified.intersectsOrTouches(mapping.modified)
      )
    )
      close();
    group.push(mapping);
    if (plain[k]) groupPlain = true;
  });
  close();
  return changes;
}
