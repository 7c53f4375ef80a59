// Pure pieces of the sheet grid: column geometry, the page-load decision, merged-range lookup and
// blocks, selection tests, paste parsing, copy text and the scaled vertical scroll range.
// Nothing here touches Vue or the bridge, so each piece is tested on its own.
import type { Cell, MergedCell, ViewRow } from "../../../bridge/records";
import { columnLabel } from "../../../shared/columnLabel";
import { groupedNumber } from "../../../shared/formatting";
import { shownText } from "../../../shared/shownText";

export const GUTTER = 38;
export const DEFAULT_WIDTH = 132;
export const MIN_WIDTH = 48;
export const MAX_WIDTH = 900;
export const MAX_PAGE_ROWS = 200;
export const MAX_WINDOW_COLUMNS = 80;
/** Rows kept loaded above and below the view before a new page is fetched. */
export const ROW_MARGIN = 8;
/** The largest selection copied at once. */
export const COPY_MAX_ROWS = 200;
export const COPY_MAX_COLUMNS = 80;
export const COPY_LIMIT_MESSAGE = "单次复制最多200行×80列，请缩小选区";
/** The largest block Delete sends as one edit; beyond it the page would build millions of cells. */
export const DELETE_MAX_CELLS = 100_000;
export const DELETE_LIMIT_MESSAGE = "单次删除最多100000个单元格，请缩小选区";
export const FORMULA_EDIT_MESSAGE = "公式单元格仅可查看，当前版本不提供公式编辑";
export const BUSY_COPY_MESSAGE = "请等待当前任务完成后再复制";
/**
 * The tallest scroll canvas the grid lays out. Beyond about 2^24 px the web view's float positions
 * lose whole pixels, so taller lists map their scroll position onto this range instead.
 */
export const MAX_CANVAS_HEIGHT = 8_000_000;

export const EMPTY_CELL: Readonly<Cell> = Object.freeze({ value: "", kind: "empty", formula: null });
export const emptyCell = (): Cell => ({ value: "", kind: "empty", formula: null });

export const clampWidth = (width: number): number => Math.max(MIN_WIDTH, Math.min(MAX_WIDTH, width));

/** Entry 0 is 0, entry c + 1 is entry c plus the width of column c. */
export function prefixOffsets(widths: readonly number[]): number[] {
  const offsets = new Array<number>(widths.length + 1);
  offsets[0] = 0;
  for (let c = 0; c < widths.length; c++) offsets[c + 1] = offsets[c] + widths[c];
  return offsets;
}

/** Index of the last offset at or left of `x` (0 when none), by bisection. */
export function lastOffsetAtOrBefore(offsets: readonly number[], x: number): number {
  let low = 0;
  let high = offsets.length - 1;
  if (high < 0) return 0;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid] <= x) low = mid;
    else high = mid - 1;
  }
  return low;
}

/** First column of the loaded window: one before the first visible column. */
export function visibleColumnStart(offsets: readonly number[], scrollLeft: number): number {
  return Math.max(0, lastOffsetAtOrBefore(offsets, scrollLeft) - 1);
}

/**
 * The columns in view: the first one at least partly right of the scroll offset and the last one
 * starting left of the viewport's right edge (the row-number gutter takes the first `GUTTER` px).
 * `last` is below `first` when there is no column.
 */
export function columnsInView(
  offsets: readonly number[],
  scrollLeft: number,
  viewportWidth: number,
): { first: number; last: number } {
  const n = offsets.length - 1;
  if (n <= 0) return { first: 0, last: -1 };
  const first = Math.min(lastOffsetAtOrBefore(offsets, scrollLeft), n - 1);
  const right = scrollLeft + viewportWidth - GUTTER;
  let low = first;
  let high = n - 1;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (offsets[mid] < right) low = mid;
    else high = mid - 1;
  }
  return { first, last: low };
}

/** The rows in view at list offset `top`: the first one at least partly shown and how many are. */
export function rowsInView(top: number, viewportHeight: number, pitch: number): { first: number; count: number } {
  const first = Math.floor(top / pitch);
  return { first, count: Math.max(0, Math.ceil((top + viewportHeight) / pitch) - first) };
}

/** Columns of the window: enough to cover the viewport at the narrowest width, at most 80. */
export function visibleColumnCount(viewportWidth: number): number {
  return Math.min(MAX_WINDOW_COLUMNS, Math.ceil(viewportWidth / MIN_WIDTH) + 3);
}

export interface LoadedWindow {
  /** Display position of the first loaded row. */
  pageStart: number;
  /** Number of loaded rows. */
  loaded: number;
  total: number;
  pageColumnStart: number;
}

export interface ViewFigures {
  /** Vertical scroll offset in list coordinates (row position × pitch). */
  top: number;
  height: number;
  pitch: number;
  columnStart: number;
}

/**
 * The rows the fixed band takes out of the list, and the rows the band call asks for. In the aligned
 * position view the band is the result's first records, which both panes list alike: a sheet shorter
 * than the band still leaves out all of them (its own rows are placeholders there), so the two panes
 * stay row for row with each other and with the positions of a navigation. Elsewhere the band is this
 * sheet's own top rows. `sheetRows` is null without a sheet.
 */
export function listFrozenRows(
  freeze: boolean,
  aligned: boolean,
  mode: string,
  headerRow: number,
  sheetRows: number | null,
): number {
  if (!freeze || sheetRows === null) return 0;
  return aligned && mode === "position" ? headerRow : Math.min(headerRow, sheetRows);
}

/**
 * The band's height in rows. In the aligned view both panes draw their band as high, so that the
 * records below it stand side by side; the screen gives as `headerRow` no more rows than the longer
 * sheet has. In the raw view the band holds this sheet's own top rows.
 */
export function bandRows(freeze: boolean, aligned: boolean, headerRow: number, sheetRows: number | null): number {
  if (!freeze || sheetRows === null) return 0;
  return aligned ? headerRow : Math.min(headerRow, sheetRows);
}

/** True when a scroll-driven load can keep the loaded page: same state, same columns, inside margins. */
export function pageStillCovers(win: LoadedWindow, view: ViewFigures, sameState: boolean): boolean {
  if (!sameState || win.pageColumnStart !== view.columnStart) return false;
  const first = Math.floor(view.top / view.pitch);
  const visible = Math.ceil(view.height / view.pitch);
  const end = win.pageStart + win.loaded;
  const atEnd = end >= win.total;
  const upper = win.pageStart === 0 ? 0 : win.pageStart + ROW_MARGIN;
  return first >= upper && (atEnd || first + visible + ROW_MARGIN <= end);
}

/** Rows to ask for: a page reaching well above and below the view. */
export function pageRange(view: Pick<ViewFigures, "top" | "height" | "pitch">): { start: number; count: number } {
  const first = Math.floor(view.top / view.pitch);
  const visible = Math.ceil(view.height / view.pitch);
  return {
    start: Math.max(0, first - Math.max(16, visible)),
    count: Math.min(MAX_PAGE_ROWS, Math.max(100, 3 * visible + 16)),
  };
}

// ---------------------------------------------------------------------------------------------
// Element slots. The rows in the document are keyed by slot, not by view row, so the elements of
// rows that leave the view are filled with the rows that come into it instead of being destroyed
// and built again: a row still in view keeps its slot (and its element, untouched), a row coming
// into view takes a slot given up by one that left, in the order those were shown, and a slot is
// new only when more rows are shown than ever before. Slots given up and not taken stay spare for
// later, so there are never more slots than the most rows shown at once.
// Keeping a row whose place in the list changed costs a move of its element, which the engine
// pays like a new element; so when fewer than half of the rows stay, none is kept and every slot
// is filled in the order it was shown, which moves nothing.

export class SlotAssigner {
  private slotOf = new Map<number, number>();
  /** Slots of the last call in display order, then the spare ones. */
  private order: number[] = [];
  private count = 0;

  /** One slot per key, in the order of `keys` (distinct row keys in display order). */
  assign(keys: readonly number[]): number[] {
    const kept = new Map<number, number>();
    const taken = new Set<number>();
    for (const key of keys) {
      const slot = this.slotOf.get(key);
      if (slot !== undefined) {
        kept.set(key, slot);
        taken.add(slot);
      }
    }
    if (kept.size * 2 < keys.length) {
      kept.clear();
      taken.clear();
    }
    const free = this.order.filter((slot) => !taken.has(slot));
    let next = 0;
    const slots = keys.map((key) => {
      let slot = kept.get(key);
      if (slot === undefined) {
        slot = next < free.length ? free[next++] : this.count++;
        kept.set(key, slot);
      }
      return slot;
    });
    this.slotOf = kept;
    this.order = slots.concat(free.slice(next));
    return slots;
  }

  /** How many slots exist (shown and spare). */
  get size(): number {
    return this.count;
  }
}

// ---------------------------------------------------------------------------------------------
// Scaled vertical range. A list taller than MAX_CANVAS_HEIGHT gets a canvas of that height; the
// scroll offset s in [0, canvas - view] maps linearly onto the list offset v in [0, list - view], so
// the first and the last row are both reachable and every row in between.

export interface VerticalScale {
  /** Height of the whole list in px (total × pitch). */
  list: number;
  /** Height of the scroll canvas in px. */
  canvas: number;
  view: number;
}

export function verticalScale(total: number, pitch: number, view: number): VerticalScale {
  const list = total * pitch;
  return { list, canvas: Math.min(list, MAX_CANVAS_HEIGHT), view };
}

const scaled = (s: VerticalScale) => s.list > s.canvas && s.canvas > s.view;

/** List offset shown at scroll offset `top`. */
export function listTop(s: VerticalScale, top: number): number {
  if (!scaled(s)) return top;
  return (top * (s.list - s.view)) / (s.canvas - s.view);
}

/** Scroll offset that shows list offset `y`. */
export function scrollTopFor(s: VerticalScale, y: number): number {
  if (!scaled(s)) return y;
  return (y * (s.canvas - s.view)) / (s.list - s.view);
}

// ---------------------------------------------------------------------------------------------
// Merged ranges.

export class MergeIndex {
  private readonly sorted: MergedCell[];
  private readonly reach: number[];
  private memo = new Map<number, MergedCell[]>();

  constructor(merges: readonly MergedCell[]) {
    this.sorted = [...merges].sort((a, b) => a.row - b.row);
    this.reach = [];
    let most = -1;
    for (const m of this.sorted) {
      most = Math.max(most, m.endRow);
      this.reach.push(most);
    }
  }

  get size(): number {
    return this.sorted.length;
  }

  /** Every range whose rows include `row`. */
  at(row: number): MergedCell[] {
    const hit = this.memo.get(row);
    if (hit) return hit;
    let low = 0;
    let high = this.sorted.length;
    while (low < high) {
      const mid = (low + high) >> 1;
      if (this.sorted[mid].row <= row) low = mid + 1;
      else high = mid;
    }
    const found: MergedCell[] = [];
    for (let i = low - 1; i >= 0 && this.reach[i] >= row; i--) {
      if (this.sorted[i].endRow >= row) found.push(this.sorted[i]);
    }
    if (this.memo.size > 600) this.memo.clear();
    this.memo.set(row, found);
    return found;
  }

  /** The first range covering (row, col); none for a null row. */
  cover(row: number | null, col: number): MergedCell | null {
    if (row === null || this.sorted.length === 0) return null;
    for (const m of this.at(row)) if (col >= m.col && col <= m.endCol) return m;
    return null;
  }
}

export const rangeText = (m: { row: number; col: number; endRow: number; endCol: number }): string =>
  `${columnLabel(m.col)}${m.row + 1}:${columnLabel(m.endCol)}${m.endRow + 1}`;

export interface MergeOverlay {
  key: string;
  /** The first view row of the run the block covers. */
  first: ViewRow;
  anchorRow: number;
  col: number;
  text: string;
  title: string;
  top: number;
  left: number;
  width: number;
  height: number;
  changed: boolean;
  selected: boolean;
}

/**
 * One block per run of consecutive sheet rows of `rows` inside a range that covers some row of the
 * list. `isSelected` answers for one cell of a view row.
 */
export function mergedOverlays(
  rows: readonly ViewRow[],
  base: number,
  merges: MergeIndex,
  offsets: readonly number[],
  pitch: number,
  isSelected: (row: ViewRow, col: number) => boolean,
): MergeOverlay[] {
  if (merges.size === 0) return [];
  const ranges = new Set<MergedCell>();
  for (const r of rows) if (r.row !== null) for (const m of merges.at(r.row)) ranges.add(m);
  const out: MergeOverlay[] = [];
  for (const m of ranges) {
    const left = GUTTER + (offsets[m.col] ?? 0);
    const width = (offsets[m.endCol + 1] ?? offsets[offsets.length - 1] ?? 0) - (offsets[m.col] ?? 0);
    const title = `${rangeText(m)} · ${m.cell.value}`;
    let i = 0;
    while (i < rows.length) {
      const r = rows[i].row;
      if (r === null || r < m.row || r > m.endRow) {
        i++;
        continue;
      }
      const start = i;
      let changed = false;
      let selected = false;
      for (;;) {
        const row = rows[i];
        for (const f of row.fields) if (f >= m.col && f <= m.endCol) changed = true;
        if (!selected) for (let c = m.col; c <= m.endCol && !selected; c++) selected = isSelected(row, c);
        i++;
        const next = i < rows.length ? rows[i].row : null;
        if (next === null || next !== (row.row as number) + 1 || next > m.endRow) break;
      }
      out.push({
        key: `${m.row}:${m.col}:${start}`,
        first: rows[start],
        anchorRow: m.row,
        col: m.col,
        text: shownText(m.cell.value, (i - start) * (m.endCol - m.col + 1)),
        title,
        top: (base + start) * pitch,
        left,
        width,
        height: (i - start) * pitch,
        changed,
        selected,
      });
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Selection.

export interface GridRange {
  row: number;
  col: number;
  endRow: number;
  endCol: number;
}

export interface PlaceholderSelection {
  index: number;
  col: number;
  endCol: number;
}

const within = (x: number, a: number, b: number) => x >= Math.min(a, b) && x <= Math.max(a, b);

export function isCellSelected(
  sel: GridRange | null,
  ph: PlaceholderSelection | null,
  row: number | null,
  col: number,
  index: number,
): boolean {
  if (row === null) return !!ph && ph.index === index && within(col, ph.col, ph.endCol);
  return !!sel && within(row, sel.row, sel.endRow) && within(col, sel.col, sel.endCol);
}

export function isRowSelected(
  sel: GridRange | null,
  ph: PlaceholderSelection | null,
  row: number | null,
  index: number,
): boolean {
  if (row === null) return !!ph && ph.index === index;
  return !!sel && within(row, sel.row, sel.endRow);
}

export function isColumnSelected(sel: GridRange | null, ph: PlaceholderSelection | null, col: number): boolean {
  if (sel) return within(col, sel.col, sel.endCol);
  return !!ph && within(col, ph.col, ph.endCol);
}

/** Top-left corner and size of a range. */
export function rangeBox(r: GridRange): { row: number; col: number; rows: number; cols: number } {
  return {
    row: Math.min(r.row, r.endRow),
    col: Math.min(r.col, r.endCol),
    rows: Math.abs(r.endRow - r.row) + 1,
    cols: Math.abs(r.endCol - r.col) + 1,
  };
}

/**
 * The empty block Delete writes, or the refusal when the selection is too large for one edit.
 * `merge` is the merged range covering the selection's top-left cell, if any: a selection that is
 * exactly that range (a click on a merged cell selects it whole) empties its one cell, since the
 * working copy refuses a block whose later cells fall inside a merged range.
 */
export function deleteBlock(r: GridRange, merge: MergedCell | null = null): { values: Cell[][] } | { error: string } {
  const box = rangeBox(r);
  if (
    merge &&
    merge.row === box.row &&
    merge.col === box.col &&
    merge.endRow === box.row + box.rows - 1 &&
    merge.endCol === box.col + box.cols - 1
  ) {
    return { values: [[emptyCell()]] };
  }
  if (box.rows * box.cols > DELETE_MAX_CELLS) return { error: DELETE_LIMIT_MESSAGE };
  const values: Cell[][] = [];
  for (let i = 0; i < box.rows; i++) {
    const line: Cell[] = [];
    for (let j = 0; j < box.cols; j++) line.push(emptyCell());
    values.push(line);
  }
  return { values };
}

/** Clipboard text to rows of cells: CR LF as LF, one final LF dropped, TAB between values. */
export function parsePaste(text: string): Cell[][] {
  let t = text.replace(/\r\n/g, "\n");
  if (t.endsWith("\n")) t = t.slice(0, -1);
  return t
    .split("\n")
    .map((line) =>
      line.split("\t").map((value): Cell => ({ value, kind: value === "" ? "empty" : "text", formula: null })),
    );
}

/** The read range of a copy, or the refusal when it is larger than one page. */
export function copyRequest(
  r: GridRange,
): { start: number; count: number; columnStart: number; columnCount: number } | null {
  if (Math.abs(r.endRow - r.row) >= COPY_MAX_ROWS || Math.abs(r.endCol - r.col) >= COPY_MAX_COLUMNS) return null;
  const box = rangeBox(r);
  return { start: box.row, count: box.rows, columnStart: box.col, columnCount: box.cols };
}

/** Values joined by TAB, rows by LF, no LF at the end. */
export const copyText = (rows: readonly { cells: readonly Cell[] }[]): string =>
  rows.map((r) => r.cells.map((c) => c.value).join("\t")).join("\n");

// ---------------------------------------------------------------------------------------------
// Texts.

/** The status line: the mode text with the sheet size on the left, the shown items on the right. */
export function statusTexts(
  editable: boolean,
  meta: { rows: number; columns: readonly unknown[] } | null,
  total: number,
): { left: string; right: string } {
  const fmt = groupedNumber;
  let left = editable ? "● 编辑工作副本" : "浏览模式";
  if (meta) left += ` ${fmt(meta.rows)} 行 × ${fmt(meta.columns.length)} 列`;
  return { left, right: `${fmt(total)} 个显示项` };
}

export const rowNumberText = (row: ViewRow): string => (row.row === null ? "—" : `${row.row + 1}`);

/** The class that sizes a row number of five digits or more to fit the gutter; "" for shorter ones. */
export function rowNumberSizeClass(row: number | null): string {
  const digits = row === null ? 0 : String(row + 1).length;
  return digits >= 5 ? `digits-${Math.min(digits, 7)}` : "";
}

export function rowNumberTitle(row: ViewRow): string | undefined {
  // An aligned row's label is the record's label, " · " and its reason: a record with a reason (why
  // it is an error, a set-mode value's counts, a merged range that differs) shows both on a line of
  // their own.
  const why = row.label !== "" && !row.label.endsWith(" · ") ? row.label : "";
  if (row.row === null) return why || undefined;
  const own = row.source === null ? "会话新增" : `原始行 ${row.source + 1}`;
  return why ? `${own}\n${why}` : own;
}

export const cellTitle = (cell: Cell | undefined): string =>
  !cell ? "" : cell.formula !== null ? `公式：=${cell.formula}` : cell.value;
