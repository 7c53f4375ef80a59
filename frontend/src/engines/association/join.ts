// Joins an input table with one source table on key columns. Pure: no state beyond caches keyed by
// table identity (tables are never changed in place; a reread gives a new object).
import type { Cell, JoinKind, JoinResult, LinkOptions, LinkRelation, LinkRow, LinkStatus, LinkTable } from "./types";
import { sumDecimals } from "./decimal";
import { KeyTable } from "./keyTable";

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

/**
 * Lookup texts of every row: for a one-column key the normalised value itself (its key text is that
 * value as a one-part JSON array, so equal values mean equal key texts), for a compound key the key
 * text; "" for an empty key.
 */
function rowLookups(table: LinkTable, cols: number[], trim: boolean, ignoreCase: boolean): string[] {
  const rows = table.rows;
  const out: string[] = new Array(rows.length);
  if (cols.length === 1) {
    const c = cols[0];
    for (let i = 0; i < rows.length; i++) {
      let v = rows[i][c]?.value ?? "";
      if (trim) v = v.trim();
      if (ignoreCase) v = v.toLowerCase();
      out[i] = v;
    }
    return out;
  }
  const parts: string[] = new Array(cols.length);
  for (let i = 0; i < rows.length; i++) {
    const row = rows[i];
    for (let p = 0; p < cols.length; p++) parts[p] = row[cols[p]]?.value ?? "";
    out[i] = keyText(parts, trim, ignoreCase);
  }
  return out;
}

/** The rows of each non-empty key of one table, with what is derived from it. */
interface KeyIndex {
  /** Lookup text per row (see rowLookups). */
  lookups: string[];
  single: boolean;
  /** Made when the index first serves as a source or its key counts are needed. */
  table: KeyTable | null;
  /** Key texts per row, made when first asked for. */
  keys: string[] | null;
  /** One-row lists, made once per row and shared by every result row that uses that row alone. */
  singles: (number[] | undefined)[] | null;
  /** Row lists of keys found several times, by their first row. */
  lists: Map<number, number[]>;
  /** Matches of this index's rows as the input of a join, per source index. */
  matches: WeakMap<KeyIndex, Matches>;
}

/** Where each input row's key is found in one source index. */
interface Matches {
  /** First source row of each input row's key, -1 for none (or an empty key). */
  first: Int32Array;
  /** Per source row heading a key: the input rows with that key. */
  inputs: Int32Array;
}

const NONE: number[] = Object.freeze([]) as unknown as number[];

// Texts that JSON writes as they are: a one-part key text is then the text between '["' and '"]'.
const NEEDS_ESCAPE = /["\\\u0000-\u001f\ud800-\udfff]/;

function keyTexts(index: KeyIndex): string[] {
  if (index.keys) return index.keys;
  if (!index.single) return (index.keys = index.lookups);
  const lookups = index.lookups;
  const keys: string[] = new Array(lookups.length);
  for (let i = 0; i < lookups.length; i++) {
    const v = lookups[i];
    keys[i] = v === "" ? "" : NEEDS_ESCAPE.test(v) ? JSON.stringify([v]) : `["${v}"]`;
  }
  return (index.keys = keys);
}

function keyTable(index: KeyIndex): KeyTable {
  return (index.table ??= new KeyTable(index.lookups));
}

// Not frozen: freezing makes these lists several times slower to make in the web view's engine, and
// they are never changed (see LinkRow.right).
function single(index: KeyIndex, row: number): number[] {
  let singles = index.singles;
  if (!singles) {
    // Filled up front so the list stays a dense array however its rows are first asked for.
    singles = index.singles = [];
    for (let i = 0; i < index.lookups.length; i++) singles.push(undefined);
  }
  return (singles[row] ??= [row]);
}

/** The source rows of the key headed by `head`: a shared one-row list or the key's own list. */
function rowsOfKey(index: KeyIndex, head: number): number[] {
  const table = keyTable(index);
  if (table.size[head] === 1) return single(index, head);
  let rows = index.lists.get(head);
  if (!rows) {
    rows = table.rowsOf(head);
    index.lists.set(head, rows);
  }
  return rows;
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
    index = {
      lookups: rowLookups(table, cols, trim, ignoreCase),
      single: cols.length === 1,
      table: null,
      keys: null,
      singles: null,
      lists: new Map(),
      matches: new WeakMap(),
    };
    perTable.set(id, index);
  }
  return index;
}

/** Looks every input key up once per pair of indexes; options other than the keys reuse it. */
function matchesOf(inp: KeyIndex, src: KeyIndex, sourceRows: number): Matches {
  let m = inp.matches.get(src);
  if (m) return m;
  const lookups = inp.lookups;
  const table = keyTable(src);
  const first = new Int32Array(lookups.length);
  const inputs = new Int32Array(sourceRows);
  for (let i = 0; i < lookups.length; i++) {
    const head = table.find(lookups[i]);
    first[i] = head;
    if (head >= 0) inputs[head]++;
  }
  m = { first, inputs };
  inp.matches.set(src, m);
  return m;
}

// Each source column's cells with formula null, read once in row order: a join then takes one cell
// per field from an array instead of walking to the row first.
const columnCache = new WeakMap<LinkTable, Cell[][]>();

function plainColumn(table: LinkTable, col: number): Cell[] {
  let columns = columnCache.get(table);
  if (!columns) {
    columns = [];
    columnCache.set(table, columns);
  }
  let cells = columns[col];
  if (!cells) {
    cells = new Array(table.rows.length);
    for (let r = 0; r < table.rows.length; r++) cells[r] = plainCell(table.rows[r][col]);
    columns[col] = cells;
  }
  return cells;
}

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

/**
 * Where each field goes: the input column it fills (under "empty" and "overwrite", the first input
 * column of the same header), or -1 for a new column at the end.
 */
function fieldTargets(inputHeaders: readonly string[], sourceHeaders: readonly string[], options: LinkOptions): number[] {
  return options.fields.map((f) => (options.fieldMode === "append" ? -1 : inputHeaders.indexOf(sourceHeaders[f])));
}

/** The fields that add a column to the result, in field order. */
export function appendedFields(inputHeaders: readonly string[], sourceHeaders: readonly string[], options: LinkOptions): number[] {
  const target = fieldTargets(inputHeaders, sourceHeaders, options);
  return options.fields.filter((_, n) => target[n] < 0);
}

/** The left join of one input and source under one set of options; every other join is taken from it. */
interface LeftPass {
  source: LinkTable;
  id: string;
  rows: LinkRow[];
  headers: string[];
  pending: number;
  /** Source rows some input row uses. */
  used: Uint8Array;
  /** Input columns filled from a same-named chosen source field (-1 for none), for source-only rows. */
  fromSource: number[];
  keys: LinkOptions["keys"];
  appended: number[];
  src: KeyIndex;
  sourceOnly: LinkRow[] | null;
  results: Map<JoinKind, JoinResult>;
}

// The last left pass per input table: a change of the join kind, or the review of a filtered join,
// only filters or extends it.
const passCache = new WeakMap<LinkTable, LeftPass>();

function passId(o: LinkOptions): string {
  let id = `${o.fieldMode}|${o.keys.map((k) => `${k.left}:${k.right}`).join(",")}|${o.fields.join(",")}|${o.trim ? 1 : 0}${o.ignoreCase ? 1 : 0}${o.aggregateSource ? 1 : 0}|`;
  for (const [k, v] of o.decisions) id += `${JSON.stringify(k)}:${v},`;
  id += "|";
  for (const [k, v] of o.manual) id += `${k}:${v},`;
  return id;
}

function leftPass(input: LinkTable, source: LinkTable, options: LinkOptions, id: string): LeftPass {
  const { keys, fields, fieldMode, trim, ignoreCase, aggregateSource, decisions, manual } = options;
  const src = tableIndex(source, keys.map((k) => k.right), trim, ignoreCase);
  const inp = tableIndex(input, keys.map((k) => k.left), trim, ignoreCase);
  const { first, inputs } = matchesOf(inp, src, source.rows.length);
  const inputKeys = keyTexts(inp);
  // Input rows sharing a key, for rows confirmed by hand (their key is in no source row).
  const counts = manual.size ? keyTable(inp) : null;
  const inputWidth = input.headers.length;

  const target = fieldTargets(input.headers, source.headers, options);
  const appended = fields.filter((_, n) => target[n] < 0);
  const width = inputWidth + appended.length;
  const columns = fields.map((f) => plainColumn(source, f));
  const overwrite = fieldMode === "overwrite";

  const used = new Uint8Array(source.rows.length);
  const inputRows = input.rows;
  const out: LinkRow[] = new Array(inputRows.length);
  let pending = 0;

  for (let i = 0; i < inputRows.length; i++) {
    const k = inputKeys[i];
    const f = first[i];
    let linked: number[];
    let isManual = false;
    let b = 1;
    if (f >= 0) {
      linked = rowsOfKey(src, f);
      b = inputs[f];
    } else {
      const m = counts ? manual.get(i) : undefined;
      if (m !== undefined && m >= 0 && m < source.rows.length) {
        linked = single(src, m);
        isManual = true;
        if (k !== "") b = counts!.size[counts!.headOf[i]];
      } else linked = NONE;
    }
    const h = linked.length;

    let held = h > 1 && !aggregateSource;
    let chosen = linked;
    if (held && decisions.size) {
      const d = decisions.get(k);
      if (d !== undefined && linked.includes(d)) {
        held = false;
        chosen = single(src, d);
      }
    }
    for (let n = 0; n < chosen.length; n++) used[chosen[n]] = 1;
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

    const row = inputRows[i];
    const cells: Cell[] = new Array(width);
    for (let c = 0; c < inputWidth; c++) cells[c] = plainCell(row[c]);
    const filled = !held && chosen.length > 0;
    const one = chosen.length === 1 ? chosen[0] : -1;
    let at = inputWidth;
    for (let n = 0; n < fields.length; n++) {
      let value: Cell;
      if (!filled) value = EMPTY;
      else if (one >= 0) value = columns[n][one];
      else value = mergedField(source, chosen, fields[n]);
      const t = target[n];
      if (t < 0) cells[at++] = value;
      else if (filled && (overwrite || cells[t].value === "")) cells[t] = value;
    }
    out[i] = { cells, left: i, right: held ? linked : chosen, key: k, status, relation: relationOf(h, b) };
  }

  const headers = input.headers.slice();
  for (const f of appended) {
    let name = source.headers[f] || `列${f + 1}`;
    if (input.headers.includes(name)) name = `${source.active}.${name}`;
    headers.push(name);
  }
  const fromSource: number[] = input.headers.map((name) => {
    if (fieldMode === "append") return -1;
    const s = source.headers.indexOf(name);
    return s >= 0 && fields.includes(s) ? s : -1;
  });
  return { source, id, rows: out, headers, pending, used, fromSource, keys, appended, src, sourceOnly: null, results: new Map() };
}

/**
 * Rows of the source no input row uses, in source order. Their key columns hold their own key values
 * whatever the fields: a later node joins on them, and the unmatched list shows them.
 */
function sourceOnlyRows(pass: LeftPass, inputWidth: number): LinkRow[] {
  if (pass.sourceOnly) return pass.sourceOnly;
  const { source, used, fromSource, keys: pairs, appended, src } = pass;
  const width = inputWidth + appended.length;
  const keys = keyTexts(src);
  const columns = appended.map((f) => plainColumn(source, f));
  const out: LinkRow[] = [];
  for (let r = 0; r < source.rows.length; r++) {
    if (used[r]) continue;
    const row = source.rows[r];
    const cells: Cell[] = new Array(width);
    for (let c = 0; c < inputWidth; c++) cells[c] = fromSource[c] >= 0 ? plainCell(row[fromSource[c]]) : EMPTY;
    for (const pair of pairs) if (pair.left >= 0 && pair.left < inputWidth) cells[pair.left] = plainCell(row[pair.right]);
    for (let n = 0; n < appended.length; n++) cells[inputWidth + n] = columns[n][r];
    out.push({ cells, left: null, right: single(src, r), key: keys[r], status: "仅来源", relation: "—" });
  }
  return (pass.sourceOnly = out);
}

export function joinTables(input: LinkTable, source: LinkTable, options: LinkOptions): JoinResult {
  const { keys, fields, join } = options;
  if (keys.length === 0 || fields.length === 0) throw new LinkError(JOIN_NEEDS);

  const id = passId(options);
  let pass = passCache.get(input);
  if (!pass || pass.source !== source || pass.id !== id) {
    pass = leftPass(input, source, options, id);
    passCache.set(input, pass);
  }
  let result = pass.results.get(join);
  if (result) return result;

  const all = pass.rows;
  let rows: LinkRow[];
  if (join === "left") rows = all;
  else if (join === "inner") rows = all.filter((r) => r.right.length > 0);
  else if (join === "anti") rows = all.filter((r) => r.right.length === 0);
  else {
    const only = sourceOnlyRows(pass, input.headers.length);
    if (join === "full") rows = all.concat(only);
    else if (join === "sourceAnti") rows = only.slice();
    else rows = all.filter((r) => r.right.length === 0).concat(only);
  }
  const keepsPending = join === "left" || join === "inner" || join === "full";
  result = { rows, headers: pass.headers, pending: keepsPending ? pass.pending : 0 };
  pass.results.set(join, result);
  return result;
}
