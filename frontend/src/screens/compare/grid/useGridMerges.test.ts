import { describe, expect, test } from "vitest";
import { effectScope, ref, shallowRef } from "vue";
import type { Meta, MergedCell, ViewRow } from "../../../bridge/records";
import { useGridMerges } from "./useGridMerges";

const merge = (row: number, col: number, endRow: number, endCol: number, value = "m"): MergedCell => ({
  row,
  col,
  endRow,
  endCol,
  cell: { value, kind: "text", formula: null },
});
const viewRow = (r: number, index = r): ViewRow => ({ index, row: r, source: r, cells: [], status: "same", fields: [], label: "" });
const sheet = (merges: MergedCell[]) => ({ merges }) as unknown as Meta;

function setup(merges: MergedCell[], rows: ViewRow[], band: ViewRow[] = []) {
  const meta = shallowRef<Meta | null>(sheet(merges));
  const selected = ref<[number, number, number] | null>(null);
  const scope = effectScope();
  const merged = scope.run(() =>
    useGridMerges({
      meta,
      rows: () => rows,
      band: () => band,
      columnOffsets: ref([0, 100, 200, 300]),
      pitch: 20,
      isCellSelected: (row, col, index) => {
        const s = selected.value;
        return !!s && s[0] === row && s[1] === col && s[2] === index;
      },
    }),
  )!;
  return { meta, selected, scope, merged };
}

describe("merged ranges", () => {
  test("a range hides its cells; a new sheet brings its own ranges", () => {
    const { meta, merged } = setup([merge(1, 0, 2, 1)], []);
    expect([merged.hidden(1, 0), merged.hidden(2, 1), merged.hidden(0, 0), merged.hidden(1, 2), merged.hidden(null, 0)]).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
    meta.value = sheet([merge(0, 2, 0, 2)]);
    expect([merged.hidden(1, 0), merged.hidden(0, 2)]).toEqual([false, true]);
  });

  test("without ranges the blocks are one empty list, whatever the rows", () => {
    const a = setup([], [viewRow(0)]).merged.overlays.value;
    const b = setup([], [viewRow(5)]).merged.overlays.value;
    expect(a).toEqual([]);
    expect(a).toBe(b);
  });

  test("a block over the loaded rows and one over the band; the band's selection is asked with index -1", () => {
    const { selected, merged } = setup([merge(1, 1, 2, 2, "合并")], [viewRow(0), viewRow(1), viewRow(2)], [viewRow(1, 40)]);
    const [block] = merged.overlays.value;
    expect(block).toMatchObject({ anchorRow: 1, col: 1, top: 20, height: 40, width: 200, text: "合并", selected: false });
    selected.value = [2, 2, 2];
    expect(merged.overlays.value[0].selected).toBe(true);
    expect(merged.bandOverlays.value[0].selected).toBe(false);
    selected.value = [1, 1, -1];
    expect(merged.bandOverlays.value[0]).toMatchObject({ anchorRow: 1, top: 0, height: 20, selected: true });
  });
});
