// Column widths of the sheet grid: the widths set by a drag, an auto-fit or the screen, kept by
// column id so that a column keeps its width when columns are inserted or removed before it.
import { computed, onScopeDispose, ref, type Ref } from "vue";
import type { Cell, Column, ViewRow } from "../../../bridge/records";
import { DEFAULT_WIDTH, clampWidth, prefixOffsets } from "./gridLogic";
import { startPointerDrag, widestText } from "./columnSizing";

export interface GridColumnWidthsOptions {
  columns: Ref<readonly Column[]>;
  /** The loaded rows, whose texts an auto-fit measures. */
  rows: () => readonly ViewRow[];
  cellAt: (row: ViewRow, col: number) => Cell | undefined;
  /** The field name an auto-fit measures with the cells, or null when field names are not shown. */
  fieldName: (col: number) => string | null;
  /** Raised on every width the user gives a column. */
  onResize: (col: number, width: number) => void;
  /** Called once a drag or an auto-fit has set its width: the page window may need other columns. */
  reload: () => void;
}

export function useGridColumnWidths(options: GridColumnWidthsOptions) {
  const { columns } = options;
  const widths = new Map<number, number>();
  const widthTick = ref(0);
  let stopDrag: (() => void) | null = null;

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

  function setWidth(col: number, width: number): void {
    const column = columns.value[col];
    if (!column) return;
    widths.set(column.id, clampWidth(width));
    widthTick.value++;
  }

  function startColumnDrag(event: PointerEvent, col: number): void {
    stopDrag?.();
    const startWidth = columnWidth(col);
    const id = columns.value[col]?.id;
    stopDrag = startPointerDrag(
      event,
      (dx) => {
        const width = clampWidth(startWidth + dx);
        if (id !== undefined) widths.set(id, width);
        widthTick.value++;
        options.onResize(col, width);
      },
      () => {
        stopDrag = null;
        options.reload();
      },
    );
  }

  function autoFitColumn(col: number): void {
    const column = columns.value[col];
    if (!column) return;
    const texts = options.rows().map((r) => options.cellAt(r, col)?.value ?? "");
    const name = options.fieldName(col);
    if (name !== null) texts.push(name);
    const widest = widestText(texts);
    if (widest === null) return;
    const width = texts.length === 0 ? 65 : Math.max(65, Math.min(650, widest + 18));
    widths.set(column.id, width);
    widthTick.value++;
    options.onResize(col, width);
    options.reload();
  }

  // A drag still under way when the grid goes ends with it (its window listeners go too).
  onScopeDispose(() => stopDrag?.());

  return { columnWidth, columnOffsets, totalWidth, getWidths, setWidth, startColumnDrag, autoFitColumn };
}
