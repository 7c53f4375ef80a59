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
