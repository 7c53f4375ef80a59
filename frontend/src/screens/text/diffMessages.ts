// The messages between the text workbench and its difference worker.

/** One side's text: its key (model and version), and the text, or null when the worker has it. */
export interface SideText {
  key: string;
  text: string | null;
}

export interface DiffOptions {
  ignoreTrimWhitespace: boolean;
  maxComputationTimeMs: number;
  computeMoves: boolean;
}

export interface DiffRequest {
  original: SideText;
  modified: SideText;
  options: DiffOptions;
}

/** A changed block: original lines [a, b), modified lines [c, d), and its character ranges. */
export type SerialisedMapping = [number, number, number, number, number[][] | undefined];

export interface DiffAnswer {
  identical: boolean;
  quitEarly: boolean;
  changes: SerialisedMapping[];
  moves: Array<[number, number, number, number, SerialisedMapping[]]>;
}

interface Mapping {
  original: { startLineNumber: number; endLineNumberExclusive: number };
  modified: { startLineNumber: number; endLineNumberExclusive: number };
  innerChanges?: Array<{
    originalRange: { startLineNumber: number; startColumn: number; endLineNumber: number; endColumn: number };
    modifiedRange: { startLineNumber: number; startColumn: number; endLineNumber: number; endColumn: number };
  }>;
}

/** Changed blocks with their character ranges, as the worker sends them. */
export function serialise(changes: readonly Mapping[]): SerialisedMapping[] {
  return changes.map((m) => [
    m.original.startLineNumber,
    m.original.endLineNumberExclusive,
    m.modified.startLineNumber,
    m.modified.endLineNumberExclusive,
    m.innerChanges?.map((c) => [
      c.originalRange.startLineNumber,
      c.originalRange.startColumn,
      c.originalRange.endLineNumber,
      c.originalRange.endColumn,
      c.modifiedRange.startLineNumber,
      c.modifiedRange.startColumn,
      c.modifiedRange.endLineNumber,
      c.modifiedRange.endColumn,
    ]),
  ]);
}
