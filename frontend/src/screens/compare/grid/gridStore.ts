// The sheet grid's state and the named actions that change it: the page on show and the fixed band,
// the column widths, the viewport's size and what of the list is in view, the selection, the open
// editor, and the events the grid raises. The composables read it freely and change it only through
// these actions. Pages and Meta are held whole (shallow, or without their proxy), never deeply.
import { computed, ref, shallowRef, toRaw } from "vue";
import type { Cell, Meta, Page, Side, ViewRow } from "../../../bridge/records";
import { rowHeight } from "../../../shared/rowHeight";
import {
  DEFAULT_WIDTH,
  MergeIndex,
  bandRows,
  clampWidth,
  isCellSelected as cellSelectedIn,
  isColumnSelected as columnSelectedIn,
  isRowSelected as rowSelectedIn,
  prefixOffsets,
  verticalScale,
  visibleColumnCount,
  type GridRange,
  type PlaceholderSelection,
} from "./gridLogic";
import type { GridEdit } from "./paneTypes";

/** The grid's props. */
export interface GridProps {
  side: Side | (string & {});
  meta: Meta | null;
  aligned?: boolean;
  filter: string;
  search: string;
  editable?: boolean;
  revision: number;
  busy?: boolean;
  showFieldNames?: boolean;
  freezeHeader?: boolean;
  headerRow: number;
  mode: string;
}

/** The payload of `select`. */
export interface GridSelection {
  row: number;
  col: number;
  index: number;
  source: number | null;
  cell: Cell;
  endRow: number;
  endCol: number;
  visible: number;
}

/** The open in-cell editor: the cell it writes (a merged range's first cell), the text and the type. */
export interface CellEditState {
  row: number;
  col: number;
  value: string;
  kind: string;
}

/** The events the grid raises. */
export interface GridEmit {
  (event: "select", selection: GridSelection): void;
  (event: "scroll", top: number, left: number): void;
  (event: "edit", payload: GridEdit): void;
  (event: "context", point: { x: number; y: number }): void;
  (event: "error", message: string): void;
  (event: "columnResize", col: number, width: number): void;
}

const EMPTY_PAGE: Page = Object.freeze({ total: 0, rows: [] }) as unknown as Page;

export function createGridStore(props: Readonly<GridProps>, emit: GridEmit) {
  // Read once: a later change of the token is not followed.
  const pitch = rowHeight();

  // The grid's elements, bound by the templates of its regions.
  const root = ref<HTMLElement | null>(null);
  const viewport = ref<HTMLElement | null>(null);
  const rowsLayer = ref<HTMLElement | null>(null);
  const columnTrack = ref<HTMLElement | null>(null);

  const meta = computed(() => (props.meta ? toRaw(props.meta) : null));
  const columns = computed(() => meta.value?.columns ?? []);

  // ---- the page on show and the fixed band; replaced whole ----
  const loadedPage = shallowRef<Page>(EMPTY_PAGE);
  const pageStart = ref(0);
  const pageColumnStart = ref(0);
  const frozenBand = shallowRef<ViewRow[]>([]);
  // The list's length on its own: a page answer of the same length changes nothing that reads it.
  const listTotal = computed(() => loadedPage.value.total);
  const frozenCount = computed(() =>
    bandRows(!!props.freezeHeader, !!props.aligned, props.headerRow, meta.value?.rows ?? null),
  );

  /** A view row's cell at sheet column `col`, from the loaded column window. */
  const cellAt = (row: ViewRow, col: number): Cell | undefined => row.cells[col - pageColumnStart.value];

  /** `page` is on show, its first row at display position `start`, its first cell at column `columnStart`. */
  function showPage(start: number, columnStart: number, page: Page): void {
    pageStart.value = start;
    pageColumnStart.value = columnStart;
    loadedPage.value = page;
  }

  function showBand(rows: ViewRow[]): void {
    frozenBand.value = rows;
  }

  /** Neither rows nor band: a grid without a side. */
  function emptyPage(): void {
    loadedPage.value = EMPTY_PAGE;
    frozenBand.value = [];
  }

  // ---- column widths, kept by column id so that a width stays with its column ----
  const widths = new Map<number, number>();
  const widthTick = ref(0);
  const columnWidth = (c: number): number => {
    const col = columns.value[c];
    return (col && widths.get(col.id)) || DEFAULT_WIDTH;
  };
  const columnOffsets = computed(() => {
    void widthTick.value;
    return prefixOffsets(columns.value.map((_, c) => columnWidth(c)));
  });
  const totalWidth = computed(() => columnOffsets.value[columnOffsets.value.length - 1] ?? 0);

  function getWidths(): number[] {
    return columns.value.map((_, c) => columnWidth(c));
  }

  /** The column of id `id` (none: the width is dropped) is `width` px wide; the caller bounds it. */
  function keepWidth(id: number | undefined, width: number): void {
    if (id !== undefined) widths.set(id, width);
    widthTick.value++;
  }

  /** The width the screen gives column `col`, clamped; raises nothing and loads nothing. */
  function setWidth(col: number, width: number): void {
    const column = columns.value[col];
    if (column) keepWidth(column.id, clampWidth(width));
  }

  // ---- the viewport and what of the list is in view ----
  const viewHeight = ref(500);
  const viewWidth = ref(600);
  /** Columns of a page's window. */
  const windowCount = computed(() => visibleColumnCount(viewWidth.value));
  const windowColumns = computed(() => {
    const out: number[] = [];
    const end = Math.min(columns.value.length, pageColumnStart.value + windowCount.value);
    for (let c = pageColumnStart.value; c < end; c++) out.push(c);
    return out;
  });
  const scale = computed(() => verticalScale(listTotal.value, pitch, viewHeight.value));
  const canvasHeight = computed(() => scale.value.canvas);

  // What is in the document: of the loaded window only the rows and columns the viewport shows, so a
  // page costs the web view a few hundred cells, not thousands (useGridScale decides which).
  const viewFirstRow = ref(0);
  const viewRowCount = ref(Math.ceil(500 / pitch));
  const viewFirstColumn = ref(0);
  const viewLastColumn = ref(-1);
  const shownColumns = computed(() => {
    const first = viewFirstColumn.value;
    const last = viewLastColumn.value;
    return windowColumns.value.filter((c) => c >= first && c <= last);
  });

  function setViewSize(width: number, height: number): void {
    viewHeight.value = height;
    viewWidth.value = width;
  }

  /** Display rows `first` to `first + count - 1` are in view; an unchanged figure is not written. */
  function showRows(first: number, count: number): void {
    if (first !== viewFirstRow.value) viewFirstRow.value = first;
    if (count !== viewRowCount.value) viewRowCount.value = count;
  }

  function showColumns(first: number, last: number): void {
    if (first !== viewFirstColumn.value) viewFirstColumn.value = first;
    if (last !== viewLastColumn.value) viewLastColumn.value = last;
  }

  // ---- merged ranges of the sheet ----
  const mergeIndex = computed(() => new MergeIndex(meta.value?.merges ?? []));

  // ---- the selection: a range, or the placeholder row of a record this side lacks, never both ----
  const selection = ref<GridRange | null>(null);
  const placeholder = ref<PlaceholderSelection | null>(null);
  /** Whether a cell is selected; `index` is -1 in the band. */
  const isCellSelected = (row: number | null, col: number, index: number) =>
    cellSelectedIn(selection.value, placeholder.value, row, col, index);
  const isRowSelected = (row: number | null, index: number) =>
    rowSelectedIn(selection.value, placeholder.value, row, index);
  const isColumnSelected = (col: number) => columnSelectedIn(selection.value, placeholder.value, col);

  function select(range: GridRange): void {
    placeholder.value = null;
    selection.value = range;
  }

  function selectPlaceholder(row: PlaceholderSelection): void {
    selection.value = null;
    placeholder.value = row;
  }

  function clearSelection(): void {
    selection.value = null;
    placeholder.value = null;
  }

  // ---- the open editor, at most one ----
  const editor = ref<CellEditState | null>(null);
  const isEditing = (row: number | null, col: number) =>
    !!editor.value && row !== null && editor.value.row === row && editor.value.col === col;

  function startEditing(state: CellEditState): void {
    editor.value = state;
  }

  function stopEditing(): void {
    editor.value = null;
  }

  function typeInEditor(value: string): void {
    if (editor.value) editor.value.value = value;
  }

  function chooseEditorKind(kind: string): void {
    if (editor.value) editor.value.kind = kind;
  }

  // ---- the events the grid raises ----
  const reportSelect = (payload: GridSelection) => emit("select", payload);
  const reportScroll = (top: number, left: number) => emit("scroll", top, left);
  const reportEdit = (payload: GridEdit) => emit("edit", payload);
  const reportContext = (point: { x: number; y: number }) => emit("context", point);
  const reportError = (message: string) => emit("error", message);
  const reportColumnResize = (col: number, width: number) => emit("columnResize", col, width);

  return {
    props,
    pitch,
    root,
    viewport,
    rowsLayer,
    columnTrack,
    meta,
    columns,
    loadedPage,
    pageStart,
    pageColumnStart,
    frozenBand,
    listTotal,
    frozenCount,
    cellAt,
    showPage,
    showBand,
    emptyPage,
    columnWidth,
    columnOffsets,
    totalWidth,
    getWidths,
    keepWidth,
    setWidth,
    viewHeight,
    viewWidth,
    windowCount,
    scale,
    canvasHeight,
    viewFirstRow,
    viewRowCount,
    shownColumns,
    setViewSize,
    showRows,
    showColumns,
    mergeIndex,
    selection,
    placeholder,
    isCellSelected,
    isRowSelected,
    isColumnSelected,
    select,
    selectPlaceholder,
    clearSelection,
    editor,
    isEditing,
    startEditing,
    stopEditing,
    typeInEditor,
    chooseEditorKind,
    reportSelect,
    reportScroll,
    reportEdit,
    reportContext,
    reportError,
    reportColumnResize,
  };
}

export type GridStore = ReturnType<typeof createGridStore>;
