// The difference report: its rows, and the exact HTML text written for it.
import type { Cell, Document, ExportSheet } from "../../bridge/records";
import type { BlockPair } from "./align";

export const REPORT_HEADER = ["类型", "左来源", "右来源", "原内容", "新内容"];
export const SCOPE_HEADER = ["项目", "说明"];

/** One row per changed pair, in pair order. */
export function reportRows(pairs: readonly BlockPair[]): string[][] {
  return pairs
    .filter((pair) => pair.status !== "相同")
    .map((pair) => [
      pair.status,
      pair.left?.id ?? "",
      pair.right?.id ?? "",
      pair.left?.text ?? "",
      pair.right?.text ?? "",
    ]);
}

export function scopeRows(
  left: Document | null,
  right: Document | null,
  ignoreEdgeWhitespace: boolean,
  warnings: readonly string[],
): string[][] {
  return [
    ["左文件", left?.path ?? ""],
    ["左指纹", left?.fingerprint ?? ""],
    ["右文件", right?.path ?? ""],
    ["右指纹", right?.fingerprint ?? ""],
    ["规则", ignoreEdgeWhitespace ? "忽略首尾空白" : "精确正文"],
    ["覆盖", warnings.join("；")],
  ];
}

export function escapeHtml(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

function htmlTable(rows: readonly (readonly string[])[]): string {
  const body = rows
    .map((row) => `<tr>${row.map((cell) => `<td style="white-space:pre-wrap">${escapeHtml(cell)}</td>`).join("")}</tr>`)
    .join("");
  return `<table border="1">${body}</table>`;
}

export function htmlReport(scope: readonly string[][], rows: readonly string[][]): string {
  return (
    '<!doctype html><meta charset="utf-8"><title>Word差异报告</title><h1>Word 差异报告（部分覆盖）</h1>' +
    htmlTable(scope) +
    htmlTable([REPORT_HEADER, ...rows])
  );
}

const textCell = (value: string): Cell => ({ value, kind: "text", formula: null });

export function reportSheets(scope: readonly string[][], rows: readonly string[][]): ExportSheet[] {
  return [
    { name: "差异清单", headers: [...REPORT_HEADER], rows: rows.map((row) => row.map(textCell)) },
    { name: "比较范围", headers: [...SCOPE_HEADER], rows: scope.map((row) => row.map(textCell)) },
  ];
}
