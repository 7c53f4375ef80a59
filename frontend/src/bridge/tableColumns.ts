// A table as the page holds it: its cells in columns. Per column one kind code per row, the numbers
// in a Float64Array and the texts as indices into one list of the table's distinct texts, so a table
// of millions of cells is a few typed arrays instead of an object per cell. The desktop host hands
// read_table's answer over in this form (`decodeTableParts`); a table given as rows of cells (another
// host, the in-memory example) is put into it by `columnTableOf`. Code that needs a cell asks `cell`.
import type { Cell, DataTable } from "./records";

/** The kind words of codes 0 to 5; codes from 6 on are the table's own further words. */
export const KIND_WORDS: readonly string[] = ["empty", "number", "text", "bool", "date", "error"];
export const KIND_MASK = 0x3f;
/** A number or empty cell whose value text is kept in `texts` (the page would not rebuild it). */
export const OWN_TEXT = 0x40;
/** The cell has a formula, in `formulas`. */
export const HAS_FORMULA = 0x80;
export const EMPTY_KIND = 0;
export const NUMBER_KIND = 1;
const MAX_KINDS = KIND_MASK + 1;

export interface TableColumn {
  /** Kind code of each row, with OWN_TEXT and HAS_FORMULA. */
  kinds: Uint8Array;
  /** Value of each number cell; null when the column has none. */
  numbers: Float64Array | null;
  /** Index into the table's texts of each cell's value text; null when no cell needs one. */
  texts: Int32Array | null;
  /** Index into the table's texts of each cell's formula; null when the column has none. */
  formulas: Int32Array | null;
}

export interface TableMeta {
  path: string;
  active: string;
  sheets: string[];
  headers: string[];
  header: number;
  fingerprint: string;
}

const EMPTY_CELL: Cell = Object.freeze({ value: "", kind: "empty", formula: null }) as Cell;

/** The characters of a table's texts in one text, and where each text starts in it. */
export interface TextRun {
  chars: string;
  starts: Int32Array;
}

// The meta fields are the table's own, set from `meta` by the constructor; the interface of the same
// name gives the class their types without declaring each field again.
// eslint-disable-next-line @typescript-eslint/no-empty-object-type, @typescript-eslint/no-unsafe-declaration-merging
export interface ColumnTable extends TableMeta {}

// eslint-disable-next-line @typescript-eslint/no-unsafe-declaration-merging
export class ColumnTable {
  constructor(
    meta: TableMeta,
    readonly rowCount: number,
    /** The table's texts, each referred to by index. */
    readonly texts: readonly string[],
    readonly columns: readonly TableColumn[],
    /** Kind words by code. */
    readonly kindWords: readonly string[] = KIND_WORDS,
    /** The texts one after another, as the host's answer carried them; made on first use when absent. */
    private run: TextRun | null = null,
  ) {
    const { path, active, sheets, headers, header, fingerprint } = meta;
    Object.assign(this, { path, active, sheets, headers, header, fingerprint });
  }

  /** The table's texts one after another: text i is `chars` from `starts[i]` up to `starts[i + 1]`. */
  textRun(): TextRun {
    if (this.run) return this.run;
    const starts = new Int32Array(this.texts.length + 1);
    for (let i = 0; i < this.texts.length; i++) starts[i + 1] = starts[i] + this.texts[i].length;
    return (this.run = { chars: this.texts.join(""), starts });
  }

  /** The value text of a cell: "" outside the table. */
  value(row: number, col: number): string {
    const column = this.columns[col];
    if (!column || row < 0 || row >= this.rowCount) return "";
    const code = column.kinds[row];
    const kind = code & KIND_MASK;
    if (kind > NUMBER_KIND || code & OWN_TEXT) return this.texts[column.texts![row]];
    return kind === NUMBER_KIND ? String(column.numbers![row]) : "";
  }

  /** The cell at a position, a fresh record; an empty cell outside the table. */
  cell(row: number, col: number): Cell {
    const column = this.columns[col];
    if (!column || row < 0 || row >= this.rowCount) return EMPTY_CELL;
    const code = column.kinds[row];
    const formula = code & HAS_FORMULA ? this.texts[column.formulas![row]] : null;
    return { value: this.value(row, col), kind: this.kindWords[code & KIND_MASK], formula };
  }

  /** The number of a number cell whose text is the number as the page writes it, else undefined. */
  number(row: number, col: number): number | undefined {
    const column = this.columns[col];
    if (!column || row < 0 || row >= this.rowCount) return undefined;
    const code = column.kinds[row];
    return (code & (KIND_MASK | OWN_TEXT)) === NUMBER_KIND ? column.numbers![row] : undefined;
  }

  /** The table as rows of cells, the command's JSON form (`JSON.stringify` writes it). */
  toJSON(): DataTable {
    const rows: Cell[][] = [];
    for (let r = 0; r < this.rowCount; r++) rows.push(this.headers.map((_, c) => this.cell(r, c)));
    const { path, active, sheets, headers, header, fingerprint } = this;
    return { path, active, sheets, headers, rows, header, fingerprint };
  }
}

/** Fills the columns of a table cell by cell; equal texts share one index. */
export class ColumnBuilder {
  private readonly texts: string[] = [];
  private readonly textIndex = new Map<string, number>();
  private readonly kindWords = [...KIND_WORDS];
  private readonly columns: TableColumn[];

  constructor(
    readonly width: number,
    readonly rowCount: number,
  ) {
    this.columns = Array.from({ length: width }, () => ({
      kinds: new Uint8Array(rowCount),
      numbers: null,
      texts: null,
      formulas: null,
    }));
  }

  text(value: string): number {
    let index = this.textIndex.get(value);
    if (index === undefined) {
      index = this.texts.length;
      this.texts.push(value);
      this.textIndex.set(value, index);
    }
    return index;
  }

  kindCode(kind: string): number {
    let code = this.kindWords.indexOf(kind);
    if (code < 0) {
      if (this.kindWords.length >= MAX_KINDS) throw new Error(`表格的单元格类型超过${MAX_KINDS}种`);
      code = this.kindWords.push(kind) - 1;
    }
    return code;
  }

  set(row: number, col: number, cell: Cell): void {
    const column = this.columns[col];
    const kind = this.kindCode(cell.kind);
    let code = kind;
    if (kind === NUMBER_KIND) {
      const x = Number(cell.value);
      (column.numbers ??= new Float64Array(this.rowCount))[row] = x;
      if (String(x) !== cell.value) code |= OWN_TEXT;
    } else if (kind === EMPTY_KIND && cell.value !== "") code |= OWN_TEXT;
    if (kind > NUMBER_KIND || code & OWN_TEXT)
      (column.texts ??= new Int32Array(this.rowCount))[row] = this.text(cell.value);
    if (cell.formula !== null && cell.formula !== undefined) {
      code |= HAS_FORMULA;
      (column.formulas ??= new Int32Array(this.rowCount))[row] = this.text(cell.formula);
    }
    column.kinds[row] = code;
  }

  finish(meta: TableMeta): ColumnTable {
    return new ColumnTable(meta, this.rowCount, this.texts, this.columns, this.kindWords);
  }
}

/** A table given as rows of cells in columns: one column per header, missing cells empty. */
export function columnTableOf(record: DataTable): ColumnTable {
  const { rows, headers } = record;
  const builder = new ColumnBuilder(headers.length, rows.length);
  for (let r = 0; r < rows.length; r++) {
    const row = rows[r];
    for (let c = 0; c < headers.length; c++) {
      const cell = row[c];
      if (cell && (cell.kind !== "empty" || cell.value !== "" || cell.formula != null)) builder.set(r, c, cell);
    }
  }
  const { path, active, sheets, header, fingerprint } = record;
  return builder.finish({ path, active, sheets, headers, header, fingerprint });
}

// ---- the host's columnar answer -------------------------------------------------------------------
//
// Four texts: the head (JSON of the table's path, sheets, headers, header row, fingerprint, row count
// and further kind words), the entries (every distinct cell once, in the order the columns first use
// them), the cells (per column, one token per cell or run of cells) and the characters of the texts.
// A count is written in base 32, most significant digit first: every digit but the last as 0x40 +
// digit, the last as 0x20 + digit. Entries:
//   e          empty
//   i n / j n  the number n / -n (an integer below 2^53)
//   d m s / f m s   the number m / 10^s / -(m / 10^s) (m below 10^15, s at most 22)
//   s k n      a value text of n UTF-16 units with kind code k (a number or empty cell's own text)
// each followed by "F n" when the cell has a formula of n units. Cells of a column, as many as rows:
//   n          a cell of the next entry, which becomes the column's next own entry
//   o g        a cell of entry g, which becomes the column's next own entry
//   k          (a count) a cell of the column's own entry k
//   r n        the last cell again, n more times

export interface TableHead extends TableMeta {
  rows: number;
  kinds: string[];
}

const POW10 = Array.from({ length: 23 }, (_, s) => 10 ** s);

/** The table of the host's columnar answer; throws on an answer that is not one. */
export function decodeTableParts(parts: readonly string[]): ColumnTable {
  if (parts.length !== 4 || parts.some((p) => typeof p !== "string")) throw new Error("columnar answer");
  const [headText, entries, cells, chars] = parts;
  const head = JSON.parse(headText) as TableHead;
  const n = head.rows;
  const width = head.headers.length;
  const kindWords = [...KIND_WORDS, ...head.kinds];
  const bad = (): never => {
    throw new Error("columnar answer");
  };

  // Entries, read as the cells first use them.
  let e = 0;
  let c = 0;
  let pc = 0;
  const texts: string[] = [];
  const starts: number[] = [0];
  const entryCode: number[] = [];
  const entryNumber: number[] = [];
  const entryText: number[] = [];
  const entryFormula: number[] = [];
  const count = (tape: string, at: number): number => {
    let v = 0;
    let ch = tape.charCodeAt(at);
    while (ch >= 0x40 && ch < 0x60) {
      v = v * 32 + (ch - 0x40);
      ch = tape.charCodeAt(++at);
    }
    if (!(ch >= 0x20 && ch < 0x40)) bad();
    pos = at + 1;
    return v * 32 + (ch - 0x20);
  };
  let pos = 0;
  const text = (units: number): number => {
    if (pc + units > chars.length) bad();
    texts.push(chars.substring(pc, (pc += units)));
    starts.push(pc);
    return texts.length - 1;
  };
  const readEntry = (): number => {
    const tag = entries.charCodeAt(e);
    let code = NUMBER_KIND;
    let x = 0;
    let t = -1;
    switch (tag) {
      case 0x65: // e
        code = EMPTY_KIND;
        e++;
        break;
      case 0x69: // i
      case 0x6a: // j
        x = count(entries, e + 1);
        if (tag === 0x6a) x = -x;
        e = pos;
        break;
      case 0x64: // d
      case 0x66: {
        // f
        const m = count(entries, e + 1);
        const s = count(entries, pos);
        if (s >= POW10.length) bad();
        x = m / POW10[s];
        if (tag === 0x66) x = -x;
        e = pos;
        break;
      }
      case 0x73: {
        // s
        code = count(entries, e + 1);
        if (code >= kindWords.length) bad();
        const units = count(entries, pos);
        e = pos;
        t = text(units);
        if (code === NUMBER_KIND) x = Number(texts[t]);
        if (code <= NUMBER_KIND) code |= OWN_TEXT;
        break;
      }
      default:
        bad();
    }
    let f = -1;
    if (entries.charCodeAt(e) === 0x46) {
      // F
      const units = count(entries, e + 1);
      e = pos;
      f = text(units);
      code |= HAS_FORMULA;
    }
    entryCode.push(code);
    entryNumber.push(x);
    entryText.push(t);
    entryFormula.push(f);
    return entryCode.length - 1;
  };

  const columns: TableColumn[] = [];
  for (let col = 0; col < width; col++) {
    const kinds = new Uint8Array(n);
    let numbers: Float64Array | null = null;
    let textIndex: Int32Array | null = null;
    let formulas: Int32Array | null = null;
    const own: number[] = [];
    let last = -1;
    for (let row = 0; row < n;) {
      const ch = cells.charCodeAt(c);
      let entry: number;
      let times = 1;
      if (ch === 0x6e) {
        // n
        entry = readEntry();
        own.push(entry);
        c++;
      } else if (ch === 0x6f) {
        // o
        entry = count(cells, c + 1);
        if (entry >= entryCode.length) bad();
        own.push(entry);
        c = pos;
      } else if (ch === 0x72) {
        // r
        times = count(cells, c + 1);
        c = pos;
        entry = last;
        if (entry < 0 || times < 1 || row + times > n) bad();
      } else {
        const k = count(cells, c);
        c = pos;
        if (k >= own.length) bad();
        entry = own[k];
      }
      last = entry;
      const code = entryCode[entry];
      const end = row + times;
      if (times === 1) kinds[row] = code;
      else kinds.fill(code, row, end);
      if ((code & KIND_MASK) === NUMBER_KIND) {
        numbers ??= new Float64Array(n);
        if (times === 1) numbers[row] = entryNumber[entry];
        else numbers.fill(entryNumber[entry], row, end);
      }
      if (entryText[entry] >= 0) {
        textIndex ??= new Int32Array(n);
        if (times === 1) textIndex[row] = entryText[entry];
        else textIndex.fill(entryText[entry], row, end);
      }
      if (code & HAS_FORMULA) {
        formulas ??= new Int32Array(n);
        formulas.fill(entryFormula[entry], row, end);
      }
      row = end;
    }
    columns.push({ kinds, numbers, texts: textIndex, formulas });
  }
  if (c !== cells.length || e !== entries.length || pc !== chars.length) bad();
  const { path, active, sheets, headers, header, fingerprint } = head;
  const run = { chars, starts: Int32Array.from(starts) };
  return new ColumnTable({ path, active, sheets, headers, header, fingerprint }, n, texts, columns, kindWords, run);
}
