// The widths the user gives the sheet grid's columns: a drag of a column's edge and an auto-fit to the
// loaded texts. Each width is raised as it changes and a load follows once it is set, since the page
// window may need other columns. The widths themselves are the store's.
import { onScopeDispose } from "vue";
import { clampWidth } from "./gridLogic";
import type { GridStore } from "./gridStore";
import type { GridPaging } from "./useGridPaging";
import { startPointerDrag, widestText } from "./columnSizing";

export type GridColumnWidthsStore = Pick<
  GridStore,
  "props" | "meta" | "columns" | "loadedPage" | "cellAt" | "columnWidth" | "keepWidth" | "reportColumnResize"
>;

export interface GridColumnWidthsUses {
  paging: Pick<GridPaging, "loadPage">;
}

export function useGridColumnWidths(store: GridColumnWidthsStore, { paging }: GridColumnWidthsUses) {
  const { columns } = store;
  let stopDrag: (() => void) | null = null;

  function startColumnDrag(event: PointerEvent, col: number): void {
    stopDrag?.();
    const startWidth = store.columnWidth(col);
    const id = columns.value[col]?.id;
    stopDrag = startPointerDrag(
      event,
      (dx) => {
        const width = clampWidth(startWidth + dx);
        store.keepWidth(id, width);
        store.reportColumnResize(col, width);
      },
      () => {
        stopDrag = null;
        paging.loadPage(true);
      },
    );
  }

  // The field name is measured with the cells while field names are shown.
  const fieldName = (col: number): string | null =>
    store.props.showFieldNames ? (store.meta.value?.headers[col] ?? "") : null;

  function autoFitColumn(col: number): void {
    const column = columns.value[col];
    if (!column) return;
    const texts = store.loadedPage.value.rows.map((r) => store.cellAt(r, col)?.value ?? "");
    const name = fieldName(col);
    if (name !== null) texts.push(name);
    const widest = widestText(texts);
    if (widest === null) return;
    const width = texts.length === 0 ? 65 : Math.max(65, Math.min(650, widest + 18));
    store.keepWidth(column.id, width);
    store.reportColumnResize(col, width);
    paging.loadPage(true);
  }

  // A drag still under way when the grid goes ends with it (its window listeners go too).
  onScopeDispose(() => stopDrag?.());

  return { startColumnDrag, autoFitColumn };
}

export type GridColumnWidths = ReturnType<typeof useGridColumnWidths>;
