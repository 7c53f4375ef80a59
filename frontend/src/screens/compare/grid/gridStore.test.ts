import { describe, expect, test } from "vitest";
import { nextTick, watch } from "vue";
import type { Column, Meta } from "../../../bridge/records";
import { gridInScope, viewRow as shownRow } from "./gridTesting";

const cols = (...ids: number[]): Column[] => ids.map((id) => ({ id, source: id }));
const sheet = (columns: Column[]) =>
  ({ path: "/a.xlsx", active: "S", version: 1, rows: 10, columns, merges: [] }) as unknown as Meta;
const viewRow = (r: number) =>
  shownRow(r, { cells: ["d", "e"].map((v) => ({ value: `${v}${r}`, kind: "text", formula: null })) });

describe("grid store", () => {
  test("a width follows its column id when columns move, and setWidth clamps without raising", () => {
    const { props, store, events } = gridInScope({ meta: sheet(cols(0, 1, 2)) });
    store.setWidth(1, 10);
    store.setWidth(2, 5000);
    expect(store.getWidths()).toEqual([132, 48, 900]);
    expect(store.columnOffsets.value).toEqual([0, 132, 180, 1080]);
    expect(store.totalWidth.value).toBe(1080);
    // A column inserted before the narrow one: the narrow one keeps its width at its new place.
    props.meta = sheet([...cols(0), { id: 7, source: null }, ...cols(1, 2)]);
    expect(store.getWidths()).toEqual([132, 132, 48, 900]);
    store.setWidth(9, 300);
    expect(store.getWidths()).toHaveLength(4);
    expect(events.columnResize).not.toHaveBeenCalled();
  });

  test("a range and a placeholder row are never selected together; clearing empties both", () => {
    const { store } = gridInScope();
    store.select({ row: 4, col: 2, endRow: 2, endCol: 1 });
    expect([store.isCellSelected(3, 1, 0), store.isRowSelected(2, 0), store.isColumnSelected(3)]).toEqual([
      true,
      true,
      false,
    ]);
    store.selectPlaceholder({ index: 12, col: 0, endCol: 1 });
    expect(store.selection.value).toBeNull();
    expect([store.isCellSelected(null, 1, 12), store.isCellSelected(3, 1, 0), store.isColumnSelected(0)]).toEqual([
      true,
      false,
      true,
    ]);
    store.select({ row: 0, col: 0, endRow: 0, endCol: 0 });
    expect(store.placeholder.value).toBeNull();
    store.clearSelection();
    expect([store.selection.value, store.placeholder.value]).toEqual([null, null]);
  });

  test("a page's cells are found by sheet column; figures in view that stay the same wake nothing", async () => {
    const { store } = gridInScope({ meta: sheet(cols(0, 1, 2, 3, 4)) });
    store.showPage(40, 3, { total: 100, rows: [viewRow(40)] });
    const [row] = store.loadedPage.value.rows;
    expect([store.cellAt(row, 3)?.value, store.cellAt(row, 4)?.value, store.cellAt(row, 2)]).toEqual([
      "d40",
      "e40",
      undefined,
    ]);
    let woken = 0;
    watch([store.viewFirstRow, store.viewRowCount, store.shownColumns], () => woken++);
    store.showRows(40, 22);
    store.showColumns(3, 4);
    await nextTick();
    expect(woken).toBe(1);
    expect(store.shownColumns.value).toEqual([3, 4]);
    store.showRows(40, 22);
    store.showColumns(3, 4);
    await nextTick();
    expect(woken).toBe(1);
  });

  test("the editor is open on one cell; typing and choosing a type with none open change nothing", () => {
    const { store } = gridInScope();
    store.typeInEditor("x");
    store.chooseEditorKind("date");
    expect(store.editor.value).toBeNull();
    store.startEditing({ row: 3, col: 1, value: "7", kind: "number" });
    store.typeInEditor("8");
    store.chooseEditorKind("text");
    expect(store.editor.value).toEqual({ row: 3, col: 1, value: "8", kind: "text" });
    expect([store.isEditing(3, 1), store.isEditing(3, 2), store.isEditing(null, 1)]).toEqual([true, false, false]);
    store.stopEditing();
    expect(store.isEditing(3, 1)).toBe(false);
  });
});
