import { describe, expect, test, vi } from "vitest";
import type { Cell, Meta, MergedCell, ViewRow } from "../../../bridge/records";
import { gridInScope } from "./gridTesting";
import { useGridSelection } from "./useGridSelection";

const cell = (value: string): Cell => ({ value, kind: "text", formula: null });
const viewRow = (r: number | null, index: number, source: number | null = r): ViewRow => ({
  index,
  row: r,
  source,
  cells: [cell(`r${r}c0`), cell(`r${r}c1`)],
  status: "same",
  fields: [],
  label: "",
});
const sheet = (path: string, active = "S", merges: MergedCell[] = []) => ({ path, active, merges }) as unknown as Meta;
const merged: MergedCell = { row: 4, col: 0, endRow: 5, endCol: 1, cell: cell("M") };

// Three loaded rows from display position 100, the last a placeholder row.
function setup() {
  const { props, store, events, scope, run } = gridInScope({ meta: sheet("/a.xlsx", "S", [merged]) });
  const rows = [viewRow(3, 10), viewRow(4, 11), viewRow(null, 12)];
  store.showPage(100, 0, { total: 200, rows });
  const reveal = vi.fn();
  const sel = run(() => useGridSelection(store, { scale: { reveal } }));
  return { props, store, rows, onSelect: events.select, reveal, scope, sel };
}

describe("grid selection", () => {
  test("a click selects the cell, shift extends, a merged cell selects its range; the payload names the place", () => {
    const { store, rows, onSelect, sel } = setup();
    sel.selectAt(rows[0], 1, false);
    expect(onSelect).toHaveBeenLastCalledWith({
      row: 3,
      col: 1,
      index: 10,
      source: 3,
      cell: cell("r3c1"),
      endRow: 3,
      endCol: 1,
      visible: 100,
    });
    sel.selectAt(rows[1], 0, false, new MouseEvent("click", { shiftKey: true }));
    expect(store.selection.value).toEqual({ row: 3, col: 1, endRow: 4, endCol: 0 });
    sel.selectAt(rows[1], 1, true);
    expect(store.selection.value).toEqual({ row: 4, col: 0, endRow: 5, endCol: 1 });
    expect(onSelect).toHaveBeenLastCalledWith(
      expect.objectContaining({ index: -1, visible: -1, endRow: 5, endCol: 1 }),
    );
    // A placeholder row has no cell to select.
    sel.selectAt(rows[2], 0, false);
    expect(onSelect).toHaveBeenCalledTimes(3);
  });

  test("the screen's selection: a placeholder row, a merged range; each is revealed at its position", () => {
    const { store, reveal, onSelect, sel } = setup();
    sel.setSelection({ row: null, col: 0, endCol: 1, index: 12 }, 7);
    expect(store.isRowSelected(null, 12)).toBe(true);
    expect(store.isCellSelected(null, 1, 12)).toBe(true);
    expect(store.selection.value).toBeNull();
    expect(reveal).toHaveBeenLastCalledWith(7, 0);
    sel.setSelection({ row: 5, col: 1, endRow: null, endCol: 1, index: 0 }, -1);
    expect(store.selection.value).toEqual({ row: 4, col: 0, endRow: 5, endCol: 1 });
    expect(store.isRowSelected(null, 12)).toBe(false);
    expect([store.isColumnSelected(0), store.isColumnSelected(2)]).toEqual([true, false]);
    expect(reveal).toHaveBeenLastCalledWith(-1, 1);
    expect(onSelect).not.toHaveBeenCalled();
  });

  test("another file or sheet clears it, a new Meta of the same sheet does not; the scope's end stops watching", async () => {
    const { props, store, rows, scope, sel } = setup();
    sel.selectAt(rows[0], 0, false);
    props.meta = sheet("/a.xlsx");
    await Promise.resolve();
    expect(store.selection.value).not.toBeNull();
    props.meta = sheet("/a.xlsx", "T");
    await Promise.resolve();
    expect(store.selection.value).toBeNull();
    sel.selectAt(rows[0], 0, false);
    scope.stop();
    props.meta = sheet("/b.xlsx");
    await Promise.resolve();
    expect(store.selection.value).not.toBeNull();
  });
});
