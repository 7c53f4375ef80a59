// The store's actions: what ends a result, what a side's metadata and a swap change, and the header
// band the panes freeze.
import { afterEach, describe, expect, it } from "vitest";
import { nextTick } from "vue";
import { inScope, left, meta, right, stopScopes, withBothSides } from "./composableTesting";

afterEach(stopScopes);

const summary = { counts: { modified: 1 }, total: 1, elapsedMs: 1, mode: "position" };

describe("createCompareStore", () => {
  it("a result taken shows all rows from the top; invalidating it drops the answers under way and says a run follows", () => {
    const { store } = withBothSides(() => null);
    store.setFilter("diff");
    store.showRecord({ left: 1, right: 1 } as never, 4);
    const revision = store.revision.value;
    store.takeResult(summary);
    expect([store.hasResult.value, store.filter.value, store.currentRecord.value, store.revision.value]).toEqual([
      true,
      "all",
      null,
      revision + 1,
    ]);
    expect(store.statusText.value).toBe("准备就绪，选择两份 Excel 开始对比");

    const current = store.recordAnswers.take();
    store.setNavPosition(5);
    store.invalidateResult();
    expect(current()).toBe(false);
    expect([
      store.hasResult.value,
      store.navPosition.value,
      store.currentResultIndex.value,
      store.revision.value,
    ]).toEqual([false, -1, -1, revision + 2]);
    expect(store.summary.value).toEqual(summary);
    expect(store.statusText.value).toBe("数据或规则已变化，将自动对比");
  });

  it("says nothing about a run to follow while there has been none", () => {
    const { store } = inScope(() => null);
    store.invalidateResult();
    expect(store.statusText.value).toBe("准备就绪，选择两份 Excel 开始对比");
  });

  it("names a column whose header cell is empty by its letters, and has the widths read again once drawn", async () => {
    const { store } = inScope(() => null);
    const tick = store.widthsTick.value;
    store.setMeta("left", meta("左.xlsx", ["编号", "", "金额", ""]));
    expect(store.sideMeta.left!.headers).toEqual(["编号", "B", "金额", "D"]);
    expect(store.widthsTick.value).toBe(tick);
    await nextTick();
    expect(store.widthsTick.value).toBe(tick + 1);
  });

  it("a swap exchanges the sides, their paths, switches, rows and mapping ids, and keeps the active side", () => {
    const { store } = withBothSides(() => null);
    Object.assign(store.rules, { headerLeft: 2, startLeft: 3, endRight: 9, columnLeft: 1, columnRight: 0 });
    store.rules.mappings = [{ left: 0, right: 1, key: true, enabled: false, kind: "text" }];
    store.sidePath.left = "/d/甲.xlsx";
    store.setEditing("right", true);
    store.setActiveSide("right");
    store.swapSides();
    expect([store.sideMeta.left, store.sideMeta.right, store.sidePath.right, store.sideEditing.left]).toEqual([
      right,
      left,
      "/d/甲.xlsx",
      true,
    ]);
    expect(store.rules).toMatchObject({
      headerRight: 2,
      startRight: 3,
      headerLeft: 1,
      endLeft: 9,
      endRight: null,
      columnLeft: 0,
      columnRight: 1,
    });
    expect(store.rules.mappings).toEqual([{ left: 1, right: 0, key: true, enabled: false, kind: "text" }]);
    expect(store.activeSide.value).toBe("right");
  });

  it("maps the fields only once both sides are loaded", () => {
    const { store } = inScope(() => null);
    store.rules.mappings = [{ left: 5, right: 5, key: true, enabled: true, kind: "user" }];
    store.setMeta("left", left);
    store.mapFields();
    expect(store.rules.mappings).toHaveLength(1);
    store.setMeta("right", meta("右.xlsx", ["名称", "编号"]));
    store.mapFields();
    expect(store.rules.mappings.map((m) => [m.left, m.right])).toEqual([
      [0, 1],
      [1, 0],
    ]);
  });

  it.each([
    ["aligned, the longer sheet caps the band", true, false, 5, [2, 4], 4],
    ["aligned, a band within both sheets", true, false, 2, [3, 4], 2],
    ["an edit switch on, each pane caps its own band", true, true, 5, [2, 4], 5],
    ["no result", false, false, 5, [2, 4], 5],
  ])("the panes freeze their header band: %s", (_, result, editing, headerRow, rows, band) => {
    const { store } = inScope((store) => {
      store.setMeta("left", meta("左.xlsx", ["编号"], { rows: rows[0] }));
      store.setMeta("right", meta("右.xlsx", ["编号"], { rows: rows[1] }));
      return null;
    });
    if (result) store.takeResult(summary);
    store.setEditing("left", editing);
    store.headerRow.value = headerRow;
    expect(store.gridHeaderRow.value).toBe(band);
    expect(store.frozenOf("left")).toBe(Math.min(headerRow, rows[0]));
  });
});
