// Joins an input table with one source table on key columns. Pure: no state beyond caches keyed by
// table identity (tables are never changed in place; a reread gives a new object). A result holds no
// copied rows: per row the input row and the source rows it uses, in typed arrays, and its cells are
// read from the two tables when asked for.
import type { Cell, JoinKind, LinkOptions, LinkRelation, LinkRow, LinkStatus, LinkTable } from "./types";
import { DecimalSum } from "./decimal";
import { findKey, inputSide, keyGroups, keySide, keyTextOf, type KeyGroups, type KeySide } from "./keys";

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

const STATUSES: readonly LinkStatus[] = ["已匹配", "人工确认", "未匹配", "空键", "重复键待处理", "仅来源"];
const MATCHED = 0;
const MANUAL = 1;
const UNMATCHED = 2;
const EMPTY_KEY = 3;
const HELD = 4;
const SOURCE_ONLY = 5;
const RELATIONS: readonly LinkRelation[] = ["一对一", "一对多", "多对一", "多对多", "—"];

function relationOf(h: number, b: number): number {
  if (h === 0) return 4;
  if (h === 1) return b === 1 ? 0 : 2;
  return b === 1 ? 1 : 3;
}

// The source rows of a row: a source row (>= 0), none (NO_PICK), or every row of a source key k
// (GROUP - k) while held back or when aggregated.
const NO_PICK = -1;
const GROUP = -2;

export const JOIN_NEEDS = "至少选择一个关联字段和一个补充字段";

/**
 * Where each field goes: the input column it fills (under "empty" and "overwrite", the first input
 * column of the same header), or -1 for a new column at the end.
 */
function fieldTargets(
  inputHeaders: readonly string[],
  sourceHeaders: readonly string[],
  options: LinkOptions,
): number[] {
  return options.fields.map((f) => (options.fieldMode === "append" ? -1 : inputHeaders.indexOf(sourceHeaders[f])));
}

/** The fields that add a column to the result, in field order. */
export function appendedFields(
  inputHeaders: readonly string[],
  sourceHeaders: readonly string[],
  options: LinkOptions,
): number[] {
  const target = fieldTargets(inputHeaders, sourceHeaders, options);
  return options.fields.filter((_, n) => target[n] < 0);
}

/** The value of a field over several chosen source rows: an exact sum of numbers, else distinct texts. */
function mergedField(source: LinkTable, rows: Int32Array, from: number, to: number, col: number): Cell {
  const cells: Cell[] = [];
  for (let i = from; i < to; i++) cells.push(source.cell(rows[i], col));
  if (cells.every((c) => c.kind === "number" || c.kind === "empty")) {
    const sum = new DecimalSum();
    for (let i = from; i < to; i++) {
      const x = source.number(rows[i], col);
      if (x === undefined) sum.addText(cells[i - from].value);
      else sum.addNumber(x);
    }
    return { value: sum.text(), kind: "number", formula: null };
  }
  const seen = new Set<string>();
  for (const c of cells) if (c.value !== "") seen.add(c.value);
  return textCell([...seen].join("、"));
}

const linkCache = new WeakMap<KeySide, Int32Array>();

/**
 * Per input key k, side by side: the source rows it links to (a source row, NO_PICK, or GROUP - k
 * for the source's rows of key k when there are several) and the number of input rows of the key.
 * The join reads both with one look into memory per row; kept for every later join of the two sides.
 */
function keyLinks(inp: KeySide, src: KeySide, groups: KeyGroups): Int32Array {
  let links = linkCache.get(inp);
  if (links) return links;
  const { start, rows } = groups;
  const known = Math.min(inp.count, src.count);
  links = new Int32Array(2 * inp.count);
  for (let k = 0; k < inp.count; k++) {
    const h = k < known ? start[k + 1] - start[k] : 0;
    links[2 * k] = h === 0 ? NO_PICK : h === 1 ? rows[start[k]] : GROUP - k;
    links[2 * k + 1] = inp.sizes[k];
  }
  linkCache.set(inp, links);
  return links;
}

/** What the left pass writes per input row and per source row. */
interface Picks {
  readonly pick: Int32Array;
  readonly status: Uint8Array;
  readonly relation: Uint8Array;
  readonly used: Uint8Array;
}

/**
 * Each input row's source rows, status and relation, and the source rows used; gives the number of
 * rows held back. `merge(k)` is called once for each source key of several rows used aggregated.
 * A function of its own, small, so that the web view's engine compiles its loop soon.
 */
function pickRows(
  out: Picks,
  ids: Int32Array,
  links: Int32Array,
  groups: KeyGroups,
  keys: number,
  manual: ReadonlyMap<number, number>,
  decided: Map<number, number> | null,
  aggregateSource: boolean,
  merge: (k: number) => void,
): number {
  const { pick, status, relation, used } = out;
  const { start, rows } = groups;
  const sourceRows = used.length;
  const marked = new Uint8Array(keys);
  let pending = 0;
  for (let i = 0; i < ids.length; i++) {
    const key = ids[i];
    let p = NO_PICK;
    let b = 1;
    if (key >= 0) {
      p = links[2 * key];
      b = links[2 * key + 1];
    }
    // A group of source rows (p <= GROUP) counts as more than one.
    let h = p === NO_PICK ? 0 : p >= 0 ? 1 : 2;
    let isManual = false;
    if (h === 0) {
      b = 1;
      if (manual.size) {
        const m = manual.get(i);
        if (m !== undefined && m >= 0 && m < sourceRows) {
          p = m;
          h = 1;
          isManual = true;
          if (key >= 0) b = links[2 * key + 1];
        }
      }
    }
    relation[i] = relationOf(h, b);
    const sk = GROUP - p;
    let held = h > 1 && !aggregateSource;
    if (held && decided) {
      const d = decided.get(sk);
      if (d !== undefined) {
        held = false;
        p = d;
      }
    }
    if (p >= 0) used[p] = 1;
    else if (p !== NO_PICK && !marked[sk]) {
      marked[sk] = 1;
      for (let at = start[sk]; at < start[sk + 1]; at++) used[rows[at]] = 1;
      if (!held) merge(sk);
    }
    if (held) pending++;
    pick[i] = p;
    status[i] = held ? HELD : key < 0 ? EMPTY_KEY : p !== NO_PICK ? (isManual ? MANUAL : MATCHED) : UNMATCHED;
  }
  return pending;
}

/** The left join of one input and source under one set of options; every other join is taken from it. */
class LeftPass {
  readonly inputWidth: number;
  readonly headers: string[];
  pending = 0;
  /** Per input row: its source rows (see GROUP), its status and relation. */
  readonly pick: Int32Array;
  readonly status: Uint8Array;
  readonly relation: Uint8Array;
  /** Source rows some input row uses. */
  readonly used: Uint8Array;
  readonly fields: number[];
  /** Per input column: the fields that fill it, in field order (under "empty" and "overwrite"). */
  readonly fills: (number[] | undefined)[];
  /** Per appended column: its field. */
  readonly appended: number[];
  readonly overwrite: boolean;
  /** Per input column of a source-only row: the source column it shows (-1: an empty cell). */
  readonly fromSource: number[];
  /** Per source key used aggregated: the field values. */
  readonly merged = new Map<number, Cell[]>();
  readonly groups: KeyGroups;
  sourceOnly: Int32Array | null = null;
  readonly results = new Map<JoinKind, JoinResult>();

  constructor(
    readonly input: LinkTable,
    readonly source: LinkTable,
    options: LinkOptions,
    readonly id: string,
  ) {
    const { keys, fields, fieldMode, trim, ignoreCase, aggregateSource, decisions, manual } = options;
    this.fields = fields;
    const src: KeySide = keySide(
      source,
      keys.map((k) => k.right),
      trim,
      ignoreCase,
    );
    const inp = inputSide(
      input,
      keys.map((k) => k.left),
      trim,
      ignoreCase,
      src,
    );
    this.inp = inp;
    this.src = src;
    const groups = (this.groups = keyGroups(src));
    const { start, rows } = groups;
    const inputWidth = (this.inputWidth = input.headers.length);
    const sourceRows = source.rowCount;

    const target = fieldTargets(input.headers, source.headers, options);
    this.appended = [];
    this.fills = new Array(inputWidth);
    target.forEach((t, n) => {
      if (t < 0) this.appended.push(n);
      else (this.fills[t] ??= []).push(n);
    });
    this.overwrite = fieldMode === "overwrite";

    // The source row decided for each duplicated key, when it is one of that key's rows.
    let decided: Map<number, number> | null = null;
    for (const [text, row] of decisions) {
      const key = findKey(src, text);
      if (key < 0) continue;
      for (let at = start[key]; at < start[key + 1]; at++) {
        if (rows[at] === row) (decided ??= new Map()).set(key, row);
      }
    }

    const n = input.rowCount;
    this.pick = new Int32Array(n);
    this.status = new Uint8Array(n);
    this.relation = new Uint8Array(n);
    this.used = new Uint8Array(sourceRows);
    const links = keyLinks(inp, src, groups);
    const merge = (k: number) =>
      this.merged.set(
        k,
        fields.map((f) => mergedField(source, rows, start[k], start[k + 1], f)),
      );
    this.pending = pickRows(this, inp.ids, links, groups, src.count, manual, decided, aggregateSource, merge);

    const headers = (this.headers = input.headers.slice());
    for (const n of this.appended) {
      const f = fields[n];
      let name = source.headers[f] || `列${f + 1}`;
      if (input.headers.includes(name)) name = `${source.active}.${name}`;
      headers.push(name);
    }
    // A source-only row carries its own key in the key columns, ticked as a field or not, so that it
    // is listed with its key and a later node can join it.
    this.fromSource = input.headers.map((name) => {
      if (fieldMode === "append") return -1;
      const s = source.headers.indexOf(name);
      return s >= 0 && fields.includes(s) ? s : -1;
    });
    for (const pair of keys) if (pair.left >= 0 && pair.left < inputWidth) this.fromSource[pair.left] = pair.right;
  }

  readonly inp: KeySide;
  readonly src: KeySide;

  /** Whether the row's fields are filled: not held back, with a source row. */
  filled(i: number): boolean {
    return this.status[i] !== HELD && this.pick[i] !== NO_PICK;
  }

  field(i: number, n: number): Cell {
    const p = this.pick[i];
    return p >= 0 ? plainCell(this.source.cell(p, this.fields[n])) : this.merged.get(GROUP - p)![n];
  }
  /** The number of field `n` of row `i` when it is one source row's number cell, else undefined. */
  fieldNumber(i: number, n: number): number | undefined {
    const p = this.pick[i];
    return p >= 0 ? this.source.number(p, this.fields[n]) : undefined;
  }
  fieldValue(i: number, n: number): string {
    const p = this.pick[i];
    return p >= 0 ? this.source.value(p, this.fields[n]) : this.merged.get(GROUP - p)![n].value;
  }

  /** The rows of the source no input row uses, in source order. */
  unused(): Int32Array {
    if (this.sourceOnly) return this.sourceOnly;
    const out: number[] = [];
    for (let r = 0; r < this.used.length; r++) if (!this.used[r]) out.push(r);
    return (this.sourceOnly = Int32Array.from(out));
  }
}

/**
 * The result of one join: its rows (kept input rows in input order, then source-only rows in
 * source order), read by position. Shared with every later join of the same input, source and
 * options: never changed.
 */
export class JoinResult {
  readonly headers: string[];
  readonly pending: number;
  readonly size: number;
  private all: LinkRow[] | null = null;

  constructor(
    private readonly pass: LeftPass,
    /** Per position: an input row (>= 0) or a source-only row r (-1 - r); null: every input row. */
    private readonly order: Int32Array | null,
    pending: number,
  ) {
    this.headers = pass.headers;
    this.pending = pending;
    this.size = order ? order.length : pass.pick.length;
  }

  /** The input row of a position, or -1 - r for the source-only row of source row r. */
  private at(i: number): number {
    return this.order ? this.order[i] : i;
  }

  left(i: number): number | null {
    const r = this.at(i);
    return r >= 0 ? r : null;
  }

  right(i: number): number[] {
    const r = this.at(i);
    if (r < 0) return [-1 - r];
    const p = this.pass.pick[r];
    if (p >= 0) return [p];
    if (p === NO_PICK) return [];
    const { start, rows } = this.pass.groups;
    const k = GROUP - p;
    return Array.from(rows.subarray(start[k], start[k + 1]));
  }

  /** Whether the row uses no source row. */
  unmatched(i: number): boolean {
    const r = this.at(i);
    return r >= 0 && this.pass.pick[r] === NO_PICK;
  }

  status(i: number): LinkStatus {
    const r = this.at(i);
    return STATUSES[r >= 0 ? this.pass.status[r] : SOURCE_ONLY];
  }

  relation(i: number): LinkRelation {
    const r = this.at(i);
    return RELATIONS[r >= 0 ? this.pass.relation[r] : 4];
  }

  key(i: number): string {
    const r = this.at(i);
    return r >= 0 ? keyTextOf(this.pass.inp, r) : keyTextOf(this.pass.src, -1 - r);
  }

  cell(i: number, c: number): Cell {
    const pass = this.pass;
    const r = this.at(i);
    const w = pass.inputWidth;
    if (r < 0) {
      const s = -1 - r;
      if (c < w) return pass.fromSource[c] >= 0 ? plainCell(pass.source.cell(s, pass.fromSource[c])) : EMPTY;
      const n = pass.appended[c - w];
      return n === undefined ? EMPTY : plainCell(pass.source.cell(s, pass.fields[n]));
    }
    if (c < w) {
      let cell = plainCell(pass.input.cell(r, c));
      const fills = pass.fills[c];
      if (fills && pass.filled(r)) {
        for (const n of fills) if (pass.overwrite || cell.value === "") cell = pass.field(r, n);
      }
      return cell;
    }
    const n = pass.appended[c - w];
    return n === undefined || !pass.filled(r) ? EMPTY : pass.field(r, n);
  }

  value(i: number, c: number): string {
    const pass = this.pass;
    const r = this.at(i);
    const w = pass.inputWidth;
    if (r < 0) {
      const s = -1 - r;
      if (c < w) return pass.fromSource[c] >= 0 ? pass.source.value(s, pass.fromSource[c]) : "";
      const n = pass.appended[c - w];
      return n === undefined ? "" : pass.source.value(s, pass.fields[n]);
    }
    if (c < w) {
      let value = pass.input.value(r, c);
      const fills = pass.fills[c];
      if (fills && pass.filled(r)) {
        for (const n of fills) if (pass.overwrite || value === "") value = pass.fieldValue(r, n);
      }
      return value;
    }
    const n = pass.appended[c - w];
    return n === undefined || !pass.filled(r) ? "" : pass.fieldValue(r, n);
  }

  /** The number of a number cell written as the page writes numbers, else undefined. */
  number(i: number, c: number): number | undefined {
    const pass = this.pass;
    const r = this.at(i);
    const w = pass.inputWidth;
    if (r < 0) {
      const s = -1 - r;
      if (c < w) return pass.fromSource[c] >= 0 ? pass.source.number(s, pass.fromSource[c]) : undefined;
      const n = pass.appended[c - w];
      return n === undefined ? undefined : pass.source.number(s, pass.fields[n]);
    }
    if (c < w) {
      const fills = pass.fills[c];
      if (!fills || !pass.filled(r)) return pass.input.number(r, c);
      let value = pass.input.value(r, c);
      let from = -1;
      for (const n of fills) {
        if (pass.overwrite || value === "") {
          value = pass.fieldValue(r, n);
          from = n;
        }
      }
      return from < 0 ? pass.input.number(r, c) : pass.fieldNumber(r, from);
    }
    const n = pass.appended[c - w];
    return n === undefined || !pass.filled(r) ? undefined : pass.fieldNumber(r, n);
  }

  /** The cells of the row at a position, one per header. */
  cells(i: number): Cell[] {
    const out: Cell[] = new Array(this.headers.length);
    for (let c = 0; c < out.length; c++) out[c] = this.cell(i, c);
    return out;
  }

  /** The record of the row at a position, made when asked for. */
  row(i: number): LinkRow {
    return {
      cells: this.cells(i),
      left: this.left(i),
      right: this.right(i),
      key: this.key(i),
      status: this.status(i),
      relation: this.relation(i),
    };
  }

  /** Every row's record, made on first use; the screen reads the rows it shows by position instead. */
  get rows(): LinkRow[] {
    if (!this.all) {
      const all: LinkRow[] = new Array(this.size);
      for (let i = 0; i < this.size; i++) all[i] = this.row(i);
      this.all = all;
    }
    return this.all;
  }

  /** The input columns that a field may have filled in some row (none under "append"). */
  filledColumns(): number[] {
    const out: number[] = [];
    this.pass.fills.forEach((f, c) => {
      if (f) out.push(c);
    });
    return out;
  }

  /** The input table and the input of every row in order, when every row is an input row. */
  inputOrder(): { input: LinkTable; identity: boolean } {
    return { input: this.pass.input, identity: this.order === null };
  }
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

function positions(pass: LeftPass, keep: (r: number) => boolean, sourceOnly: Int32Array | null): Int32Array {
  const n = pass.pick.length;
  let count = 0;
  for (let r = 0; r < n; r++) if (keep(r)) count++;
  const extra = sourceOnly ? sourceOnly.length : 0;
  const out = new Int32Array(count + extra);
  let at = 0;
  for (let r = 0; r < n; r++) if (keep(r)) out[at++] = r;
  for (let k = 0; k < extra; k++) out[at++] = -1 - sourceOnly![k];
  return out;
}

export function joinTables(input: LinkTable, source: LinkTable, options: LinkOptions): JoinResult {
  const { keys, fields, join } = options;
  if (keys.length === 0 || fields.length === 0) throw new LinkError(JOIN_NEEDS);

  const id = passId(options);
  let pass = passCache.get(input);
  if (!pass || pass.source !== source || pass.id !== id) {
    pass = new LeftPass(input, source, options, id);
    passCache.set(input, pass);
  }
  let result = pass.results.get(join);
  if (result) return result;

  const p = pass.pick;
  const matched = (r: number) => p[r] !== NO_PICK;
  const unmatched = (r: number) => p[r] === NO_PICK;
  const none = () => false;
  let order: Int32Array | null = null;
  if (join === "inner") order = positions(pass, matched, null);
  else if (join === "anti") order = positions(pass, unmatched, null);
  else if (join === "full") order = positions(pass, () => true, pass.unused());
  else if (join === "sourceAnti") order = positions(pass, none, pass.unused());
  else if (join === "bothAnti") order = positions(pass, unmatched, pass.unused());
  const keepsPending = join === "left" || join === "inner" || join === "full";
  result = new JoinResult(pass, order, keepsPending ? pass.pending : 0);
  pass.results.set(join, result);
  return result;
}
