// Pointer clicks on the sheet grid's cells and merged blocks, in the scroll area and in the fixed band:
// a click selects, a double-click opens the editor, a context click selects the cell alone and raises
// the point for the screen's menu. The handlers sit on the areas and find their cell from its data
// attributes, so the rows carry no listeners of their own.
import type { ViewRow } from "../../../bridge/records";
import type { GridStore } from "./gridStore";
import type { GridEditor } from "./useGridEditor";
import type { GridSelecting } from "./useGridSelection";

export type GridPointerStore = Pick<GridStore, "loadedPage" | "frozenBand" | "reportContext">;

export interface GridPointerUses {
  selection: Pick<GridSelecting, "selectAt">;
  editor: Pick<GridEditor, "openEditor">;
}

export function useGridPointer(store: GridPointerStore, { selection, editor }: GridPointerUses) {
  function cellFromEvent(event: Event): { row: ViewRow; col: number; band: boolean } | null {
    const el = (event.target as HTMLElement | null)?.closest?.("[data-c]") as HTMLElement | null;
    if (!el || el.closest(".cell-editor, .merge-editor")) return null;
    const col = Number(el.dataset.c);
    if (el.dataset.band !== undefined) {
      const row = store.frozenBand.value[Number(el.dataset.band)];
      return row ? { row, col, band: true } : null;
    }
    const row = store.loadedPage.value.rows[Number(el.dataset.i)];
    return row ? { row, col, band: false } : null;
  }

  function onCellClick(event: MouseEvent): void {
    const hit = cellFromEvent(event);
    if (hit) selection.selectAt(hit.row, hit.col, hit.band, event);
  }

  function onCellDblClick(event: MouseEvent): void {
    const hit = cellFromEvent(event);
    if (hit) editor.openEditor(hit.row, hit.col, hit.band);
  }

  // A context click on a merged block raises nothing.
  function onCellContext(event: MouseEvent): void {
    const el = (event.target as HTMLElement | null)?.closest?.("[data-c]") as HTMLElement | null;
    if (!el || el.classList.contains("merged-block")) return;
    const hit = cellFromEvent(event);
    if (!hit) return;
    event.preventDefault();
    selection.selectAt(hit.row, hit.col, hit.band);
    store.reportContext({ x: event.clientX, y: event.clientY });
  }

  return { onCellClick, onCellDblClick, onCellContext };
}

export type GridPointer = ReturnType<typeof useGridPointer>;
