// The sheets an association export writes, and the request of the copy form.
import type { Append, Cell, ExportSheet, Source } from "../../bridge/records";
import { textCell, type JoinResult } from "./join";
import type { LinkChain, LinkOptions, LinkTable, SourceNode } from "./types";

/** Compact JSON of one node's options, keys in their fixed order; manual entries by ascending row. */
export function optionsJson(options: LinkOptions): string {
  const decisions = [...options.decisions].map(([k, v]) => `${JSON.stringify(k)}:${v}`).join(",");
  const manual = [...options.manual]
    .sort((a, b) => a[0] - b[0])
    .map(([k, v]) => `${JSON.stringify(String(k))}:${v}`)
    .join(",");
  const head = JSON.stringify({
    fieldMode: options.fieldMode,
    // A key whose column is gone has none.
    keys: options.keys.map((k) => ({ left: k.left >= 0 ? k.left : null, right: k.right })),
    fields: options.fields,
    join: options.join,
    trim: options.trim,
    ignoreCase: options.ignoreCase,
    aggregateSource: options.aggregateSource,
  });
  return `${head.slice(0, -1)},"decisions":{${decisions}},"manual":{${manual}}}`;
}

/** The file a node's table was read from; the path box's text while it has none. */
export const nodeFile = (node: SourceNode): string => node.table?.path ?? node.path;

const rowNumber = (table: LinkTable, index: number): number => index + table.header + 1;
const texts = (values: string[]): Cell[] => values.map(textCell);
const GOOD = new Set(["已匹配", "人工确认"]);

export interface Aggregation {
  headers: string[];
  rows: Cell[][];
}

/** The cells of every row of a result from column `from` on. */
function resultCells(result: JoinResult, from = 0): Cell[][] {
  const rows: Cell[][] = new Array(result.size);
  const width = result.headers.length;
  for (let i = 0; i < result.size; i++) {
    const cells: Cell[] = new Array(Math.max(0, width - from));
    for (let c = from; c < width; c++) cells[c - from] = result.cell(i, c);
    rows[i] = cells;
  }
  return rows;
}

export function resultSheet(chain: LinkChain): ExportSheet {
  const last = chain.stages[chain.stages.length - 1];
  return { name: "关联结果", headers: last.output.headers, rows: resultCells(last.output) };
}

export function traceSheet(chain: LinkChain): ExportSheet {
  const last = chain.stages[chain.stages.length - 1];
  const out = last.output;
  const rows: Cell[][] = new Array(out.size);
  for (let i = 0; i < out.size; i++) {
    const left = out.left(i);
    rows[i] = texts([
      String(i + 2),
      left === null ? "" : String(rowNumber(last.input, left)),
      out.status(i),
      out.relation(i),
      last.lineage(i).join("\n"),
    ]);
  }
  return { name: "来源追溯", headers: ["结果行", "主表来源行", "关联状态", "关系", "来源链"], rows };
}

export function exceptionSheet(chain: LinkChain, nodes: readonly SourceNode[]): ExportSheet {
  const rows: Cell[][] = [];
  chain.stages.forEach((stage, n) => {
    const table = nodes[n].table!;
    const review = stage.review;
    for (let i = 0; i < review.size; i++) {
      const status = review.status(i);
      if (GOOD.has(status)) continue;
      const left = review.left(i);
      rows.push(
        texts([
          String(n + 1),
          left === null ? "" : String(rowNumber(stage.input, left)),
          review.key(i),
          status,
          review.relation(i),
          review
            .right(i)
            .map((s) => rowNumber(table, s))
            .join(","),
        ]),
      );
    }
  });
  return { name: "异常明细", headers: ["关联节点", "主表行", "关联键", "状态", "关系", "来源行"], rows };
}

export function rulesSheet(nodes: readonly SourceNode[]): ExportSheet {
  const rows = nodes.map((node, n) =>
    texts([String(n + 1), nodeFile(node), node.table?.active ?? "", optionsJson(node.options)]),
  );
  return { name: "关联规则", headers: ["节点", "来源文件", "Sheet", "规则"], rows };
}

/** Every sheet of an export in order: the result, the groups, the trace, then exceptions and rules. */
export function exportSheets(
  chain: LinkChain,
  nodes: readonly SourceNode[],
  exceptionsOnly: boolean,
  aggregation: Aggregation | null,
): ExportSheet[] {
  const sheets: ExportSheet[] = [];
  if (!exceptionsOnly) {
    sheets.push(resultSheet(chain));
    if (aggregation) sheets.push({ name: "分组汇总", headers: aggregation.headers, rows: aggregation.rows });
    sheets.push(traceSheet(chain));
  }
  sheets.push(exceptionSheet(chain, nodes), rulesSheet(nodes));
  return sheets;
}

/** The appended columns of the copy form: everything right of the base's own columns. */
export function linkedCopyRequest(base: LinkTable, chain: LinkChain, nodes: readonly SourceNode[]): Append {
  const last = chain.stages[chain.stages.length - 1];
  const width = base.headers.length;
  return {
    source: base.path,
    sheet: base.active,
    header: base.header,
    columns: last.output.headers.slice(width),
    rows: resultCells(last.output, width),
    sources: readSources(base, nodes),
  };
}

/** Paths the separate workbook must not replace: the base and every node's file. */
export function exportSources(base: LinkTable | null, nodes: readonly SourceNode[]): string[] {
  const paths = [base?.path ?? "", ...nodes.map(nodeFile)];
  return paths.filter((p) => p !== "");
}

/** The files the result was read from, with the fingerprints they were read with: the base, then every node's table. */
export function readSources(base: LinkTable | null, nodes: readonly SourceNode[]): Source[] {
  const sources: Source[] = [];
  if (base) sources.push({ path: base.path, fingerprint: base.fingerprint });
  for (const node of nodes)
    if (node.table) sources.push({ path: node.table.path, fingerprint: node.table.fingerprint });
  return sources;
}
