// Small tables for the association tests: numbers become number cells, "" an empty cell; a Cell is
// taken as it is.
import { columnTableOf } from "../../bridge/tableColumns";
import type { DataTable } from "../../bridge/records";
import type { Cell, LinkOptions, LinkTable } from "./types";

export function cell(value: string | number | Cell): Cell {
  if (typeof value === "object") return value;
  if (typeof value === "number") return { value: String(value), kind: "number", formula: null };
  if (value === "") return { value: "", kind: "empty", formula: null };
  return { value, kind: "text", formula: null };
}

export interface TableExtra {
  path?: string;
  active?: string;
  sheets?: string[];
  header?: number;
  fingerprint?: string;
}

/** The table as the command's JSON form gives it: rows of cells. */
export function record(headers: string[], rows: (string | number | Cell)[][], extra: TableExtra = {}): DataTable {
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

/** The table as the page holds it. */
export function table(headers: string[], rows: (string | number | Cell)[][], extra: TableExtra = {}): LinkTable {
  return columnTableOf(record(headers, rows, extra));
}

/** The same table read again: another object with the same cells. */
export function reread(t: LinkTable): LinkTable {
  const rows = Array.from({ length: t.rowCount }, (_, r) => t.headers.map((_, c) => t.cell(r, c)));
  const { path, active, sheets, headers, header, fingerprint } = t;
  return columnTableOf({ path, active, sheets, headers, rows, header, fingerprint });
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
