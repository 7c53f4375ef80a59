// Pure pieces of the difference details: column pairing per mode, captions, changed marks, header
// and data texts, tooltips and widths. No Vue, no bridge.
import type { Cell, Column, Mapping, MergedCell, ResultRow } from "../../../bridge/records";
import { columnLabel } from "../../../shared/columnLabel";
import { DEFAULT_WIDTH, rangeText } from "../grid/gridLogic";

export interface ColumnPair {
  left: number | null;
  right: number | null;
  position: number;
}

export function pairColumns(
  left: readonly Column[],
  right: readonly Column[],
  mode: string,
  mappings: readonly Mapping[],
): ColumnPair[] {
  const pairs: ColumnPair[] = [];
  if (mode !== "key") {
    const n = Math.max(left.length, right.length);
    for (let i = 0; i < n; i++) {
      pairs.push({ left: i < left.length ? i : null, right: i < right.length ? i : null, position: i });
    }
    return pairs;
  }
  const rightIndex = new Map<number, number>();
  right.forEach((c, i) => {
    if (!rightIndex.has(c.id)) rightIndex.set(c.id, i);
  });
  const used = new Set<number>();
  left.forEach((c, i) => {
    const mapping = mappings.find((m) => m.left === c.id);
    let r: number | null;
    if (mapping) r = rightIndex.get(mapping.right) ?? null;
    else r = mappings.length === 0 && i < right.length ? i : null;
    if (r !== null) used.add(r);
    pairs.push({ left: i, right: r, position: pairs.length });
  });
  for (let r = 0; r < right.length; r++) {
    if (!used.has(r)) pairs.push({ left: null, right: r, position: pairs.length });
  }
  return pairs;
}

export const pairKey = (pair: ColumnPair, left: readonly Column[], right: readonly Column[]): string =>
  `${pair.left === null ? "none" : (left[pair.left]?.id ?? "none")}:${pair.right === null ? "none" : (right[pair.right]?.id ?? "none")}`;

export function pairLabel(pair: ColumnPair): string {
  if (pair.left !== null && pair.left === pair.right) return columnLabel(pair.left);
  if (pair.left === null) return `— / ${pair.right === null ? "—" : columnLabel(pair.right)}`;
  if (pair.right === null) return `${columnLabel(pair.left)} / —`;
  return `${columnLabel(pair.left)} / ${columnLabel(pair.right)}`;
}

export function pairChanged(pair: ColumnPair, record: ResultRow | null): boolean {
  if (!record) return false;
  if (record.status === "added" || record.status === "deleted") return true;
  return record.fields.some(
    (f) => (pair.left !== null && f.leftCol === pair.left) || (pair.right !== null && f.rightCol === pair.right),
  );
}

export function headerPairText(
  pair: ColumnPair,
  leftRow: readonly Cell[] | undefined,
  rightRow: readonly Cell[] | undefined,
): string {
  const l = pair.left === null ? "" : (leftRow?.[pair.left]?.value ?? "");
  const r = pair.right === null ? "" : (rightRow?.[pair.right]?.value ?? "");
  if (l === r) return l;
  if (l !== "" && r !== "") return `${l} / ${r}`;
  return l !== "" ? l : r;
}

function coveringRange(merges: readonly MergedCell[], row: number, col: number): MergedCell | null {
  for (const m of merges) if (row >= m.row && row <= m.endRow && col >= m.col && col <= m.endCol) return m;
  return null;
}

export interface SideRow {
  /** The record's row on this side, or null. */
  row: number | null;
  cells: readonly Cell[];
  merges: readonly MergedCell[];
}

export function detailCellText(side: SideRow, col: number | null, loading: boolean, hasRecord: boolean): string {
  if (loading || !hasRecord) return "";
  if (side.row === null || col === null) return "—";
  const m = coveringRange(side.merges, side.row, col);
  if (m && !(m.row === side.row && m.col === col)) return `↖ ${rangeText(m)}`;
  return side.cells[col]?.value ?? "";
}

export function detailCellTitle(
  sideName: "left" | "right",
  col: number | null,
  headers: readonly string[],
  cell: Cell | undefined,
): string {
  if (col === null) return "缺失列";
  const word = sideName === "left" ? "左" : "右";
  const second = !cell ? "空单元格" : cell.formula !== null ? `公式：=${cell.formula}` : cell.kind;
  return `${word}侧 ${col + 1} 列 · ${headers[col] ?? ""}\n${second}\n${cell?.value ?? ""}`;
}

export function gutterTitle(sideName: "left" | "right", row: number | null | undefined): string {
  const word = sideName === "left" ? "左" : "右";
  return `${word}侧原始数据行 ${row === null || row === undefined ? "—" : row + 1}`;
}

export function pairWidth(
  pair: ColumnPair,
  key: string,
  overrides: ReadonlyMap<string, number>,
  leftWidths: readonly number[],
  rightWidths: readonly number[],
): number {
  const own = overrides.get(key);
  if (own !== undefined) return own;
  if (pair.left !== null) return leftWidths[pair.left] ?? DEFAULT_WIDTH;
  return (pair.right !== null ? rightWidths[pair.right] : undefined) ?? DEFAULT_WIDTH;
}

const STATUS_NAMES: Record<string, string> = {
  same: "相同",
  modified: "修改",
  added: "新增",
  deleted: "删除",
  error: "异常",
};

/**
 * What the pane's caption says of a record: its status, its label and why it is what it is (the
 * result's reason: a duplicated or empty key, a cell that cannot be compared, the occurrence counts
 * of a set-mode value, a merged range that differs).
 */
export function recordCaption(record: ResultRow | null): string {
  if (!record) return "未选择记录";
  const parts = [STATUS_NAMES[record.status] ?? record.status];
  if (record.label !== "") parts.push(record.label);
  const reason = record.reason.trim();
  if (reason !== "") parts.push(reason);
  return parts.join(" · ");
}

/** The rows a side of the record occurs in, when there are several to choose from. */
export function occurrenceChoices(record: ResultRow | null, side: "left" | "right"): number[] {
  const rows = record ? (side === "left" ? record.leftOccurrences : record.rightOccurrences) : [];
  return rows.length > 1 ? rows : [];
}
