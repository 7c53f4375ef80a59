// Whether the result can be written as a copy of the base workbook with columns appended on the right.
import type { ResultRows } from "./aggregate";
import { ResultTable } from "./chain";
import { JoinResult } from "./join";
import type { JoinKind, LinkRow, LinkTable } from "./types";

export const BLOCK_NO_BASE = "请先载入主表";
export const BLOCK_SHAPE = "筛选、全连接和汇总结果使用独立结果表导出";
export const BLOCK_ORDER = "结果行数或顺序发生变化";
export const BLOCK_FILLED = "已有字段被补空或覆盖，请选择“保留双方列”后追加新列";
export const BLOCK_NOTHING = "没有可追加的新字段";

/**
 * The reason the copy form is refused, or "" when it is possible. Without a chain step (`finalRows`
 * null: no source yet, or the first node's join failed) there is nothing to append; no rows changed.
 */
export function linkedCopyBlocker(
  base: LinkTable | null,
  joins: readonly JoinKind[],
  finalRows: ResultRows | null,
  aggregateOn: boolean,
): string {
  if (!base) return BLOCK_NO_BASE;
  if (aggregateOn || joins.some((j) => j !== "left")) return BLOCK_SHAPE;
  if (!finalRows) return BLOCK_NOTHING;
  let scan = scans.get(finalRows);
  if (!scan || scan.base !== base) {
    scan = {
      base,
      verdict: finalRows instanceof JoinResult ? resultBlocker(base, finalRows) : rowsBlocker(base, finalRows),
    };
    scans.set(finalRows, scan);
  }
  return scan.verdict;
}

// The verdict on a result's rows, kept while they live: a join kind switched back to a left join
// gives the same rows again (results are never changed in place).
const scans = new WeakMap<object, { base: LinkTable; verdict: string }>();

const differs = (a: { value: string; kind: string }, b: { value: string; kind: string }) =>
  a.value !== b.value || a.kind !== b.kind;

function rowsBlocker(base: LinkTable, finalRows: readonly LinkRow[]): string {
  if (finalRows.length !== base.rowCount || finalRows.some((r, i) => r.left !== i)) return BLOCK_ORDER;
  const width = base.headers.length;
  for (let i = 0; i < finalRows.length; i++) {
    const cells = finalRows[i].cells;
    for (let c = 0; c < width; c++) {
      const b = cells[c];
      if (differs(base.cell(i, c), { value: b?.value ?? "", kind: b?.kind ?? "empty" })) return BLOCK_FILLED;
    }
  }
  if (finalRows.length === 0 || finalRows[0].cells.length <= width) return BLOCK_NOTHING;
  return "";
}

/**
 * The same verdict on a chain of left joins read by position: its rows are the base's rows in order,
 * and a base cell can differ only in a column that some step fills from a source field, so only
 * those columns are compared.
 */
function resultBlocker(base: LinkTable, result: JoinResult): string {
  const width = base.headers.length;
  const filled = new Set<number>();
  let step: JoinResult | null = result;
  let identity = true;
  for (;;) {
    const { input, identity: same } = step.inputOrder();
    identity &&= same;
    for (const c of step.filledColumns()) if (c < width) filled.add(c);
    if (input instanceof ResultTable) step = input.result;
    else if (input === base) break;
    else return rowsBlocker(base, result.rows);
  }
  if (result.size !== base.rowCount || !identity) return BLOCK_ORDER;
  for (const c of filled) {
    for (let i = 0; i < result.size; i++) if (differs(base.cell(i, c), result.cell(i, c))) return BLOCK_FILLED;
  }
  if (result.size === 0 || result.headers.length <= width) return BLOCK_NOTHING;
  return "";
}
