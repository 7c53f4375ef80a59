import { describe, expect, test } from "vitest";
import type { Meta, MergedCell, ViewRow } from "../../../bridge/records";
import { gridInScope, viewRow as shownRow } from "./gridTesting";
import { useGridMerges } from "./useGridMerges";

const merge = (row: number, col: number, endRow: number, endCol: number, value = "m"): MergedCell => ({
  row,
  col,
  endRow,
  endCol,
  cell: { value, kind: "text", formula: null },
});
const viewRow = (r: number, index = r) => shownRow(r, { index });
const sheet = (merges: MergedCell[]) =>
  ({ merges, columns: [0, 1, 2].map((id) => ({ id, source: id })) }) as unknown as Meta;

// Columns of 100 px, rows of 20 px.
function setup(merges: MergedCell[], rows: ViewRow[], band: ViewRow[] = []) {
  const { props, store, scope, run } = gridInScope({ meta: sheet(merges) }, 20);
  [0, 1, 2].forEach((c) => store.setWidth(c, 100));
  store.showPage(0, 0, { total: rows.length, rows });
  store.showBand(band);
  const merged = run(() => useGridMerges(store));
  return { props, store, scope, merged };
}

describe("merged ranges", () => {
  test("a range hides its cells; a new sheet brings its own ranges", () => {
    const { props, merged } = setup([merge(1, 0, 2, 1)], []);
    expect([
      merged.hidden(1, 0),
      merged.hidden(2, 1),
      merged.hidden(0, 0),
      merged.hidden(1, 2),
      merged.hidden(null, 0),
    ]).toEqual([true, true, false, false, false]);
    props.meta = sheet([merge(0, 2, 0, 2)]);
    expect([merged.hidden(1, 0), merged.hidden(0, 2)]).toEqual([false, true]);
  });

  test("without ranges the blocks are one empty list, whatever the rows", () => {
    const a = setup([], [viewRow(0)]).merged.overlays.value;
    const b = setup([], [viewRow(5)]).merged.overlays.value;
    expect(a).toEqual([]);
    expect(a).toBe(b);
  });

  test("a block over the loaded rows and one over the band, each selected with a cell of its run", () => {
    const { store, merged } = setup(
      [merge(1, 1, 2, 2, "合并")],
      [viewRow(0), viewRow(1), viewRow(2)],
      [viewRow(1, 40)],
    );
    const [block] = merged.overlays.value;
    expect(block).toMatchObject({
      anchorRow: 1,
      col: 1,
      top: 20,
      height: 40,
      width: 200,
      text: "合并",
      selected: false,
    });
    store.select({ row: 2, col: 2, endRow: 2, endCol: 2 });
    expect(merged.overlays.value[0].selected).toBe(true);
    expect(merged.bandOverlays.value[0].selected).toBe(false);
    store.select({ row: 1, col: 1, endRow: 1, endCol: 1 });
    expect(merged.bandOverlays.value[0]).toMatchObject({ anchorRow: 1, top: 0, height: 20, selected: true });
  });
});
