// The association screen's own decisions, apart from the engine's: which rows a view shows, which
// table a node joins, when to offer candidates, what an export may do and where, and which window of
// rows is in the page. No Vue, no bridge.
import type { Cell } from "../../bridge/records";
import {
  BASE_SLOT,
  fileColumns,
  similarCandidates,
  type ColumnId,
  type JoinResult,
  type LinkChain,
  type LinkRelation,
  type LinkRow,
  type LinkStage,
  type LinkStatus,
  type LinkTable,
  type SimilarCandidate,
} from "../../engines/association";
import { listTop, verticalScale } from "../compare/grid/gridLogic";

export const EXCEL = [{ name: "Excel", extensions: ["xlsx"] }];

// A header row number the box cannot hold as a whole number (a fraction, below 1, or too large to be
// exact, which the back end would refuse as an argument of the command rather than as a row) is 1.
export const validHeader = (value: number) => Number.isSafeInteger(value) && value >= 1;

export type LinkView = "all" | "conflicts" | "unmatched";

/** The rows a view shows, read by their position in the view: some or all rows of one result. */
export class RowView {
  readonly length: number;

  constructor(
    readonly result: JoinResult | null,
    /** The result's row at each position; null: every row in order. */
    readonly positions: Int32Array | null = null,
  ) {
    this.length = positions ? positions.length : (result?.size ?? 0);
  }

  /** The result's row at a position of the view. */
  index(position: number): number {
    return this.positions ? this.positions[position] : position;
  }
  status(position: number): LinkStatus {
    return this.result!.status(this.index(position));
  }
  relation(position: number): LinkRelation {
    return this.result!.relation(this.index(position));
  }
  cells(position: number): Cell[] {
    return this.result!.cells(this.index(position));
  }
  /** The record of the row at a position, or null past the end. */
  row(position: number): LinkRow | null {
    return position >= 0 && position < this.length ? this.result!.row(this.index(position)) : null;
  }
  *[Symbol.iterator](): IterableIterator<LinkRow> {
    for (let p = 0; p < this.length; p++) yield this.row(p)!;
  }
}

const NO_ROWS = new RowView(null);
const views = new WeakMap<JoinResult, Map<LinkView, RowView>>();

function filtered(result: JoinResult, view: LinkView, keep: (status: LinkStatus) => boolean): RowView {
  let perResult = views.get(result);
  if (!perResult) views.set(result, (perResult = new Map()));
  let rows = perResult.get(view);
  if (!rows) {
    const kept: number[] = [];
    for (let i = 0; i < result.size; i++) if (keep(result.status(i))) kept.push(i);
    perResult.set(view, (rows = new RowView(result, Int32Array.from(kept))));
  }
  return rows;
}

/** The rows a view shows of a stage: unmatched rows come from its review, whatever the node's join. */
export function viewRowsOf(stage: LinkStage | null, view: LinkView): RowView {
  if (!stage) return NO_ROWS;
  if (view === "conflicts") return filtered(stage.output, view, (s) => s === "重复键待处理");
  if (view === "unmatched") return filtered(stage.review, view, (s) => s === "未匹配" || s === "空键");
  return new RowView(stage.output);
}

// The note on taking no first row and expanding no amounts speaks of held duplicates only.
export function chainAlertText({ failure, stages }: LinkChain): string {
  return (stages.at(-1)?.output.pending ?? 0) > 0 ? `${failure} 不自动取第一条，不展开主表金额。` : failure;
}

/**
 * The table node `index` joins, with the identities of its columns: its stage's input, the base
 * for the first node, or the result of the stage before it when that has no pending rows.
 */
export function joinedInput(
  chain: LinkChain,
  index: number,
  base: LinkTable | null,
): { table: LinkTable; columns: ColumnId[] } | null {
  const stage = chain.stages[index] ?? null;
  if (stage) return { table: stage.input, columns: stage.inputColumns };
  if (index === 0) return base ? { table: base, columns: fileColumns(base, BASE_SLOT) } : null;
  const next = chain.next;
  return next && chain.stages.length === index ? next : null;
}

/**
 * Similar source rows for the selected row: only for an input row without source rows, on a node
 * with a table and a single key pair.
 */
export function candidatesFor(
  row: LinkRow | null,
  stage: LinkStage | null,
  table: LinkTable | null | undefined,
): SimilarCandidate[] {
  const keys = stage?.keys ?? [];
  if (!row || row.left === null || !stage || !table || row.right.length || keys.length !== 1) return [];
  const text = stage.input.value(row.left, keys[0].left);
  return similarCandidates(text, table, keys[0].right);
}

/** Why an export may not start (before any dialog), or "" when it may. */
export function exportRefusal(
  exceptionsOnly: boolean,
  chainComplete: boolean,
  aggregateOn: boolean,
  currentNode: number,
  nodeCount: number,
): string {
  if (!exceptionsOnly && !chainComplete) return "请先完成全部来源表关联，并处理重复键";
  if (aggregateOn && currentNode !== nodeCount - 1) return "请切换到最后一个来源节点配置汇总，再导出完整关联结果";
  return "";
}

/** The file name the save dialog proposes. */
export const exportFileName = (exceptionsOnly: boolean, copyForm: boolean) =>
  exceptionsOnly ? "关联异常明细.xlsx" : copyForm ? "主表_关联补全.xlsx" : "关联补全结果.xlsx";

// The dialog offers only workbooks: a name typed without the extension is meant as one. The copy
// form is left to refuse such a name, saying that the extension is missing.
export const exportTarget = (target: string, copyForm: boolean) =>
  !copyForm && !/\.xlsx$/i.test(target) ? `${target}.xlsx` : target;

/** Rows in the page at once, whatever the list's length. */
export const WINDOW = 65;

export interface RowWindow {
  /** The first row in the page and the number of rows from it. */
  first: number;
  count: number;
  /** Heights of the spacers above and below the rows, in pixels. */
  above: number;
  below: number;
}

// The web view places content tens of millions of pixels down at rounded positions: rows there bleed
// a pixel line above the table or are not painted at all. So the rows get a scroll range of at most
// MAX_CANVAS_HEIGHT that maps linearly onto the whole list, and the window sits at the matching offset.
export function rowWindow(rowCount: number, rowHeight: number, viewHeight: number, scrollTop: number): RowWindow {
  const scale = verticalScale(rowCount, rowHeight, viewHeight);
  // The scroll offset within the current list's range. A list that became shorter under the area's
  // offset (another join, header row or option) would otherwise be windowed past its end: no rows, and
  // spacers that keep the area as tall as before, so the browser never brings the offset back. The
  // window goes to the list's end instead, as the browser does once the area has shrunk.
  const shownTop = Math.min(scrollTop, Math.max(0, scale.canvas - scale.view));
  const listOffset = listTop(scale, shownTop);
  const first = Math.max(0, Math.floor(listOffset / rowHeight) - 8);
  // Whole pixels, and never negative: in the top few pixels of a scaled range the rows sit slightly low.
  const above = Math.max(0, Math.floor(shownTop - listOffset + first * rowHeight));
  const count = Math.max(0, Math.min(rowCount, first + WINDOW) - first);
  const below = Math.max(0, scale.canvas - above - count * rowHeight);
  return { first, count, above, below };
}
