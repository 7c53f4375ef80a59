// The records that cross the command interface, as the back end writes and reads them.
// Every field is always written; an absent optional value is null.

export type CellKind = "number" | "text" | "bool" | "date" | "error" | "empty";

export interface Cell {
  value: string;
  kind: CellKind | (string & {});
  /** Formula text without the leading "=", or null. */
  formula: string | null;
}

export interface Row {
  source: number | null;
  cells: Cell[];
}

export interface Column {
  id: number;
  source: number | null;
}

export interface MergeRange {
  row: number;
  col: number;
  endRow: number;
  endCol: number;
}

export interface MergedCell extends MergeRange {
  cell: Cell;
}

export type MappingKind = "auto" | "text" | "number" | "date";

export interface Mapping {
  left: number;
  right: number;
  key: boolean;
  enabled: boolean;
  kind: MappingKind | (string & {});
}

export type CompareMode = "position" | "key" | "set";

export interface Rules {
  mode: CompareMode | (string & {});
  headerLeft: number;
  headerRight: number;
  startLeft: number;
  startRight: number;
  endLeft: number | null;
  endRight: number | null;
  mappings: Mapping[];
  columnLeft: number;
  columnRight: number;
  trim: boolean;
  ignoreCase: boolean;
  emptyEqual: boolean;
  ignoreEmpty: boolean;
  tolerance: string;
  formula: boolean;
}

export type RowStatus = "same" | "modified" | "added" | "deleted" | "duplicate" | "error";

export interface FieldDiff {
  leftCol: number | null;
  rightCol: number | null;
  label: string;
  left: Cell | null;
  right: Cell | null;
  status: string;
}

export interface ResultRow {
  left: number | null;
  right: number | null;
  status: RowStatus | (string & {});
  label: string;
  fields: FieldDiff[];
  leftOccurrences: number[];
  rightOccurrences: number[];
  reason: string;
}

export type Encoding = "UTF-8" | "UTF-16LE" | "UTF-16BE" | "GBK";
export type Newline = "LF" | "CRLF" | "CR" | "混合";

export interface TextFile {
  path: string;
  name: string;
  text: string;
  encoding: Encoding | (string & {});
  bom: boolean;
  newline: Newline | (string & {});
  size: number;
  modified: number;
  fingerprint: string;
}

export interface Meta {
  merges: MergedCell[];
  path: string;
  name: string;
  sheets: string[];
  active: string;
  size: number;
  modified: number;
  rows: number;
  columns: Column[];
  headers: string[];
  version: number;
  dirty: boolean;
  undo: number;
  redo: number;
}

export interface ViewRow {
  index: number;
  row: number | null;
  source: number | null;
  cells: Cell[];
  status: RowStatus | (string & {});
  fields: number[];
  label: string;
}

export interface Page {
  total: number;
  rows: ViewRow[];
}

export interface Summary {
  /** Rows per status; in position mode also "cells". A status no row has may be missing. */
  counts: Partial<Record<RowStatus | "cells", number>> & Record<string, number>;
  total: number;
  elapsedMs: number;
  mode: CompareMode | (string & {});
}

export type Side = "left" | "right";

export interface SourceChange {
  side: Side;
  fingerprint: string;
}

export type EditAction = "cells" | "undo" | "redo" | "insertRows" | "deleteRows" | "insertCols" | "deleteCols";

export interface EditRequest {
  action: EditAction;
  row: number;
  col: number;
  count: number;
  values: Cell[][];
  version: number;
}

export interface DataTable {
  path: string;
  active: string;
  sheets: string[];
  headers: string[];
  rows: Cell[][];
  header: number;
  fingerprint: string;
}

export interface ExportSheet {
  name: string;
  headers: string[];
  rows: Cell[][];
}

export interface Source {
  path: string;
  fingerprint: string;
}

export interface Append {
  source: string;
  sheet: string;
  header: number;
  columns: string[];
  rows: Cell[][];
  sources: Source[];
}

export interface WordCell {
  text: string;
  span: number;
  /** "" outside a vertical merge, else the role ("restart", "continue", …). */
  vertical: string;
}

export type BlockKind = "paragraph" | "table" | "resource" | "link";

export interface Block {
  id: string;
  kind: BlockKind | (string & {});
  text: string;
  heading: boolean;
  rows: WordCell[][];
}

export interface Document {
  path: string;
  fingerprint: string;
  blocks: Block[];
  warnings: string[];
}

/** Role to full path: "left"/"right" for word and compare, "base"/"source" for linkmatch. */
export type ExamplePaths = Record<string, string>;

export interface DemoBooks {
  left: Meta;
  right: Meta;
}

export type ExampleTool = "word" | "compare" | "linkmatch";
