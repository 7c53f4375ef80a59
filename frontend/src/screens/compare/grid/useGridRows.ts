// The scroll area's rows of the sheet grid: which rows are in the document (one element slot each),
// their class and style texts, and the component that draws them and paints their cells.
import { computed, defineComponent, getCurrentInstance, h, onMounted, onUpdated, ref, withMemo, type VNode } from "vue";
import type { ViewRow } from "../../../bridge/records";
import { SlotAssigner, cellTitle, rowNumberSizeClass, rowNumberText, rowNumberTitle } from "./gridLogic";
import { shownText } from "../../../shared/shownText";
import { paintRows, type CellPaint, type RowPaint } from "./rowPaint";
import type { GridStore } from "./gridStore";
import type { GridEditor } from "./useGridEditor";
import type { GridMerges } from "./useGridMerges";
import type { GridScale } from "./useGridScale";

export type GridRowsStore = Pick<
  GridStore,
  | "pitch"
  | "loadedPage"
  | "pageStart"
  | "pageColumnStart"
  | "viewFirstRow"
  | "viewRowCount"
  | "shownColumns"
  | "columns"
  | "columnOffsets"
  | "cellAt"
  | "isCellSelected"
  | "isRowSelected"
  | "editor"
  | "isEditing"
>;

export interface GridRowsUses {
  merges: Pick<GridMerges, "hidden">;
  /** The open editor, drawn in its cell. */
  editor: Pick<GridEditor, "OpenEditor">;
  /** Called after every paint: the rows' layer follows the scroll offsets. */
  scale: Pick<GridScale, "syncTransforms">;
}

export function useGridRows(store: GridRowsStore, uses: GridRowsUses) {
  const {
    pitch,
    loadedPage,
    pageStart,
    pageColumnStart,
    viewFirstRow,
    viewRowCount,
    shownColumns,
    columns,
    columnOffsets,
    cellAt,
    isCellSelected,
    isRowSelected,
    editor,
    isEditing,
  } = store;
  const { hidden } = uses.merges;
  const { OpenEditor } = uses.editor;
  const { syncTransforms } = uses.scale;

  // Rows are keyed by element slot (see SlotAssigner): a jump or a page of scrolling fills the row
  // elements already in the document instead of building new ones. Places in view beyond the loaded
  // window are blank rows (empty cells, no number) until the next page arrives; they hold their
  // elements, so the rows of that page are filled in rather than built.
  const BLANK_ROW: ViewRow = Object.freeze({
    index: -1,
    row: null,
    source: null,
    cells: [],
    status: "blank",
    fields: [],
    label: "",
  }) as unknown as ViewRow;
  const rowSlots = new SlotAssigner();
  const shownRows = computed(() => {
    const rows = loadedPage.value.rows;
    const base = pageStart.value;
    const from = Math.max(-base, viewFirstRow.value - base);
    const to = Math.min(loadedPage.value.total - base, viewFirstRow.value - base + viewRowCount.value);
    const keys: number[] = [];
    for (let i = from; i < to; i++) keys.push(i >= 0 && i < rows.length ? rows[i].index : -1 - (base + i));
    const slots = rowSlots.assign(keys);
    return slots.map((slot, k) => {
      const i = from + k;
      const blank = i < 0 || i >= rows.length;
      return { r: blank ? BLANK_ROW : rows[i], i, slot, blank };
    });
  });

  // Class and style texts of the scroll area's cells, built as plain strings: a page of cells is
  // patched far faster from strings than from objects.
  function cellClass(r: ViewRow, c: number, index: number): string {
    let text = "data-cell";
    if (r.fields.length && r.fields.includes(c)) text += " changed";
    if (isCellSelected(r.row, c, index)) text += " selected";
    const cell = r.cells[c - pageColumnStart.value];
    if (cell && cell.formula !== null) text += " formula";
    if (hidden(r.row, c)) text += " merged-hidden";
    if (isEditing(r.row, c)) text += " has-editor";
    return text;
  }
  // The cells of a scroll-area row are laid out side by side from the row's left padding, not placed
  // one by one: a positioned box costs the engine a render layer of its own, and every scroll walks
  // all of them.
  const cellStyles = computed(() => {
    const offsets = columnOffsets.value;
    return columns.value.map((_, c) => `width:${offsets[c + 1] - offsets[c]}px`);
  });
  const rowStyle = `height:${pitch}px`;
  // The rows follow each other in the flow from the first one shown; the row number keeps the gutter
  // and the room of the columns left of the first one shown.
  const rowsStyle = computed(() => `top:${(shownRows.value[0]?.i ?? 0) * pitch}px`);
  const gutterStyle = computed(() => `margin-right:${columnOffsets.value[shownColumns.value[0] ?? 0] ?? 0}px`);

  // The scroll-area rows. Vue keeps their elements (a row per slot, a cell per shown column, the
  // editor's cell drawn in full); what a row and its cells show is described in the render and
  // written into the elements after the patch (rowPaint.ts), so a page of scrolling builds no
  // virtual node per cell. The render reads every value the rows show, so any change of them
  // renders the rows again.
  const scopeId = (getCurrentInstance()?.type as { __scopeId?: string } | undefined)?.__scopeId ?? null;

  function rowPaint(r: ViewRow, i: number, blank: boolean, cols: readonly number[]): RowPaint {
    const place = blank ? null : String(i);
    const cells: (CellPaint | null)[] = cols.map((c) => {
      if (isEditing(r.row, c)) return null;
      const cell = cellAt(r, c);
      return {
        cls: cellClass(r, c, r.index),
        text: shownText(cell?.value ?? ""),
        formula: cell != null && cell.formula != null,
        title: cellTitle(cell),
        place,
      };
    });
    let cls = "data-row";
    if (blank) cls += " blank";
    else {
      if (r.status) cls += ` ${r.status}`;
      if (r.row === null) cls += " placeholder";
    }
    const size = rowNumberSizeClass(r.row);
    let numberCls = size ? `row-number ${size}` : "row-number";
    // A blank row shows BLANK_ROW, whose row is null, so it is never an added one.
    const added = r.row !== null && r.source === null;
    if (added) numberCls += " inserted";
    if (isRowSelected(r.row, r.index)) numberCls += " row-selected";
    return {
      cls,
      number: {
        cls: numberCls,
        text: blank ? "" : rowNumberText(r),
        added,
        title: rowNumberTitle(r) ?? null,
      },
      cells,
    };
  }

  const ScrollRows = defineComponent({
    name: "ScrollRows",
    setup() {
      const memo: VNode[] = [];
      let paints: RowPaint[] = [];
      const flow = ref<HTMLElement | null>(null);
      const paint = () => {
        if (flow.value) paintRows(flow.value, paints, scopeId);
        syncTransforms();
      };
      onMounted(paint);
      onUpdated(paint);
      return () => {
        const rows = shownRows.value;
        const cols = shownColumns.value;
        const styles = cellStyles.value;
        const gutter = gutterStyle.value;
        const e = editor.value;
        paints = rows.map(({ r, i, blank }) => rowPaint(r, i, blank, cols));
        const shown = new Set<number>();
        const children = rows.map(({ r, i, slot }) => {
          shown.add(slot);
          const editCol = e && r.row !== null && e.row === r.row ? e.col : -1;
          return withMemo(
            [cols, styles, gutter, editCol],
            () =>
              h("div", { key: slot, style: rowStyle }, [
                h("div", { style: gutter }),
                ...cols.map((c) =>
                  c === editCol
                    ? h(
                        "div",
                        {
                          key: `editor-${c}`,
                          class: cellClass(r, c, r.index),
                          "data-i": i,
                          "data-c": c,
                          style: styles[c],
                          title: cellTitle(cellAt(r, c)),
                        },
                        [h(OpenEditor)],
                      )
                    : h("div", { key: c, "data-c": c, style: styles[c] }),
                ),
              ]),
            memo,
            slot,
          );
        });
        // A slot not shown now has no element; its node is not kept for a later render.
        for (let s = 0; s < memo.length; s++) if (!shown.has(s)) delete memo[s];
        return h("div", { ref: flow, class: "row-flow", style: rowsStyle.value }, children);
      };
    },
  });
  (ScrollRows as { __scopeId?: string }).__scopeId = scopeId ?? undefined;

  return { ScrollRows };
}
