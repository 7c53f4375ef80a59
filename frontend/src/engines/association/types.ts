// Records of the table association: options of one source node, result rows and chain stages.
import type { Cell, DataTable } from "../../bridge/records";

export type { Cell };

/** A table as the reader gives it, or an intermediate result of one chain step (header 0, fingerprint ""). */
export type LinkTable = DataTable;

export type FieldMode = "empty" | "overwrite" | "append";
export type JoinKind = "left" | "inner" | "full" | "anti" | "sourceAnti" | "bothAnti";

export interface KeyPair {
  /** Column of the input table. */
  left: number;
  /** Column of the source table. */
  right: number;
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

export interface JoinResult {
  /** Shared with every later join of the same input, source and options: never changed in place. */
  rows: LinkRow[];
  headers: string[];
  pending: number;
}

export interface LinkStage {
  input: LinkTable;
  output: JoinResult;
  /** The same options under a left join; the output itself when the join is already "left". */
  review: JoinResult;
  /** Origin texts of output row `index`, computed when asked for. */
  lineage: (index: number) => string[];
}

export interface LinkChain {
  stages: LinkStage[];
  failure: string;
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
