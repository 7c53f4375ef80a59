// The pure rules of the Excel comparison screen: default rules, field mapping, row shifts of
// structural edits, the automatic comparison's delay, pane sizes and the texts built from results.
import type { Mapping, Meta, ResultRow, Rules, Side, Summary } from "../../bridge/records";
import { groupedNumber } from "../../shared/formatting";

export const MODE_NAMES: Record<string, string> = {
  position: "位置对比",
  key: "主键匹配对比",
  set: "两列集合对比",
};

export { otherSide, sideName } from "../../shared/sides/sides";

export function defaultRules(): Rules {
  return {
    mode: "position",
    headerLeft: 1,
    headerRight: 1,
    startLeft: 2,
    startRight: 2,
    endLeft: null,
    endRight: null,
    mappings: [],
    columnLeft: 0,
    columnRight: 0,
    trim: false,
    ignoreCase: false,
    emptyEqual: false,
    ignoreEmpty: true,
    tolerance: "0",
    formula: false,
  };
}

/** A plain deep copy of rules, so a run under way is not affected by later changes. */
export function copyRules(rules: Rules): Rules {
  return { ...rules, mappings: rules.mappings.map((m) => ({ ...m })) };
}

/**
 * One mapping per left column. A left column takes the first right column with the same header
 * text that no earlier left column took; without one it falls back to the right column at its own
 * position, but only when no header match claims that column: two left columns on one right column
 * would make key mode refuse the run and would compare unrelated fields. A fallback to a claimed
 * column keeps that column's id, switched off (and not a key), so the user can pick one in the
 * rules panel.
 */
export function autoMapFields(
  left: Pick<Meta, "columns" | "headers">,
  right: Pick<Meta, "columns" | "headers">,
): Mapping[] {
  const rightCount = right.columns.length;
  const claimed = new Set<number>();
  const matches = left.columns.map((_, i) => {
    const text = left.headers[i] ?? "";
    if (text === "") return -1;
    const k = right.headers.findIndex((h, k) => k < rightCount && h !== "" && h === text && !claimed.has(k));
    if (k >= 0) claimed.add(k);
    return k;
  });
  return left.columns.map((column, i) => {
    const k = matches[i];
    if (k >= 0) return { left: column.id, right: right.columns[k].id, key: i === 0, enabled: true, kind: "auto" };
    const fallback = Math.min(i, rightCount - 1);
    const free = !claimed.has(fallback);
    return {
      left: column.id,
      right: right.columns[fallback].id,
      key: i === 0 && free,
      enabled: free && i < rightCount,
      kind: "auto",
    };
  });
}

export type RowAction = "insertRows" | "deleteRows";

/** Where a 1-based row number r ends up after inserting or deleting n rows at the 0-based row p. */
export function shiftRowPosition(action: RowAction, p: number, n: number, r: number): number {
  if (action === "insertRows") return p < r ? r + n : r;
  if (p + n < r) return r - n;
  if (p < r) return p + 1;
  return r;
}

/** Header and data-start rows of one side after a row insert or delete. */
export function shiftHeaderAndStart(
  action: RowAction,
  p: number,
  n: number,
  header: number,
  start: number,
): { header: number; start: number; headerDeleted: boolean } {
  const headerDeleted = action === "deleteRows" && p < header && header <= p + n;
  const newHeader = shiftRowPosition(action, p, n, header);
  const newStart = Math.max(newHeader + 1, shiftRowPosition(action, p, n, start));
  return { header: newHeader, start: newStart, headerDeleted };
}

export const AUTO_COMPARE_DELAY_MS = 250;
export const SOURCE_POLL_MS = 4000;

export function clampPanePercent(p: number, regionWidth: number): number {
  const w = regionWidth - 7;
  if (!(w > 0)) return 50;
  const m = (Math.min(220, 0.25 * w) / w) * 100;
  return Math.max(m, Math.min(100 - m, p));
}

export function clampDetailsHeight(
  h: number,
  s: { innerHeight: number; regionTop: number; minHeight: number },
): number {
  const max = s.innerHeight - s.regionTop - 21 - 6 - 120;
  return Math.max(s.minHeight, Math.min(max, h));
}

// The details pane shows its caption, the column letters, the frozen header rows and the two data
// rows, with the horizontal scroll bar and border.
export function detailsMinHeight(rowPitch: number, freezeHeader: boolean, headerRow: number): number {
  return (4 + (freezeHeader ? headerRow : 0)) * rowPitch + 18;
}

/** The details height when its minimum moves from `oldMin` to `newMin`. */
export function followDetailsMin(height: number, oldMin: number, newMin: number): number {
  return height === oldMin ? newMin : Math.max(newMin, height);
}

export function countOf(summary: Summary | null, status: string): number {
  const value = summary?.counts?.[status];
  return typeof value === "number" ? value : 0;
}

export function differenceCount(summary: Summary | null): number {
  return ["modified", "added", "deleted", "error"].reduce((sum, s) => sum + countOf(summary, s), 0);
}

/** The change-set key of one `changed_sources` answer. */
export function changeSetKey(
  changes: { side: Side; fingerprint: string }[],
  paths: Record<Side, string | null>,
): string {
  return JSON.stringify(changes.map((c) => [c.side, paths[c.side], c.fingerprint]));
}

/** The name offered when saving a side: a final ".xlsx" becomes "_编辑.xlsx". */
export function saveNameFor(name: string): string {
  return /\.xlsx$/i.test(name) ? `${name.slice(0, -5)}_编辑.xlsx` : name;
}

/** The row a side's headers are read from: the whole part of the field, or row 1 when that is no row. */
export function headerToRead(value: unknown): number {
  const h = Math.floor(Number(value));
  return Number.isSafeInteger(h) && h >= 1 ? h : 1;
}

/**
 * Why the header and data-start rows of the rules cannot be sent, or null. The back end takes them
 * as whole numbers and refuses a fraction, a negative number or one beyond any sheet as a malformed
 * argument, with a technical text; such a field gets this message instead. Zero passes: the
 * comparison refuses it with its own message.
 */
export function rowRulesProblem(
  rules: Pick<Rules, "headerLeft" | "headerRight" | "startLeft" | "startRight">,
): string | null {
  const rows = [rules.headerLeft, rules.headerRight, rules.startLeft, rules.startRight];
  return rows.every((r) => Number.isSafeInteger(r) && r >= 0) ? null : "表头与数据起始行必须是正整数";
}

/** The insert/delete dialog may be confirmed only with a whole start row ≥ 1 and a whole count ≥ 1. */
export function structuralEditValid(startText: string | number, count: unknown): boolean {
  const start = typeof startText === "number" ? startText : startText.trim() === "" ? NaN : Number(startText);
  return Number.isInteger(start) && start >= 1 && typeof count === "number" && Number.isInteger(count) && count >= 1;
}

/**
 * A start or count of the insert/delete dialog as the back end can read it: a number beyond its whole
 * numbers (1e20) is sent as the largest one, which the working copy then refuses with its own message
 * for a start past the sheet or a count above 10000, instead of the whole request failing as malformed.
 */
export function structuralNumber(n: number): number {
  return Math.min(n, Number.MAX_SAFE_INTEGER);
}

/** The first column of a record's differing fields on a side, 0 when none has one. */
export function firstDiffColumn(record: ResultRow, side: Side): number {
  for (const f of record.fields) {
    const c = side === "left" ? f.leftCol : f.rightCol;
    if (c !== null && c !== undefined) return c;
  }
  return 0;
}

/** The column of the other side paired with column `col` of `side`: through the mappings in key mode. */
export function mirroredColumn(
  mode: string,
  mappings: Mapping[],
  from: Pick<Meta, "columns">,
  to: Pick<Meta, "columns">,
  side: Side,
  col: number,
): number {
  if (mode !== "key") return col;
  const id = from.columns[col]?.id;
  if (id === undefined) return col;
  const mapping = mappings.find((m) => (side === "left" ? m.left : m.right) === id);
  if (!mapping) return col;
  const target = side === "left" ? mapping.right : mapping.left;
  return to.columns.findIndex((c) => c.id === target);
}

/** The status-bar text of a finished run. */
export function runDoneText(summary: Summary): string {
  return `对比完成 · ${groupedNumber(summary.total)} 个结果 · ${summary.elapsedMs} ms`;
}

export type StructuralAction = "insertRows" | "deleteRows" | "insertCols" | "deleteCols";

/**
 * Where the insert/delete dialog starts: at the selection's first row or column (0-based) with as
 * many as it spans, or one at the top without a selection.
 */
export function structuralRange(
  action: StructuralAction,
  sel: { row: number; endRow: number; col: number; endCol: number } | null,
): { rows: boolean; at: number; count: number } {
  const rows = action.endsWith("Rows");
  let at = 0;
  let count = 1;
  if (sel) {
    const [a, b] = rows ? [sel.row, sel.endRow] : [sel.col, sel.endCol];
    at = Math.min(a, b);
    count = Math.abs(a - b) + 1;
  }
  return { rows, at, count };
}

/** Where the context menu opens: at the pointer, kept inside the window with room for its size. */
export function contextMenuPoint(
  point: { x: number; y: number },
  innerWidth: number,
  innerHeight: number,
): { x: number; y: number } {
  return {
    x: Math.max(0, Math.min(innerWidth - 210, point.x)),
    y: Math.max(0, Math.min(innerHeight - 300, point.y)),
  };
}

export type CompareKeyCommand = "closeMenu" | "search" | "run" | "next" | "prev" | "undo" | "redo";

/**
 * The screen's command for a key press, or null: Escape closes the context menu; Ctrl+F, Ctrl+R,
 * Alt+↓/↑ and, outside a text field, Ctrl+Z/Ctrl+Y.
 */
export function compareKeyCommand(
  event: { key: string; ctrlKey: boolean; metaKey: boolean; altKey: boolean },
  inField: boolean,
): CompareKeyCommand | null {
  const key = event.key.toLowerCase();
  const ctrl = event.ctrlKey && !event.metaKey;
  if (event.key === "Escape") return "closeMenu";
  if (ctrl && key === "f") return "search";
  if (ctrl && key === "r") return "run";
  if (event.altKey && event.key === "ArrowDown") return "next";
  if (event.altKey && event.key === "ArrowUp") return "prev";
  if (ctrl && (key === "z" || key === "y") && !inField) return key === "z" ? "undo" : "redo";
  return null;
}
