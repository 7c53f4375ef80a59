// The keys of a table's rows as numbers: each key part normalised once per distinct text and
// numbered, a compound key's parts folded pair by pair into one number. Equal numbers mean equal key
// texts, so a join compares numbers, and the key text itself is written only for rows that show it.
import { ColumnTable, KIND_MASK, NUMBER_KIND, OWN_TEXT } from "../../bridge/tableColumns";
import { Interner, PairInterner } from "./keyTable";
import type { LinkTable } from "./types";

/** The keys of one table under one choice of key columns and normalisation. */
export interface KeySide {
  /** Key number of each row, -1 for an empty key. */
  ids: Int32Array;
  /** Number of distinct keys. */
  count: number;
  /** Per key column: the part number of each row (-1 for an empty part) and the parts' texts. */
  parts: Int32Array[];
  interners: Interner[];
  /** The folds of a compound key: pair (key so far, next part) to the key so far. */
  folds: PairInterner[];
  /** A row of each key. */
  firstRow: Int32Array;
  /** Rows of each key. */
  sizes: Int32Array;
}

function normaliser(trim: boolean, ignoreCase: boolean): (v: string) => string {
  if (trim && ignoreCase) return (v) => v.trim().toLowerCase();
  if (trim) return (v) => v.trim();
  if (ignoreCase) return (v) => v.toLowerCase();
  return (v) => v;
}

/** The part number of every row in one column; a table in columns normalises each distinct text once. */
function columnParts(table: LinkTable, col: number, interner: Interner, norm: (v: string) => string): Int32Array {
  const n = table.rowCount;
  const out = new Int32Array(n);
  const part = (v: string): number => {
    const t = norm(v);
    return t === "" ? -1 : interner.id(t);
  };
  const column = table instanceof ColumnTable ? table.columns[col] : undefined;
  if (!column) {
    for (let r = 0; r < n; r++) out[r] = part(table.value(r, col));
    return out;
  }
  const { kinds, texts, numbers } = column;
  const byText = new Int32Array(texts ? (table as ColumnTable).texts.length : 0).fill(-2);
  const all = (table as ColumnTable).texts;
  let lastNumber = NaN;
  let lastPart = -1;
  const emptyPart = part("");
  for (let r = 0; r < n; r++) {
    const code = kinds[r];
    const kind = code & KIND_MASK;
    if (kind > NUMBER_KIND || code & OWN_TEXT) {
      const t = texts![r];
      let p = byText[t];
      if (p === -2) p = byText[t] = part(all[t]);
      out[r] = p;
    } else if (kind === NUMBER_KIND) {
      const x = numbers![r];
      if (!Object.is(x, lastNumber)) {
        lastNumber = x;
        lastPart = part(String(x));
      }
      out[r] = lastPart;
    } else out[r] = emptyPart;
  }
  return out;
}

function sideOf(table: LinkTable, cols: readonly number[], trim: boolean, ignoreCase: boolean): KeySide {
  const norm = normaliser(trim, ignoreCase);
  const interners = cols.map(() => new Interner());
  const parts = cols.map((col, k) => columnParts(table, col, interners[k], norm));
  const n = table.rowCount;
  let ids: Int32Array;
  let count: number;
  const folds: PairInterner[] = [];
  if (cols.length === 1) {
    ids = parts[0];
    count = interners[0].size;
  } else {
    ids = parts[0].slice();
    for (let k = 1; k < cols.length; k++) {
      const fold = new PairInterner();
      folds.push(fold);
      const next = parts[k];
      for (let r = 0; r < n; r++) {
        const a = ids[r];
        const b = next[r];
        ids[r] = a < 0 || b < 0 ? -1 : fold.id(a, b);
      }
    }
    count = folds[folds.length - 1].size;
  }
  const firstRow = new Int32Array(count).fill(-1);
  const sizes = new Int32Array(count);
  for (let r = 0; r < n; r++) {
    const id = ids[r];
    if (id < 0) continue;
    if (sizes[id]++ === 0) firstRow[id] = r;
  }
  return { ids, count, parts, interners, folds, firstRow, sizes };
}

// One side per table and key columns with their normalisation, so the review join, a decision or a
// field change reuses what the last run built.
const sides = new WeakMap<LinkTable, Map<string, KeySide>>();

export function keySide(table: LinkTable, cols: readonly number[], trim: boolean, ignoreCase: boolean): KeySide {
  let perTable = sides.get(table);
  if (!perTable) sides.set(table, (perTable = new Map()));
  const id = `${cols.join(",")}|${trim ? 1 : 0}|${ignoreCase ? 1 : 0}`;
  let side = perTable.get(id);
  if (!side) perTable.set(id, (side = sideOf(table, cols, trim, ignoreCase)));
  return side;
}

// Texts that JSON writes as they are: a one-part key text is then the text between '["' and '"]'.
const NEEDS_ESCAPE = /["\\\u0000-\u001f\ud800-\udfff]/;

/** The key text of a row: the compact JSON array of its normalised parts, "" for an empty key. */
export function keyTextOf(side: KeySide, row: number): string {
  if (side.ids[row] < 0) return "";
  if (side.parts.length === 1) {
    const v = side.interners[0].texts[side.parts[0][row]];
    return NEEDS_ESCAPE.test(v) ? JSON.stringify([v]) : `["${v}"]`;
  }
  return JSON.stringify(side.parts.map((p, k) => side.interners[k].texts[p[row]]));
}

/** The key of `source` whose key text is `text`, or -1 (a text that is no key text has none). */
export function findKey(source: KeySide, text: string): number {
  let parts: unknown;
  try {
    parts = JSON.parse(text);
  } catch {
    return -1;
  }
  if (!Array.isArray(parts) || parts.length !== source.parts.length) return -1;
  let id = -1;
  for (let k = 0; k < parts.length; k++) {
    const v = parts[k];
    if (typeof v !== "string" || v === "") return -1;
    const p = source.interners[k].find(v);
    if (p < 0) return -1;
    id = k === 0 ? p : source.folds[k - 1].find(id, p);
    if (id < 0) return -1;
  }
  return id;
}

/** The source rows of each key, in row order: rows[start[k]] up to rows[start[k + 1]]. */
export interface KeyGroups {
  start: Int32Array;
  rows: Int32Array;
}

const groupCache = new WeakMap<KeySide, KeyGroups>();

export function keyGroups(side: KeySide): KeyGroups {
  let groups = groupCache.get(side);
  if (groups) return groups;
  const { ids, count, sizes } = side;
  const start = new Int32Array(count + 1);
  for (let k = 0; k < count; k++) start[k + 1] = start[k] + sizes[k];
  const at = start.slice(0, count);
  const rows = new Int32Array(start[count]);
  for (let r = 0; r < ids.length; r++) {
    const id = ids[r];
    if (id >= 0) rows[at[id]++] = r;
  }
  groupCache.set(side, (groups = { start, rows }));
  return groups;
}

// Where each input key is among the source keys, per pair of sides; options other than the keys reuse it.
const matchCache = new WeakMap<KeySide, WeakMap<KeySide, Int32Array>>();

/** The source key of each input key, -1 for none. */
export function sourceKeys(input: KeySide, source: KeySide): Int32Array {
  let perInput = matchCache.get(input);
  if (!perInput) matchCache.set(input, (perInput = new WeakMap()));
  let map = perInput.get(source);
  if (map) return map;
  // Each input part's number among the source's parts of that column.
  const partMaps = input.interners.map((interner, k) => {
    const texts = interner.texts;
    const to = new Int32Array(texts.length);
    const other = source.interners[k];
    for (let p = 0; p < texts.length; p++) to[p] = other.find(texts[p]);
    return to;
  });
  map = new Int32Array(input.count);
  if (partMaps.length === 1) map.set(partMaps[0]);
  else {
    for (let key = 0; key < input.count; key++) {
      const row = input.firstRow[key];
      let id = partMaps[0][input.parts[0][row]];
      for (let k = 1; k < partMaps.length && id >= 0; k++) {
        const p = partMaps[k][input.parts[k][row]];
        id = p < 0 ? -1 : source.folds[k - 1].find(id, p);
      }
      map[key] = id;
    }
  }
  perInput.set(source, map);
  return map;
}
