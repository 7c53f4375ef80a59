// The two panes kept in step: scrolls while synchronised, and column widths through the key mappings.
import { afterEach, describe, expect, it } from "vitest";
import { nextTick } from "vue";
import { inScope, meta, stopScopes } from "../composableTesting";
import { useCompareMirror } from "./useCompareMirror";

afterEach(stopScopes);

describe("useCompareMirror", () => {
  it("sets a width on the column the key mapping names, and follows scrolls only while synchronised", async () => {
    const { store, result, grids, stop } = inScope((store) => {
      store.sideMeta.left = meta("a.xlsx", ["编号", "名称"]);
      store.sideMeta.right = meta("b.xlsx", ["名称", "编号"]);
      store.rules.mode = "key";
      store.rules.mappings = [{ left: 1, right: 0, key: false, enabled: true, kind: "auto" }];
      return useCompareMirror(store);
    });
    result.mirrorColumnWidth("left", 1, 120);
    expect(grids.right.setWidth).toHaveBeenCalledWith(0, 120);
    result.syncScroll.value = false;
    await nextTick();
    result.mirrorScroll("left", 40, 0);
    expect(grids.right.scrollTo).not.toHaveBeenCalled();
    result.syncScroll.value = true;
    await nextTick();
    expect(grids.right.scrollTo).toHaveBeenCalledWith(0, 0);
    expect(store.widthsTick.value).toBe(2);
    stop();
    result.syncScroll.value = false;
    await nextTick();
    result.syncScroll.value = true;
    await nextTick();
    expect(grids.right.scrollTo).toHaveBeenCalledOnce();
  });

  it.each([
    ["position mode, the same column", "position", [], 1, [[1, 90]]],
    [
      "key mode, a mapping to a column the other sheet lacks",
      "key",
      [{ left: 1, right: 7, key: false, enabled: true, kind: "auto" }],
      1,
      [],
    ],
    ["a column the side does not have", "position", [], 5, []],
  ] as const)("a width set in %s", (_, mode, mappings, col, widths) => {
    const { result, grids } = inScope((store) => {
      store.sideMeta.left = meta("a.xlsx", ["编号", "名称"]);
      store.sideMeta.right = meta("b.xlsx", ["名称", "编号"]);
      store.rules.mode = mode;
      store.rules.mappings = mappings.map((m) => ({ ...m }));
      return useCompareMirror(store);
    });
    result.mirrorColumnWidth("left", col, 90);
    expect(grids.right.setWidth.mock.calls).toEqual(widths);
  });
});
