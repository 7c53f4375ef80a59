// The few internal modules of the editor library that the text workbench's difference uses; the
// library ships no declarations for them.
declare module "monaco-editor/editor/common/core/ranges/offsetRange.js" {
  export class OffsetRange {
    constructor(start: number, endExclusive: number);
    readonly start: number;
    readonly endExclusive: number;
    readonly length: number;
  }
}

declare module "monaco-editor/editor/common/core/ranges/lineRange.js" {
  export class LineRange {
    constructor(startLineNumber: number, endLineNumberExclusive: number);
    readonly startLineNumber: number;
    readonly endLineNumberExclusive: number;
    join(other: LineRange): LineRange;
    intersectsOrTouches(other: LineRange): boolean;
  }
}

declare module "monaco-editor/editor/common/core/range.js" {
  export class Range {
    constructor(startLineNumber: number, startColumn: number, endLineNumber: number, endColumn: number);
    readonly startLineNumber: number;
    readonly startColumn: number;
    readonly endLineNumber: number;
    readonly endColumn: number;
  }
}

declare module "monaco-editor/editor/common/core/text/abstractText.js" {
  export class ArrayText {
    constructor(lines: string[]);
  }
}

declare module "monaco-editor/editor/common/diff/rangeMapping.js" {
  import type { LineRange } from "monaco-editor/editor/common/core/ranges/lineRange.js";
  import type { Range } from "monaco-editor/editor/common/core/range.js";
  import type { ArrayText } from "monaco-editor/editor/common/core/text/abstractText.js";
  export class RangeMapping {
    constructor(originalRange: Range, modifiedRange: Range);
    readonly originalRange: Range;
    readonly modifiedRange: Range;
  }
  export class LineRangeMapping {
    constructor(original: LineRange, modified: LineRange);
    readonly original: LineRange;
    readonly modified: LineRange;
    toRangeMapping2(original: string[], modified: string[]): RangeMapping;
  }
  export class DetailedLineRangeMapping extends LineRangeMapping {
    constructor(original: LineRange, modified: LineRange, innerChanges: RangeMapping[] | undefined);
    readonly innerChanges: RangeMapping[] | undefined;
  }
  export function getLineRangeMapping(
    mapping: RangeMapping,
    original: ArrayText,
    modified: ArrayText,
  ): DetailedLineRangeMapping;
}

declare module "monaco-editor/editor/common/diff/linesDiffComputer.js" {
  import type { DetailedLineRangeMapping, LineRangeMapping } from "monaco-editor/editor/common/diff/rangeMapping.js";
  export class MovedText {
    constructor(lineRangeMapping: LineRangeMapping, changes: DetailedLineRangeMapping[]);
    readonly lineRangeMapping: LineRangeMapping;
    readonly changes: DetailedLineRangeMapping[];
  }
}

declare module "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/diffAlgorithm.js" {
  import type { OffsetRange } from "monaco-editor/editor/common/core/ranges/offsetRange.js";
  export interface Timeout {
    isValid(): boolean;
  }
  export interface DiffSequence {
    readonly length: number;
    getElement(offset: number): number;
  }
  export class SequenceDiff {
    constructor(seq1Range: OffsetRange, seq2Range: OffsetRange);
    readonly seq1Range: OffsetRange;
    readonly seq2Range: OffsetRange;
  }
  export class DiffAlgorithmResult {
    constructor(diffs: SequenceDiff[], hitTimeout: boolean);
    readonly diffs: SequenceDiff[];
    readonly hitTimeout: boolean;
  }
}

declare module "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/dynamicProgrammingDiffing.js" {
  import type {
    DiffAlgorithmResult,
    DiffSequence,
    Timeout,
  } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/diffAlgorithm.js";
  export class DynamicProgrammingDiffing {
    compute(
      sequence1: DiffSequence,
      sequence2: DiffSequence,
      timeout?: Timeout,
      equalityScore?: (offset1: number, offset2: number) => number,
    ): DiffAlgorithmResult;
  }
}

declare module "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/myersDiffAlgorithm.js" {
  import type {
    DiffAlgorithmResult,
    DiffSequence,
    Timeout,
  } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/diffAlgorithm.js";
  export class MyersDiffAlgorithm {
    compute(sequence1: DiffSequence, sequence2: DiffSequence, timeout?: Timeout): DiffAlgorithmResult;
  }
}

declare module "monaco-editor/editor/common/diff/defaultLinesDiffComputer/lineSequence.js" {
  import type { OffsetRange } from "monaco-editor/editor/common/core/ranges/offsetRange.js";
  export class LineSequence {
    constructor(hashes: ArrayLike<number>, lines: string[]);
    readonly lines: string[];
    getText(range: OffsetRange): string;
  }
}

declare module "monaco-editor/editor/common/diff/defaultLinesDiffComputer/heuristicSequenceOptimizations.js" {
  import type { SequenceDiff } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/diffAlgorithm.js";
  import type { LineSequence } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/lineSequence.js";
  export function optimizeSequenceDiffs(
    sequence1: LineSequence,
    sequence2: LineSequence,
    diffs: SequenceDiff[],
  ): SequenceDiff[];
  export function removeVeryShortMatchingLinesBetweenDiffs(
    sequence1: LineSequence,
    sequence2: LineSequence,
    diffs: SequenceDiff[],
  ): SequenceDiff[];
}

declare module "monaco-editor/editor/common/diff/defaultLinesDiffComputer/defaultLinesDiffComputer.js" {
  import type { DetailedLineRangeMapping, RangeMapping } from "monaco-editor/editor/common/diff/rangeMapping.js";
  import type { MovedText } from "monaco-editor/editor/common/diff/linesDiffComputer.js";
  import type {
    SequenceDiff,
    Timeout,
  } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/diffAlgorithm.js";
  import type { DynamicProgrammingDiffing } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/dynamicProgrammingDiffing.js";
  import type { MyersDiffAlgorithm } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/algorithms/myersDiffAlgorithm.js";
  interface Options {
    ignoreTrimWhitespace: boolean;
    maxComputationTimeMs: number;
    computeMoves: boolean;
    extendToSubwords?: boolean;
  }
  export class DefaultLinesDiffComputer {
    dynamicProgrammingDiffing: DynamicProgrammingDiffing;
    myersDiffingAlgorithm: MyersDiffAlgorithm;
    computeDiff(
      original: string[],
      modified: string[],
      options: Options,
    ): { changes: DetailedLineRangeMapping[]; moves: MovedText[]; hitTimeout: boolean };
    refineDiff(
      original: string[],
      modified: string[],
      diff: SequenceDiff,
      timeout: Timeout,
      considerWhitespaceChanges: boolean,
      options: Options,
    ): { mappings: RangeMapping[]; hitTimeout: boolean };
    computeMoves(
      changes: DetailedLineRangeMapping[],
      original: string[],
      modified: string[],
      hashedOriginal: ArrayLike<number>,
      hashedModified: ArrayLike<number>,
      timeout: Timeout,
      considerWhitespaceChanges: boolean,
      options: Options,
    ): MovedText[];
  }
}

declare module "monaco-editor/editor/browser/config/tabFocus.js" {
  export const TabFocus: {
    getTabFocusMode(): boolean;
    onDidChangeTabFocus(listener: (movesFocus: boolean) => void): { dispose(): void };
  };
}
