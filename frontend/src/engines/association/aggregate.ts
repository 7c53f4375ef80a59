// Counts and exact sums of result rows by the value of one column.
import { DecimalSum } from "./decimal";
import { JoinResult, LinkError, textCell } from "./join";
import { KeyTable } from "./keyTable";
import type { Cell, LinkRow } from "./types";

export const NO_SUM_COLUMN = "请选择要汇总的数值字段";
export const SHARED_SOURCE = "来源数值被多条主表记录引用，直接求和会重复计入；请改选主表数值或先按来源粒度汇总。";
export const EMPTY_GROUP = "（空）";

/** Rows to aggregate: a join's result read by position, or row records. */
export type ResultRows = JoinResult | readonly LinkRow[];

/** The same rows read by position, whichever form they come in. */
export interface RowReader {
  size: number;
  value(i: number, c: number): string;
  number(i: number, c: number): number | undefined;
  right(i: number): readonly number[];
}

export function rowReader(rows: ResultRows): RowReader {
  if (rows instanceof JoinResult) return rows;
  return {
    size: rows.length,
    value: (i, c) => rows[i].cells[c]?.value ?? "",
    number: () => undefined,
    right: (i) => rows[i].right,
  };
}

export function aggregateGroups(
  rows: ResultRows,
  groupColumn: number,
  sumColumns: readonly number[],
  inputWidth = Infinity,
): Cell[][] {
  if (sumColumns.length === 0) throw new LinkError(NO_SUM_COLUMN);
  const reader = rowReader(rows);
  const n = reader.size;
  if (sumColumns.some((c) => c >= inputWidth)) {
    // A source value copied onto several input rows would be counted once per row.
    const seen = new Set<number>();
    for (let i = 0; i < n; i++) {
      for (const r of reader.right(i)) {
        if (seen.has(r)) throw new LinkError(SHARED_SOURCE);
        seen.add(r);
      }
    }
  }
  const names: string[] = new Array(n);
  for (let i = 0; i < n; i++) names[i] = reader.value(i, groupColumn) || EMPTY_GROUP;
  // Groups keep the order of their first rows.
  const table = new KeyTable(names);
  const groupOf = new Int32Array(n);
  const heads: number[] = [];
  const counts: number[] = [];
  const sums: DecimalSum[][] = [];
  for (let i = 0; i < n; i++) {
    const head = table.headOf[i];
    let g: number;
    if (head === i) {
      g = heads.push(i) - 1;
      counts.push(0);
      sums.push(sumColumns.map(() => new DecimalSum()));
    } else g = groupOf[head];
    groupOf[i] = g;
    counts[g]++;
    const line = sums[g];
    for (let k = 0; k < sumColumns.length; k++) {
      const c = sumColumns[k];
      const x = reader.number(i, c);
      if (x === undefined) line[k].addText(reader.value(i, c));
      else line[k].addNumber(x);
    }
  }
  return heads.map((head, g) => [
    textCell(names[head]),
    { value: String(counts[g]), kind: "number", formula: null },
    ...sums[g].map((sum): Cell => ({ value: sum.text(), kind: "number", formula: null })),
  ]);
}

/** Headers of the aggregated table: the group column's header, the count, one total per sum column. */
export function aggregateHeaders(
  headers: readonly string[],
  groupColumn: number,
  sumColumns: readonly number[],
): string[] {
  return [headers[groupColumn] || "分组", "记录数", ...sumColumns.map((c) => `${headers[c] ?? ""}合计`)];
}
