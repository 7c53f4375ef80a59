// Selection of the sheet grid: the selected range (or the placeholder row of an aligned record the
// side lacks), the tests the display reads, a click's selection and the one the screen sets.
import { ref, watch, type Ref } from "vue";
import type { Cell, Meta, ViewRow } from "../../../bridge/records";
import {
  emptyCell,
  isCellSelected as cellSelectedIn,
  isColumnSelected as columnSelectedIn,
  isRowSelected as rowSelectedIn,
  type GridRange,
  type MergeIndex,
  type PlaceholderSelection,
} from "./gridLogic";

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

/** A selection the screen sets: a null row selects the placeholder row of record `index`. */
export interface GridSelectionRequest {
  row: number | null;
  col: number;
  endRow?: number | null;
  endCol: number;
  index: number;
}

export interface GridSelectionOptions {
  meta: Ref<Meta | null>;
  mergeIndex: Ref<MergeIndex>;
  /** The loaded rows and the display position of the first of them. */
  rows: () => readonly ViewRow[];
  pageStart: () => number;
  cellAt: (row: ViewRow, col: number) => Cell | undefined;
  onSelect: (selection: GridSelection) => void;
  /** Scrolls the cell of display row `position` (-1: none) and column `col` into view. */
  reveal: (position: number, col: number) => void;
}

export function useGridSelection(options: GridSelectionOptions) {
  const { mergeIndex } = options;
  const selection = ref<GridRange | null>(null);
  const placeholder = ref<PlaceholderSelection | null>(null);

  // ---- selection tests read by the display ----
  const isCellSelected = (row: number | null, col: number, index: number) =>
    cellSelectedIn(selection.value, placeholder.value, row, col, index);
  const isRowSelected = (row: number | null, index: number) => rowSelectedIn(selection.value, placeholder.value, row, index);
  const isColumnSelected = (col: number) => columnSelectedIn(selection.value, placeholder.value, col);

  function selectionPayload(row: ViewRow, col: number, band: boolean): GridSelection {
    const sel = selection.value!;
    const place = band ? -1 : options.rows().findIndex((r) => r.index === row.index);
    return {
      row: row.row as number,
      col,
      index: band ? -1 : row.index,
      source: row.source,
      cell: options.cellAt(row, col) ?? emptyCell(),
      endRow: sel.endRow,
      endCol: sel.endCol,
      visible: band || place < 0 ? -1 : options.pageStart() + place,
    };
  }

  function selectAt(row: ViewRow, col: number, band: boolean, event?: MouseEvent): void {
    if (row.row === null) return;
    placeholder.value = null;
    if (event?.shiftKey && selection.value) {
      selection.value = { ...selection.value, endRow: row.row, endCol: col };
    } else {
      const m = mergeIndex.value.cover(row.row, col);
      selection.value = m
        ? { row: m.row, col: m.col, endRow: m.endRow, endCol: m.endCol }
        : { row: row.row, col, endRow: row.row, endCol: col };
    }
    options.onSelect(selectionPayload(row, col, band));
  }

  // ---- selection from outside ----
  function setSelection(range: GridSelectionRequest, position: number): void {
    if (range.row === null) {
      selection.value = null;
      placeholder.value = { index: range.index, col: range.col, endCol: range.endCol };
    } else {
      placeholder.value = null;
      const m = mergeIndex.value.cover(range.row, range.col);
      selection.value = m
        ? { row: m.row, col: m.col, endRow: m.endRow, endCol: m.endCol }
        : { row: range.row, col: range.col, endRow: range.endRow ?? range.row, endCol: range.endCol };
    }
    options.reveal(position, range.col);
  }

  function clearSelection(): void {
    selection.value = null;
    placeholder.value = null;
  }

  // Each value is watched on its own, so a new Meta object with the same figures changes nothing.
  watch([() => options.meta.value?.path, () => options.meta.value?.active], () => clearSelection());

  return { selection, placeholder, isCellSelected, isRowSelected, isColumnSelected, selectAt, setSelection, clearSelection };
}
