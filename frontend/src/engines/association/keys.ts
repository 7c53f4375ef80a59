// The keys of a table's rows as numbers: each key part normalised once per distinct text and
// numbered, a compound key's parts folded pair by pair into one number. Equal numbers mean equal key
// texts, so a join compares numbers, and the key text itself is written only for rows that show it.
import { ColumnTable, KIND_MASK, NUMBER_KIND, OWN_TEXT, type TableColumn } from "../../bridge/tableColumns";
import { isTrimmedSpace } from "../../shared/trimmedSpace";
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
  interners: PartNumbers[];
  /** The folds of a compound key: pair (key so far, next part) to the key so far. */
  folds: PairInterner[];
  /** Rows of each key. */
  sizes: Int32Array;
}

/** The numbers of the distinct texts of one key column. */
export interface PartNumbers {
  readonly size: number;
  text(id: number): string;
  id(text: string): number;
  find(text: string): number;
  /** As Interner.idRuns. */
  idRuns(chars: string, froms: Int32Array, lengths: Int32Array): Int32Array;
}

/**
 * An input column's texts numbered as a source column numbers them, those the source lacks after
 * its own: the input's keys are then the source's keys, found in one search of each distinct text.
 */
class PairedNumbers implements PartNumbers {
  private readonly extra = new Interner();
  private readonly base: number;

  constructor(private readonly source: Interner) {
    this.base = source.size;
  }

  get size(): number {
    return this.base + this.extra.size;
  }

  text(id: number): string {
    return id < this.base ? this.source.text(id) : this.extra.text(id - this.base);
  }

  id(text: string): number {
    const f = this.source.find(text);
    return f >= 0 ? f : this.base + this.extra.id(text);
  }

  find(text: string): number {
    const f = this.source.find(text);
    if (f >= 0) return f;
    const e = this.extra.find(text);
    return e >= 0 ? this.base + e : -1;
  }

  idRuns(chars: string, froms: Int32Array, lengths: Int32Array): Int32Array {
    const out = this.source.findRuns(chars, froms, lengths);
    let missing = 0;
    for (let i = 0; i < out.length; i++) if (out[i] < 0) missing++;
    if (missing === 0) return out;
    const at = new Int32Array(missing);
    const mf = new Int32Array(missing);
    const ml = new Int32Array(missing);
    for (let i = 0, k = 0; i < out.length; i++) {
      if (out[i] >= 0) continue;
      at[k] = i;
      mf[k] = froms[i];
      ml[k++] = lengths[i];
    }
    const ids = this.extra.idRuns(chars, mf, ml);
    for (let k = 0; k < missing; k++) out[at[k]] = this.base + ids[k];
    return out;
  }
}

function normaliser(trim: boolean, ignoreCase: boolean): (v: string) => string {
  if (trim && ignoreCase) return (v) => v.trim().toLowerCase();
  if (trim) return (v) => v.trim();
  if (ignoreCase) return (v) => v.toLowerCase();
  return (v) => v;
}

/** Where the characters of `chars` from `from` up to `end` start once trimmed. */
function trimmedFrom(chars: string, from: number, end: number): number {
  while (from < end && isTrimmedSpace(chars.charCodeAt(from))) from++;
  return from;
}

/** Where the characters of `chars` from `from` up to `end` end once trimmed. */
function trimmedEnd(chars: string, from: number, end: number): number {
  while (end > from && isTrimmedSpace(chars.charCodeAt(end - 1))) end--;
  return end;
}

/** Texts made while a column is read (normalised, none empty), numbered at once as one string. */
class Made {
  private readonly texts: string[] = [];

  /** A number below -2 that stands for `text` until `resolve`. */
  add(text: string): number {
    return -3 - (this.texts.push(text) - 1);
  }

  /** The part numbers of the texts added, in the order added. */
  numbers(interner: PartNumbers): Int32Array {
    const { texts } = this;
    const froms = new Int32Array(texts.length);
    const lengths = new Int32Array(texts.length);
    for (let i = 0, at = 0; i < texts.length; i++) {
      froms[i] = at;
      at += lengths[i] = texts[i].length;
    }
    return interner.idRuns(texts.join(""), froms, lengths);
  }

  /** Every stand-in of `out` replaced by its part number. */
  resolve(out: Int32Array, interner: PartNumbers): void {
    if (this.texts.length === 0) return;
    const ids = this.numbers(interner);
    for (let i = 0; i < out.length; i++) if (out[i] < -2) out[i] = ids[-3 - out[i]];
  }
}

/** Where the distinct texts of a column are found: a text's place among the table's and its characters. */
interface Found {
  froms: Int32Array;
  lengths: Int32Array;
  place: Int32Array;
  count: number;
}

function foundRoom(room: number): Found {
  return { froms: new Int32Array(room), lengths: new Int32Array(room), place: new Int32Array(room), count: 0 };
}

// The loops below are functions of their own, small and of one shape, so that the web view's engine
// compiles them soon.

/** Each distinct text of the column's text cells once, trimmed as asked, as characters of `chars`. */
function trimmedTexts(
  kinds: Uint8Array,
  texts: Int32Array,
  byText: Int32Array,
  chars: string,
  starts: Int32Array,
  trim: boolean,
  out: Found,
): void {
  const { froms, lengths, place } = out;
  let kept = 0;
  for (let r = 0; r < kinds.length; r++) {
    const code = kinds[r];
    if ((code & KIND_MASK) <= NUMBER_KIND && !(code & OWN_TEXT)) continue;
    const t = texts[r];
    if (byText[t] !== 0) continue;
    byText[t] = 1; // an empty part stays 1
    let from = starts[t];
    let end = starts[t + 1];
    // Most texts have nothing to trim: the loops that trim are reached only for those that have.
    if (trim && from < end && (isTrimmedSpace(chars.charCodeAt(from)) || isTrimmedSpace(chars.charCodeAt(end - 1)))) {
      from = trimmedFrom(chars, from, end);
      end = trimmedEnd(chars, from, end);
    }
    if (from === end) continue;
    froms[kept] = from;
    lengths[kept] = end - from;
    place[kept++] = t;
  }
  out.count = kept;
}

/** Each distinct text of the column's text cells once, normalised, into `lowered`. */
function normalisedTexts(
  kinds: Uint8Array,
  texts: Int32Array,
  byText: Int32Array,
  all: readonly string[],
  norm: (v: string) => string,
  lowered: string[],
  out: Found,
): void {
  const { froms, lengths, place } = out;
  let kept = 0;
  let at = 0;
  for (let r = 0; r < kinds.length; r++) {
    const code = kinds[r];
    if ((code & KIND_MASK) <= NUMBER_KIND && !(code & OWN_TEXT)) continue;
    const t = texts[r];
    if (byText[t] !== 0) continue;
    byText[t] = 1;
    const v = norm(all[t]);
    if (v === "") continue;
    lowered.push(v);
    froms[kept] = at;
    lengths[kept] = v.length;
    at += v.length;
    place[kept++] = t;
  }
  out.count = kept;
}

/**
 * The part number of each distinct text of a column's text cells, plus 2, into `byText` (which
 * starts at 0: no text seen; an empty part is 1), all at once: found from the texts' characters
 * where the table keeps them, or, under ignoreCase, from their lower-case forms put one after another.
 */
function textParts(
  table: ColumnTable,
  kinds: Uint8Array,
  texts: Int32Array,
  byText: Int32Array,
  interner: PartNumbers,
  trim: boolean,
  ignoreCase: boolean,
): void {
  const { chars, starts } = table.textRun();
  const found = foundRoom(Math.min(table.rowCount, starts.length - 1));
  let run = chars;
  if (ignoreCase) {
    const lowered: string[] = [];
    normalisedTexts(kinds, texts, byText, table.texts, normaliser(trim, ignoreCase), lowered, found);
    run = lowered.join("");
  } else trimmedTexts(kinds, texts, byText, chars, starts, trim, found);
  const { froms, lengths, place, count } = found;
  const ids = interner.idRuns(run, froms.subarray(0, count), lengths.subarray(0, count));
  for (let i = 0; i < count; i++) byText[place[i]] = ids[i] + 2;
}

const NUMBER_CACHE = 4096;
const numberBits = new Float64Array(1);
const numberWords = new Int32Array(numberBits.buffer);

function numberSlot(x: number): number {
  numberBits[0] = x;
  const h = Math.imul(numberWords[0] ^ Math.imul(numberWords[1], 0x9e3779b1), 0x85ebca6b);
  return (h ^ (h >>> 15)) & (NUMBER_CACHE - 1);
}

/**
 * The part number of every row in one column. A table in columns gives each distinct text once, and
 * its parts are numbered all at once; the texts of numbers (and the cells of a table not in columns)
 * are written, normalised, one after another and numbered at once too.
 */
function columnParts(
  table: LinkTable,
  col: number,
  interner: PartNumbers,
  trim: boolean,
  ignoreCase: boolean,
): Int32Array {
  const n = table.rowCount;
  const out = new Int32Array(n);
  const norm = normaliser(trim, ignoreCase);
  const made = new Made();
  const part = (v: string): number => {
    const t = norm(v);
    return t === "" ? -1 : made.add(t);
  };
  const column = table instanceof ColumnTable ? table.columns[col] : undefined;
  if (!column) {
    for (let r = 0; r < n; r++) out[r] = part(table.value(r, col));
    made.resolve(out, interner);
    return out;
  }
  const { kinds, texts } = column;
  const byText = new Int32Array(texts ? (table as ColumnTable).texts.length : 0);
  if (texts) textParts(table as ColumnTable, kinds, texts, byText, interner, trim, ignoreCase);
  rowParts(column, byText, part, out);
  made.resolve(out, interner);
  return out;
}

/**
 * The part of each row of a column in columns into `out`: a text's from `byText` (its part plus 2),
 * a number's from `part` of the number's text, -1 for an empty cell.
 */
function rowParts(column: TableColumn, byText: Int32Array, part: (v: string) => number, out: Int32Array): void {
  const { kinds, texts, numbers } = column;
  // The parts of recent numbers, by a hash of the number: a column of a few distinct numbers writes
  // each as text a few times, not once per row.
  const seen = new Float64Array(NUMBER_CACHE).fill(NaN);
  const seenPart = new Int32Array(NUMBER_CACHE);
  for (let r = 0; r < out.length; r++) {
    const code = kinds[r];
    const kind = code & KIND_MASK;
    if (kind > NUMBER_KIND || code & OWN_TEXT) out[r] = byText[texts![r]] - 2;
    else if (kind === NUMBER_KIND) {
      const x = numbers![r];
      const slot = numberSlot(x);
      if (!Object.is(seen[slot], x)) {
        seen[slot] = x;
        seenPart[slot] = part(String(x));
      }
      out[r] = seenPart[slot];
    } else out[r] = -1;
  }
}

/**
 * The keys of a table. With `source`, the side of the source table on the same number of key
 * columns, each part is numbered as the source numbers that column's parts and each key as the
 * source numbers its keys, those the source lacks after its own: key k below `source.count` is then
 * the source's key k.
 */
function sideOf(
  table: LinkTable,
  cols: readonly number[],
  trim: boolean,
  ignoreCase: boolean,
  source: KeySide | null = null,
): KeySide {
  const interners: PartNumbers[] = cols.map((_, k) =>
    source ? new PairedNumbers(source.interners[k] as Interner) : new Interner(),
  );
  const parts = cols.map((col, k) => columnParts(table, col, interners[k], trim, ignoreCase));
  const n = table.rowCount;
  let ids: Int32Array;
  let count: number;
  const folds: PairInterner[] = [];
  if (cols.length === 1) {
    ids = parts[0];
    count = interners[0].size;
  } else {
    ids = parts[0].slice();
    // Keys so far below `known` are the source's; `base` is where those the source lacks start.
    let known = source ? source.interners[0].size : 0;
    for (let k = 1; k < cols.length; k++) {
      const fold = new PairInterner();
      folds.push(fold);
      const next = parts[k];
      const theirs = source ? source.folds[k - 1] : null;
      // There are at least as many distinct pairs as distinct parts on either side.
      if (!theirs)
        fold.idAll(ids, next, ids, Math.max(k === 1 ? interners[0].size : folds[k - 2].size, interners[k].size));
      else {
        const found = new Int32Array(n);
        theirs.findAll(ids, next, known, source!.interners[k].size, found);
        const base = theirs.size;
        for (let r = 0; r < n; r++) {
          const a = ids[r];
          const b = next[r];
          ids[r] = a < 0 || b < 0 ? -1 : found[r] >= 0 ? found[r] : base + fold.id(a, b);
        }
        known = base;
      }
    }
    count = known + folds[folds.length - 1].size;
  }
  return { ids, count, parts, interners, folds, sizes: keySizes(ids, count) };
}

/** The number of rows of each key. */
function keySizes(ids: Int32Array, count: number): Int32Array {
  const sizes = new Int32Array(count);
  for (let r = 0; r < ids.length; r++) {
    const id = ids[r];
    if (id >= 0) sizes[id]++;
  }
  return sizes;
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
// eslint-disable-next-line no-control-regex -- the control characters are what JSON escapes
const NEEDS_ESCAPE = /["\\\u0000-\u001f\ud800-\udfff]/;

/** The key text of a row: the compact JSON array of its normalised parts, "" for an empty key. */
export function keyTextOf(side: KeySide, row: number): string {
  if (side.ids[row] < 0) return "";
  if (side.parts.length === 1) {
    const v = side.interners[0].text(side.parts[0][row]);
    return NEEDS_ESCAPE.test(v) ? JSON.stringify([v]) : `["${v}"]`;
  }
  return JSON.stringify(side.parts.map((p, k) => side.interners[k].text(p[row])));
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

// The input's side numbered as the source's, per source side, input table, key columns and normalisation.
const pairedSides = new WeakMap<KeySide, WeakMap<LinkTable, Map<string, KeySide>>>();

/**
 * The keys of the input of a join, each part numbered as the source numbers it, so that each
 * distinct text is looked for once: input key k is the source's key k when k < source.count, and a
 * key the source lacks otherwise.
 */
export function inputSide(
  input: LinkTable,
  cols: readonly number[],
  trim: boolean,
  ignoreCase: boolean,
  source: KeySide,
): KeySide {
  let perSource = pairedSides.get(source);
  if (!perSource) pairedSides.set(source, (perSource = new WeakMap()));
  let perTable = perSource.get(input);
  if (!perTable) perSource.set(input, (perTable = new Map()));
  const id = `${cols.join(",")}|${trim ? 1 : 0}|${ignoreCase ? 1 : 0}`;
  let side = perTable.get(id);
  if (!side) perTable.set(id, (side = sideOf(input, cols, trim, ignoreCase, source)));
  return side;
}
