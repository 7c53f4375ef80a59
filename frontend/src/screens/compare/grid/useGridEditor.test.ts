import { describe, expect, test, vi } from "vitest";
import { nextTick } from "vue";
import type { Cell, Meta, MergedCell } from "../../../bridge/records";
import { FORMULA_EDIT_MESSAGE } from "./gridLogic";
import { gridInScope, viewRow as shownRow } from "./gridTesting";
import { useGridEditor } from "./useGridEditor";

const cell = (value: string, kind = value ? "number" : "empty", formula: string | null = null): Cell => ({
  value,
  kind,
  formula,
});
const viewRow = (r: number, cells: Cell[]) => shownRow(r, { cells });
const sheet = (version: number, merges: MergedCell[] = []) =>
  ({ path: "/a.xlsx", active: "S", version, merges }) as unknown as Meta;
const merged: MergedCell = { row: 2, col: 0, endRow: 3, endCol: 1, cell: cell("合并", "text") };

// An editable grid whose page's cells are at their sheet columns.
function setup() {
  const { props, store, events, scope, run } = gridInScope({ meta: sheet(1, [merged]), editable: true });
  const selectAt = vi.fn();
  const ed = run(() => useGridEditor(store, { selection: { selectAt } }));
  return { props, store, onEdit: events.edit, onError: events.error, selectAt, scope, ed };
}

const rows = [viewRow(0, [cell("12"), cell(""), cell("3", "number", "A1*3")]), viewRow(3, [cell(""), cell("")])];

describe("cell editor", () => {
  test.each([
    ["a number cell keeps its kind", rows[0], 0, { row: 0, col: 0, value: "12", kind: "number" }],
    ["an empty cell is edited as text", rows[0], 1, { row: 0, col: 1, value: "", kind: "text" }],
    ["a merged cell edits the range's first cell", rows[1], 1, { row: 2, col: 0, value: "合并", kind: "text" }],
  ])("%s", (_, row, col, state) => {
    const { store, selectAt, ed } = setup();
    ed.openEditor(row, col, false);
    expect(selectAt).toHaveBeenCalledWith(row, col, false);
    expect(store.editor.value).toEqual(state);
    expect(store.isEditing(state.row, state.col)).toBe(true);
  });

  test("a formula cell, a read-only grid and a busy screen open no editor", () => {
    const { props, onError, ed } = setup();
    ed.openEditor(rows[0], 2, false);
    expect(onError).toHaveBeenCalledWith(FORMULA_EDIT_MESSAGE);
    props.busy = true;
    ed.openEditor(rows[0], 0, false);
    props.busy = false;
    props.editable = false;
    ed.openEditor(rows[0], 0, false);
    expect(ed.hasEditor()).toBe(false);
  });

  test("a commit raises the edit and keeps the editor; opening another cell commits the open one", () => {
    const { store, onEdit, ed } = setup();
    expect(ed.commitEdit()).toBe(false);
    ed.openEditor(rows[0], 0, false);
    store.typeInEditor("");
    expect(ed.commitEdit()).toBe(true);
    expect(onEdit).toHaveBeenLastCalledWith({
      row: 0,
      col: 0,
      values: [[{ value: "", kind: "empty", formula: null }]],
    });
    store.typeInEditor("7");
    ed.openEditor(rows[0], 1, false);
    expect(onEdit).toHaveBeenLastCalledWith({
      row: 0,
      col: 0,
      values: [[{ value: "7", kind: "number", formula: null }]],
    });
    expect(store.editor.value).toMatchObject({ row: 0, col: 0, value: "7" });
  });

  test("a new version or the end of editing closes it without a commit; after the scope's end nothing does", async () => {
    const { props, onEdit, scope, ed } = setup();
    ed.openEditor(rows[0], 0, false);
    props.meta = sheet(1, [merged]);
    await nextTick();
    expect(ed.hasEditor()).toBe(true);
    props.meta = sheet(2, [merged]);
    await nextTick();
    expect(ed.hasEditor()).toBe(false);
    ed.openEditor(rows[0], 0, false);
    props.editable = false;
    await nextTick();
    expect(ed.hasEditor()).toBe(false);
    props.editable = true;
    ed.openEditor(rows[0], 0, false);
    scope.stop();
    props.meta = sheet(3);
    props.editable = false;
    await nextTick();
    expect(ed.hasEditor()).toBe(true);
    expect(onEdit).not.toHaveBeenCalled();
  });
});
