// Small tables for the association tests: numbers become number cells, "" an empty cell.
import type { Cell, LinkOptions, LinkTable } from "./types";

export function cell(value: string | number): Cell {
  if (typeof value === "number") return { value: String(value), kind: "number", formula: null };
  if (value === "") return { value: "", kind: "empty", formula: null };
  return { value, kind: "text", formula: null };
}

export function table(headers: string[], rows: (string | number)[][], extra: Partial<LinkTable> = {}): LinkTable {
  return {
    path: "t.xlsx",
    active: "Sheet1",
    sheets: ["Sheet1"],
    headers,
    rows: rows.map((r) => headers.map((_, c) => cell(r[c] ?? ""))),
    header: 1,
    fingerprint: "",
    ...extra,
  };
}

export function options(extra: Partial<LinkOptions> = {}): LinkOptions {
  return {
    fieldMode: "empty",
    keys: [{ left: 0, right: 0 }],
    fields: [1],
    join: "left",
    trim: true,
    ignoreCase: false,
    aggregateSource: false,
    decisions: new Map(),
    manual: new Map(),
    ...extra,
  };
}
