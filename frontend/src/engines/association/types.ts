// Records of the table association: options of one source node, result rows and chain stages.
import type { Cell } from "../../bridge/records";
import type { TableMeta } from "../../bridge/tableColumns";
import type { JoinResult } from "./join";

export type { Cell };

/**
 * A table as the reader gives it (its cells in columns), or the result of one chain step read as the
 * next step's input (header 0, fingerprint ""). Cells are read through `cell` and `value`, which give
 * an empty cell and the empty text outside the table.
 */
export interface LinkTable extends TableMeta {
  readonly rowCount: number;
  cell(row: number, col: number): Cell;
  value(row: number, col: number): string;
  /** The number of a number cell whose text is that number as the page writes it, else undefined. */
  number(row: number, col: number): number | undefined;
}

export type FieldMode = "empty" | "overwrite" | "append";
export type JoinKind = "left" | "inner" | "full" | "anti" | "sourceAnti" | "bothAnti";

/**
 * A column as a chain knows it whatever its position: the table slot it was read in (the base, or a
 * node), its header there and which of that slot's columns of the same header it is.
 */
export type ColumnId = string;

/** The input column a key pair was set on, kept by identity. An empty id: that column is gone. */
export interface KeyColumn {
  id: ColumnId;
  header: string;
}

export interface KeyPair {
  /** Column of the input table. */
  left: number;
  /** Column of the source table. */
  right: number;
  /**
   * The input column chosen, followed to wherever upstream changes move it. Absent: `left` as it
   * stands (a fresh pair is on the first column, which is the base's first column at every node).
   */
  column?: KeyColumn;
}

/** Options of one source node; field order is the order of their JSON text in the rules sheet. */
export interface LinkOptions {
  fieldMode: FieldMode;
  keys: KeyPair[];
  fields: number[];
  join: JoinKind;
  trim: boolean;
  ignoreCase: boolean;
  aggregateSource: boolean;
  /** Key text to the source row chosen for it; insertion order is the order of deciding. */
  decisions: Map<string, number>;
  /** Input row index to the source row confirmed by hand. */
  manual: Map<number, number>;
}

export interface SourceNode {
  /** Stable for the node's life, so its columns keep their identity when nodes before it go. */
  id?: number;
  table: LinkTable | null;
  path: string;
  header: number;
  options: LinkOptions;
}

export type LinkStatus = "已匹配" | "人工确认" | "未匹配" | "空键" | "重复键待处理" | "仅来源";
export type LinkRelation = "一对一" | "一对多" | "多对一" | "多对多" | "—";

export interface LinkRow {
  cells: Cell[];
  /** Input row index; null for a source-only row. */
  left: number | null;
  /** Source rows used (all hits while held back). Shared between rows and joins: never changed. */
  right: number[];
  key: string;
  status: LinkStatus;
  relation: LinkRelation;
}

export interface LinkStage {
  input: LinkTable;
  output: JoinResult;
  /** The same options under a left join; the output itself when the join is already "left". */
  review: JoinResult;
  /** Origin texts of output row `index`, computed when asked for. */
  lineage: (index: number) => string[];
  /** The key pairs as joined: each pair's column found again in this input. */
  keys: KeyPair[];
  /** Identities of the input's and the output's columns. */
  inputColumns: ColumnId[];
  outputColumns: ColumnId[];
}

export interface LinkChain {
  stages: LinkStage[];
  failure: string;
  /** The node whose key columns are gone from its input, with those pairs; the chain stops there. */
  lost: { node: number; pairs: number[] } | null;
  /** The input of the first node without a stage, when the chain reached it without pending rows. */
  next: { table: LinkTable; columns: ColumnId[] } | null;
}

export interface SimilarCandidate {
  index: number;
  score: number;
}

export const JOIN_LABELS: ReadonlyArray<readonly [JoinKind, string]> = [
  ["left", "左连接 · 保留全部主表"],
  ["inner", "内连接 · 仅保留匹配"],
  ["full", "全连接 · 保留双方"],
  ["anti", "主表未匹配"],
  ["sourceAnti", "来源未匹配"],
  ["bothAnti", "双方未匹配"],
];

export const FIELD_MODE_LABELS: ReadonlyArray<readonly [FieldMode, string]> = [
  ["empty", "仅补空值"],
  ["overwrite", "覆盖原值"],
  ["append", "保留双方列"],
];
