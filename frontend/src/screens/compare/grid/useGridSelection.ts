// Selection of the sheet grid: a click's selection and its payload, and the one the screen sets (a
// range, or the placeholder row of an aligned record the side lacks) brought into view. The selection
// and the tests the display reads are the store's.
import { watch } from "vue";
import type { ViewRow } from "../../../bridge/records";
import { emptyCell } from "./gridLogic";
import type { GridSelection, GridStore } from "./gridStore";
import type { GridScale } from "./useGridScale";

/** A selection the screen sets: a null row selects the placeholder row of record `index`. */
export interface GridSelectionRequest {
  row: number | null;
  col: number;
  endRow?: number | null;
  endCol: number;
  index: number;
}

export type GridSelectionStore = Pick<
  GridStore,
  | "meta"
  | "mergeIndex"
  | "loadedPage"
  | "pageStart"
  | "cellAt"
  | "selection"
  | "select"
  | "selectPlaceholder"
  | "clearSelection"
  | "reportSelect"
>;

export interface GridSelectionUses {
  scale: Pick<GridScale, "reveal">;
}

export function useGridSelection(store: GridSelectionStore, { scale }: GridSelectionUses) {
  const { mergeIndex, selection } = store;

  function selectionPayload(row: ViewRow, col: number, band: boolean): GridSelection {
    const sel = selection.value!;
    const place = band ? -1 : store.loadedPage.value.rows.findIndex((r) => r.index === row.index);
    return {
      row: row.row as number,
      col,
      index: band ? -1 : row.index,
      source: row.source,
      cell: store.cellAt(row, col) ?? emptyCell(),
      endRow: sel.endRow,
      endCol: sel.endCol,
      visible: band || place < 0 ? -1 : store.pageStart.value + place,
    };
  }

  /** A click on a cell (`band`: of the fixed band); Shift moves the far corner of a selection. */
  function selectAt(row: ViewRow, col: number, band: boolean, event?: MouseEvent): void {
    if (row.row === null) return;
    if (event?.shiftKey && selection.value) {
      store.select({ ...selection.value, endRow: row.row, endCol: col });
    } else {
      const m = mergeIndex.value.cover(row.row, col);
      store.select(
        m
          ? { row: m.row, col: m.col, endRow: m.endRow, endCol: m.endCol }
          : { row: row.row, col, endRow: row.row, endCol: col },
      );
    }
    store.reportSelect(selectionPayload(row, col, band));
  }

  // ---- selection from outside ----
  function setSelection(range: GridSelectionRequest, position: number): void {
    if (range.row === null) {
      store.selectPlaceholder({ index: range.index, col: range.col, endCol: range.endCol });
    } else {
      const m = mergeIndex.value.cover(range.row, range.col);
      store.select(
        m
          ? { row: m.row, col: m.col, endRow: m.endRow, endCol: m.endCol }
          : { row: range.row, col: range.col, endRow: range.endRow ?? range.row, endCol: range.endCol },
      );
    }
    scale.reveal(position, range.col);
  }

  // Each value is watched on its own, so a new Meta object with the same figures changes nothing.
  watch([() => store.meta.value?.path, () => store.meta.value?.active], () => store.clearSelection());

  return { selectAt, setSelection };
}

export type GridSelecting = ReturnType<typeof useGridSelection>;
