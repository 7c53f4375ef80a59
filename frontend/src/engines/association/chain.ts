// Runs a chain of source nodes: each joins the previous step's result, the first joins the base.
import { BASE_SLOT, fileColumns, followKeys, lostKeyText, outputColumns } from "./columns";
import { optionsJson } from "./exportSheets";
import { joinTables, type JoinResult } from "./join";
import type { Cell, ColumnId, LinkChain, LinkStage, LinkTable, SourceNode } from "./types";

// A failure is shown as its message stands.
const failureText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

/** The result of one step read as a table: its cells are the result's, read where they are. */
export class ResultTable implements LinkTable {
  readonly sheets: string[] = [];
  readonly header: number;
  readonly headers: string[];
  readonly fingerprint = "";

  constructor(
    readonly result: JoinResult,
    readonly path: string,
    readonly active: string,
    header = 0,
  ) {
    this.header = header;
    this.headers = result.headers;
  }

  get rowCount(): number {
    return this.result.size;
  }
  cell(row: number, col: number): Cell {
    return row >= 0 && row < this.result.size
      ? this.result.cell(row, col)
      : { value: "", kind: "empty", formula: null };
  }
  value(row: number, col: number): string {
    return row >= 0 && row < this.result.size ? this.result.value(row, col) : "";
  }
  number(row: number, col: number): number | undefined {
    return row >= 0 && row < this.result.size ? this.result.number(row, col) : undefined;
  }
}

/** The result of one step as the next step's input table (header 0: row n is the result's n-th row). */
export function intermediateTable(output: JoinResult, sheet: string): LinkTable {
  return new ResultTable(output, "关联结果", sheet);
}

const origin = (table: LinkTable, row: number): string =>
  `${table.path} / ${table.active} / 第${row + table.header + 1}行`;

/**
 * The joins of the last run, one per node, reused while a node's input, table and options are the
 * same: a change downstream then costs only the nodes from there on.
 */
export type ChainMemo = {
  input: LinkTable;
  source: LinkTable;
  options: string;
  output: JoinResult;
  review: JoinResult;
  next: LinkTable | null;
}[];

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
      if (index < 0 || index >= output.size) return [];
      const left = output.left(index);
      const texts = left === null ? [] : previous ? previous.lineage(left) : [origin(stageInput, left)];
      for (const r of output.right(index)) texts.push(origin(source, r));
      return texts;
    };
    stages.push({
      input: stageInput,
      output,
      review,
      lineage,
      keys: options.keys,
      inputColumns: stageIds,
      outputColumns: outputIds,
    });
    if (output.pending > 0) {
      return {
        stages,
        failure: `来源表 ${n + 1} 有 ${output.pending} 条重复键待处理，下游暂停。`,
        lost: null,
        next: null,
      };
    }
    if (n + 1 === nodes.length) return { stages, failure: "", lost: null, next: null };
    // The next node's input, made only when there is a next node to join it.
    input = memo[n].next ??= intermediateTable(output, `节点${n + 1}`);
    inputIds = outputIds;
  }
  return stop("");
}
