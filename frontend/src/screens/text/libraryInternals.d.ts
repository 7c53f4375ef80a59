// The few internal modules of the editor library that the text workbench's difference uses; the
// library ships no declarations for them.
declare module "monaco-editor/editor/common/diff/linesDiffComputers.js" {
  interface LineRangeLike {
    startLineNumber: number;
    endLineNumberExclusive: number;
  }
  interface RangeLike {
    startLineNumber: number;
    startColumn: number;
    endLineNumber: number;
    endColumn: number;
  }
  interface MappingLike {
    original: LineRangeLike;
    modified: LineRangeLike;
    innerChanges?: Array<{ originalRange: RangeLike; modifiedRange: RangeLike }>;
  }
  export const linesDiffComputers: {
    getDefault(): {
      computeDiff(
        original: string[],
        modified: string[],
        options: { ignoreTrimWhitespace: boolean; maxComputationTimeMs: number; computeMoves: boolean },
      ): {
        changes: MappingLike[];
        moves: Array<{ lineRangeMapping: { original: LineRangeLike; modified: LineRangeLike }; changes: MappingLike[] }>;
        hitTimeout: boolean;
      };
    };
  };
}

declare module "monaco-editor/editor/common/diff/rangeMapping.js" {
  export class LineRangeMapping {
    constructor(original: unknown, modified: unknown);
  }
  export class DetailedLineRangeMapping extends LineRangeMapping {
    constructor(original: unknown, modified: unknown, innerChanges: unknown[] | undefined);
  }
  export class RangeMapping {
    constructor(originalRange: unknown, modifiedRange: unknown);
  }
}

declare module "monaco-editor/editor/common/diff/linesDiffComputer.js" {
  export class MovedText {
    constructor(lineRangeMapping: unknown, changes: unknown[]);
  }
}

declare module "monaco-editor/editor/common/core/ranges/lineRange.js" {
  export class LineRange {
    constructor(startLineNumber: number, endLineNumberExclusive: number);
  }
}

declare module "monaco-editor/editor/browser/config/tabFocus.js" {
  export const TabFocus: {
    getTabFocusMode(): boolean;
    onDidChangeTabFocus(listener: (movesFocus: boolean) => void): { dispose(): void };
  };
}
