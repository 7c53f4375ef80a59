// Runs a chain of source nodes: each joins the previous step's result, the first joins the base.
import { BASE_SLOT, fileColumns, followKeys, lostKeyText, outputColumns } from "./columns";
import { optionsJson } from "./exportSheets";
import { joinTables } from "./join";
import type { ColumnId, JoinResult, LinkChain, LinkRow, LinkStage, LinkTable, SourceNode } from "./types";

// A failure is shown as its message stands.
const failureText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The result of one step as the next step's input table (header 0: row n is the result's n-th row). */
export function intermediateTable(output: JoinResult, sheet: string): LinkTable {
  return { path: "关联结果", active: sheet, sheets: [], header: 0, headers: output.headers, rows: rowCells(output.rows), fingerprint: "" };
}

const cellsCache = new WeakMap<LinkRow[], LinkTable["rows"]>();
function rowCells(rows: LinkRow[]): LinkTable["rows"] {
  let cells = cellsCache.get(rows);
  if (!cells) {
    cells = rows.map((r) => r.cells);
    cellsCache.set(rows, cells);
  }
  return cells;
}

const origin = (table: LinkTable, row: number): string =>
  `${table.path} / ${table.active} / 第${row + table.header + 1}行`;

/**
 * The joins of the last run, one per node, reused while a node's input, table and options are the
 * same: a change downstream then costs only the nodes from there on.
 */
export type ChainMemo = { input: LinkTable; source: LinkTable; options: string; output: JoinResult; review: JoinResult; next: LinkTable | null }[];

/** The slot of a node's table, by which its columns are known downstream. */
const nodeSlot = (node: SourceNode, n: number): string => `来源${node.id ?? `#${n}`}`;

export function buildChain(base: LinkTable | null, nodes: readonly SourceNode[], memo: ChainMemo = []): LinkChain {
  const stages: LinkStage[] = [];
  let input = base;
  let inputIds: ColumnId[] = base ? fileColumns(base, BASE_SLOT) : [];
  const stop = (failure: string, lost: LinkChain["lost"] = null): LinkChain => ({
    stages,
    failure,
    lost,
    next: input ? { table: input, columns: inputIds } : null,
  });
  for (let n = 0; n < nodes.length; n++) {
    const node = nodes[n];
    const source = node.table;
    if (!input || !source) break;
    // Keys stay on the columns they were set on; a key whose column is gone stops the chain here.
    const { keys, lost } = followKeys(node.options.keys, inputIds);
    if (lost.length) {
      const headers = lost.map((k) => node.options.keys[k].column!.header);
      return stop(lostKeyText(n + 1, headers), { node: n, pairs: lost });
    }
    const options = keys.every((pair, k) => pair === node.options.keys[k]) ? node.options : { ...node.options, keys };
    let output: JoinResult;
    let review: JoinResult;
    const key = optionsJson(options);
    const kept = memo[n];
    if (kept && kept.input === input && kept.source === source && kept.options === key) {
      ({ output, review } = kept);
    } else {
      memo.length = n;
      try {
        output = joinTables(input, source, options);
        review = options.join === "left" ? output : joinTables(input, source, { ...options, join: "left" });
      } catch (error) {
        return stop(failureText(error));
      }
      memo[n] = { input, source, options: key, output, review, next: null };
    }
    const stageIds = inputIds;
    const outputIds = outputColumns(inputIds, input, source, fileColumns(source, nodeSlot(node, n)), options);
    const previous = n > 0 ? stages[n - 1] : null;
    const stageInput = input;
    const lineage = (index: number): string[] => {
      const row = output.rows[index];
      if (!row) return [];
      const texts =
        row.left === null ? [] : previous ? previous.lineage(row.left) : [origin(stageInput, row.left)];
      for (const r of row.right) texts.push(origin(source, r));
      return texts;
    };
    stages.push({ input: stageInput, output, review, lineage, keys: options.keys, inputColumns: stageIds, outputColumns: outputIds });
    if (output.pending > 0) {
      return { stages, failure: `来源表 ${n + 1} 有 ${output.pending} 条重复键待处理，下游暂停。`, lost: null, next: null };
    }
    if (n + 1 === nodes.length) return { stages, failure: "", lost: null, next: null };
    // The next node's input, made only when there is a next node to join it.
    input = memo[n].next ??= intermediateTable(output, `节点${n + 1}`);
    inputIds = outputIds;
  }
  return stop("");
}
