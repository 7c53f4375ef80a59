// The sides and their files against a fake back end: opening a workbook, the example files, the swap,
// the reload and the headers read again, each with what it answers for the flow.
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeHost } from "../../../testing/fakeHost";
import { backEnd, committing, inScope, left, meta, right, stopScopes, withBothSides } from "../composableTesting";
import type { CompareStore } from "../compareStore";
import { useCompareSides } from "./useCompareSides";

afterEach(() => {
  stopScopes();
  removeFakeHost();
});

function sidesOver(store: CompareStore) {
  const editing = committing();
  return { editing, sides: useCompareSides(store, { editing }) };
}

describe("useCompareSides", () => {
  it("opens a workbook with the rules' header row, maps the fields and answers that the side is loaded", async () => {
    const titled = meta("右.xlsx", ["标题", "B"]);
    const { calls } = backEnd({ load_book: () => titled, get_meta: () => right });
    const { store, result, grids } = inScope((store) => {
      store.sideMeta.left = left;
      store.rules.headerRight = 3;
      store.sideEditing.left = true;
      return sidesOver(store);
    });
    expect(await result.sides.openBook("right", "/d/右.xlsx")).toBe("loaded");
    expect(calls).toEqual([
      ["load_book", { side: "right", path: "/d/右.xlsx", sheet: null }],
      ["get_meta", { side: "right", header: 3 }],
    ]);
    expect([store.sideMeta.right, store.sidePath.right, store.sideEditing.left]).toEqual([right, right.path, false]);
    expect(store.rules.mappings.map((m) => [m.left, m.right, m.key])).toEqual([
      [0, 0, true],
      [1, 1, false],
    ]);
    expect(store.statusText.value).toBe("文件已就绪，正在自动对比…");
    expect(grids.right.jump).toHaveBeenCalledWith(0);
  });

  it.each([
    [
      "a refused file",
      { load_book: () => Promise.reject("当前版本仅支持未加密 XLSX 文件") },
      {},
      "failed",
      "当前版本仅支持未加密 XLSX 文件",
    ],
    ["a cancelled dialog", {}, { "dialog.open": null }, "none", ""],
  ])("%s leaves the side and the status as they were", async (_, answers, dialog, outcome, error) => {
    const { names } = backEnd(answers, dialog);
    const { store, result } = inScope((store) => sidesOver(store));
    const path = outcome === "none" ? undefined : "/d/旧.xls";
    expect(await result.sides.openBook("left", path)).toBe(outcome);
    expect([store.sideMeta.left, store.statusText.value, store.errorText.value, store.busy.value]).toEqual([
      null,
      "准备就绪，选择两份 Excel 开始对比",
      error,
      false,
    ]);
    expect(names()).toEqual(outcome === "none" ? [] : ["load_book"]);
  });

  it("keeps a dirty side when its edits may not be dropped", async () => {
    const { names } = backEnd({}, { "dialog.message": "否" });
    const dirty = meta("左.xlsx", ["编号"], { dirty: true });
    const { store, result } = inScope((store) => {
      store.sideMeta.left = dirty;
      return sidesOver(store);
    });
    expect(await result.sides.openBook("left", "/d/新.xlsx")).toBe("none");
    expect(await result.sides.loadExcelDemo()).toBe(false);
    expect([names(), store.sideMeta.left]).toEqual([[], dirty]);
  });

  it("loads the example files with their row-1 headers", async () => {
    const { names } = backEnd({ load_demo: () => ({ left, right }) });
    const { store, result } = inScope((store) => {
      store.rules.headerLeft = 2;
      return sidesOver(store);
    });
    expect(await result.sides.loadExcelDemo()).toBe(true);
    expect(names()).toEqual(["load_demo"]);
    expect([store.sidePath.left, store.sidePath.right, store.statusText.value]).toEqual([
      left.path,
      right.path,
      "已载入示例，正在自动对比…",
    ]);
  });

  it("swaps the sides with their paths, rows and mappings, and answers that it did", async () => {
    backEnd();
    const { store, result } = withBothSides((store) => {
      Object.assign(store.rules, {
        headerLeft: 1,
        headerRight: 3,
        startLeft: 2,
        startRight: 4,
        mappings: [{ left: 0, right: 1, key: true, enabled: true, kind: "user" }],
      });
      store.sidePath.left = left.path;
      store.sidePath.right = right.path;
      return sidesOver(store);
    });
    expect(await result.sides.swapSides()).toBe(true);
    expect([store.sideMeta.left, store.sideMeta.right]).toEqual([right, left]);
    expect([store.sidePath.left, store.rules.headerLeft, store.rules.startLeft]).toEqual([right.path, 3, 4]);
    expect(store.rules.mappings[0]).toMatchObject({ left: 1, right: 0 });
  });

  it("a failed swap exchanges nothing", async () => {
    backEnd({ swap: () => Promise.reject("状态不可用") });
    const { store, result } = withBothSides((store) => sidesOver(store));
    expect(await result.sides.swapSides()).toBe(false);
    expect([store.sideMeta.left, store.errorText.value]).toEqual([left, "状态不可用"]);
  });

  it("reloads the loaded sides, asking first only when one has unsaved edits", async () => {
    const { calls, host } = backEnd({}, { "dialog.message": "否" });
    const { store, result, grids } = inScope((store) => {
      store.sideMeta.right = meta("右.xlsx", ["编号"], { dirty: true });
      store.sidePath.right = "/d/别的.xlsx";
      return sidesOver(store);
    });
    expect(await result.sides.reloadFiles()).toBe(false);
    expect(calls).toEqual([]);
    host.request.mockImplementation(async (facility) => (facility === "dialog.message" ? "是" : null));
    expect(await result.sides.reloadFiles()).toBe(true);
    expect(calls).toEqual([
      ["reload_sources", { sides: ["right"] }],
      ["get_meta", { side: "right", header: 1 }],
    ]);
    expect([store.sideMeta.right, store.sidePath.right]).toEqual([right, right.path]);
    expect(grids.right.clearSelection).toHaveBeenCalledOnce();
  });

  it("reads a side's headers again at a new header row and maps the fields from them", async () => {
    const renamed = meta("左.xlsx", ["名称", "编号"]);
    const { calls } = backEnd({ get_meta: () => renamed });
    const { store, result } = withBothSides((store) => {
      store.rules.headerLeft = 2;
      store.hasResult.value = true;
      return sidesOver(store);
    });
    await result.sides.refreshMeta("left");
    expect(calls).toEqual([["get_meta", { side: "left", header: 2 }]]);
    expect(store.rules.mappings.map((m) => [m.left, m.right])).toEqual([
      [0, 1],
      [1, 0],
    ]);
    expect(store.hasResult.value).toBe(false);
  });
});
