// Counts and exact sums of result rows by the value of one column.
import { sumDecimals } from "./decimal";
import { LinkError, textCell } from "./join";
import type { Cell, LinkRow } from "./types";

export const NO_SUM_COLUMN = "请选择要汇总的数值字段";
export const SHARED_SOURCE =
  "来源数值被多条主表记录引用，直接求和会重复计入；请改选主表数值或先按来源粒度汇总。";
export const EMPTY_GROUP = "（空）";

export function aggregateGroups(
  rows: readonly LinkRow[],
  groupColumn: number,
  sumColumns: readonly number[],
  inputWidth = Infinity,
): Cell[][] {
  if (sumColumns.length === 0) throw new LinkError(NO_SUM_COLUMN);
  if (sumColumns.some((c) => c >= inputWidth)) {
    // A source value copied onto several input rows would be counted once per row.
    const seen = new Set<number>();
    for (const row of rows) {
      for (const r of row.right) {
        if (seen.has(r)) throw new LinkError(SHARED_SOURCE);
        seen.add(r);
      }
    }
  }
  const groups = new Map<string, LinkRow[]>();
  for (const row of rows) {
    const value = row.cells[groupColumn]?.value ?? "";
    const name = value === "" ? EMPTY_GROUP : value;
    const group = groups.get(name);
    if (group) group.push(row);
    else groups.set(name, [row]);
  }
  const out: Cell[][] = [];
  for (const [name, members] of groups) {
    const line: Cell[] = [textCell(name), { value: String(members.length), kind: "number", formula: null }];
    for (const c of sumColumns) {
      line.push({ value: sumDecimals(members.map((m) => m.cells[c]?.value ?? "")), kind: "number", formula: null });
    }
    out.push(line);
  }
  return out;
}

/** Headers of the aggregated table: the group column's header, the count, one total per sum column. */
export function aggregateHeaders(headers: readonly string[], groupColumn: number, sumColumns: readonly number[]): string[] {
  return [headers[groupColumn] || "分组", "记录数", ...sumColumns.map((c) => `${headers[c] ?? ""}合计`)];
}
