// Joins an input table with one source table on key columns. Pure: no state beyond caches keyed by
// table identity (tables are never changed in place; a reread gives a new object).
import type { Cell, JoinResult, LinkOptions, LinkRelation, LinkRow, LinkStatus, LinkTable } from "./types";
import { sumDecimals } from "./decimal";

export class LinkError extends Error {}

export const textCell = (value: string): Cell => ({ value, kind: "text", formula: null });
export const emptyCell = (): Cell => ({ value: "", kind: "empty", formula: null });

const EMPTY: Cell = Object.freeze(emptyCell()) as Cell;

/** The cell with formula null; the very object when it already has none (cells are shared, never changed). */
export function plainCell(cell: Cell | undefined): Cell {
  if (!cell) return EMPTY;
  return cell.formula === null ? cell : { value: cell.value, kind: cell.kind, formula: null };
}

/**
 * Key text of one row's key parts: each part trimmed (the JavaScript white-space set) and lower-cased
 * as asked; the empty text when any part ends up empty, else the compact JSON array of the parts.
 */
export function keyText(parts: readonly string[], trim: boolean, ignoreCase: boolean): string {
  const normalised: string[] = new Array(parts.length);
  for (let p = 0; p < parts.length; p++) {
    let v = parts[p] ?? "";
    if (trim) v = v.trim();
    if (ignoreCase) v = v.toLowerCase();
    if (v === "") return "";
    normalised[p] = v;
  }
  return JSON.stringify(normalised);
}

function rowKeys(table: LinkTable, cols: number[], trim: boolean, ignoreCase: boolean): string[] {
  const rows = table.rows;
  const keys: string[] = new Array(rows.length);
  if (cols.length === 1) {
    const c = cols[0];
    for (let i = 0; i < rows.length; i++) {
      let v = rows[i][c]?.value ?? "";
      if (trim) v = v.trim();
      if (ignoreCase) v = v.toLowerCase();
      keys[i] = v === "" ? "" : JSON.stringify([v]);
    }
    return keys;
  }
  const parts: string[] = new Array(cols.length);
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    for (let p = 0; p < cols.length; p++) parts[p] = row[cols[p]]?.value ?? "";
    keys[i] = keyText(parts, trim, ignoreCase);
  }
  return keys;
}

/** Key texts of every row with the rows of each non-empty key (a lone row is kept as a number). */
interface KeyIndex {
  keys: string[];
  rows: Map<string, number | number[]>;
  /** One-row lists, made once per row and shared by every result row that uses that row alone. */
  singles: number[][];
}

const NONE: number[] = Object.freeze([]) as unknown as number[];

function single(index: KeyIndex, row: number): number[] {
  return (index.singles[row] ??= Object.freeze([row]) as unknown as number[]);
}

function buildIndex(keys: string[]): KeyIndex {
  const rows = new Map<string, number | number[]>();
  for (let i = 0; i < keys.length; i++) {
    const k = keys[i];
    if (k === "") continue;
    const have = rows.get(k);
    if (have === undefined) rows.set(k, i);
    else if (typeof have === "number") rows.set(k, [have, i]);
    else have.push(i);
  }
  return { keys, rows, singles: [] };
}

// One index per table and key columns with their normalisation, so the review join, a decision or a
// field change reuses what the last run built.
const indexCache = new WeakMap<LinkTable, Map<string, KeyIndex>>();

export function tableIndex(table: LinkTable, cols: number[], trim: boolean, ignoreCase: boolean): KeyIndex {
  let perTable = indexCache.get(table);
  if (!perTable) {
    perTable = new Map();
    indexCache.set(table, perTable);
  }
  const id = `${cols.join(",")}|${trim ? 1 : 0}|${ignoreCase ? 1 : 0}`;
  let index = perTable.get(id);
  if (!index) {
    index = buildIndex(rowKeys(table, cols, trim, ignoreCase));
    perTable.set(id, index);
  }
  return index;
}

const hitCount = (hit: number | number[] | undefined): number =>
  hit === undefined ? 0 : typeof hit === "number" ? 1 : hit.length;

function relationOf(h: number, b: number): LinkRelation {
  if (h === 0) return "—";
  if (h === 1) return b === 1 ? "一对一" : "多对一";
  return b === 1 ? "一对多" : "多对多";
}

/** The value of a field over several chosen source rows: an exact sum of numbers, else distinct texts. */
function mergedField(source: LinkTable, rows: number[], col: number): Cell {
  const cells = rows.map((r) => source.rows[r]?.[col] ?? EMPTY);
  if (cells.every((c) => c.kind === "number" || c.kind === "empty")) {
    return { value: sumDecimals(cells.map((c) => c.value)), kind: "number", formula: null };
  }
  const seen = new Set<string>();
  for (const c of cells) if (c.value !== "") seen.add(c.value);
  return textCell([...seen].join("、"));
}

export const JOIN_NEEDS = "至少选择一个关联字段和一个补充字段";

export function joinTables(input: LinkTable, source: LinkTable, options: LinkOptions): JoinResult {
  const { keys, fields, fieldMode, join, trim, ignoreCase, aggregateSource, decisions, manual } = options;
  if (keys.length === 0 || fields.length === 0) throw new LinkError(JOIN_NEEDS);

  const src = tableIndex(source, keys.map((k) => k.right), trim, ignoreCase);
  const inp = tableIndex(input, keys.map((k) => k.left), trim, ignoreCase);
  const inputWidth = input.headers.length;

  // Where each field goes: an input column it fills (empty/overwrite with a same-named input column)
  // or a new column at the end.
  const target: number[] = fields.map((f) => {
    if (fieldMode === "append") return -1;
    return input.headers.indexOf(source.headers[f]);
  });
  const appended = fields.filter((_, n) => target[n] < 0);
  const width = inputWidth + appended.length;

  const used = new Uint8Array(source.rows.length);
  const out: LinkRow[] = [];
  let pending = 0;
  const fieldValues: Cell[] = new Array(fields.length);

  for (let i = 0; i < input.rows.length; i++) {
    const k = inp.keys[i];
    const hit = k === "" ? undefined : src.rows.get(k);
    let linked: number[];
    let isManual = false;
    if (hit === undefined) {
      const m = manual.size ? manual.get(i) : undefined;
      if (m !== undefined && m >= 0 && m < source.rows.length) {
        linked = single(src, m);
        isManual = true;
      } else linked = NONE;
    } else linked = typeof hit === "number" ? single(src, hit) : hit;
    const h = linked.length;
    const b = k === "" ? 1 : hitCount(inp.rows.get(k)) || 1;

    let held = h > 1 && !aggregateSource;
    let chosen = linked;
    if (held && decisions.size) {
      const d = decisions.get(k);
      if (d !== undefined && linked.includes(d)) {
        held = false;
        chosen = single(src, d);
      }
    }
    for (const r of chosen) used[r] = 1;
    if (held) pending++;

    const status: LinkStatus = held
      ? "重复键待处理"
      : k === ""
        ? "空键"
        : chosen.length
          ? isManual
            ? "人工确认"
            : "已匹配"
          : "未匹配";

    if (join === "inner" && chosen.length === 0) continue;
    if (join === "anti" && chosen.length > 0) continue;

    const row = input.rows[i];
    const cells: Cell[] = new Array(width);
    for (let c = 0; c < inputWidth; c++) cells[c] = plainCell(row[c]);
    const filled = !held && chosen.length > 0;
    let at = inputWidth;
    for (let n = 0; n < fields.length; n++) {
      let value: Cell;
      if (!filled) value = EMPTY;
      else if (chosen.length === 1) value = plainCell(source.rows[chosen[0]][fields[n]]);
      else value = mergedField(source, chosen, fields[n]);
      fieldValues[n] = value;
      const t = target[n];
      if (t < 0) cells[at++] = value;
      else if (filled && (fieldMode === "overwrite" || cells[t].value === "")) cells[t] = value;
    }
    out.push({ cells, left: i, right: held ? linked : chosen, key: k, status, relation: relationOf(h, b) });
  }

  if (join === "full" || join === "sourceAnti" || join === "bothAnti") {
    // Input columns filled from a same-named source field, under empty/overwrite.
    const fromSource: number[] = input.headers.map((name) => {
      if (fieldMode === "append") return -1;
      const s = source.headers.indexOf(name);
      return s >= 0 && fields.includes(s) ? s : -1;
    });
    for (let r = 0; r < source.rows.length; r++) {
      if (used[r]) continue;
      const row = source.rows[r];
      const cells: Cell[] = new Array(width);
      for (let c = 0; c < inputWidth; c++) cells[c] = fromSource[c] >= 0 ? plainCell(row[fromSource[c]]) : EMPTY;
      for (let n = 0; n < appended.length; n++) cells[inputWidth + n] = plainCell(row[appended[n]]);
      out.push({ cells, left: null, right: single(src, r), key: src.keys[r], status: "仅来源", relation: "—" });
    }
  }

  let rows = out;
  if (join === "sourceAnti") rows = out.filter((r) => r.left === null);
  else if (join === "bothAnti") rows = out.filter((r) => r.left === null || r.right.length === 0);

  const headers = input.headers.slice();
  for (const f of appended) {
    let name = source.headers[f] || `列${f + 1}`;
    if (input.headers.includes(name)) name = `${source.active}.${name}`;
    headers.push(name);
  }
  const keepsPending = join === "left" || join === "inner" || join === "full";
  return { rows, headers, pending: keepsPending ? pending : 0 };
}
