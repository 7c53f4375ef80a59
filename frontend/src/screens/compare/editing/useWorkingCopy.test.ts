// Editing the working copy against a fake back end: the open cell editors, one edit and what it
// shifts in the rules, the edit switch, and undo and redo.
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeHost, settle } from "../../../testing/fakeHost";
import { backEnd, left, meta, stopScopes, withBothSides } from "../composableTesting";
import { useWorkingCopy } from "./useWorkingCopy";

afterEach(() => {
  stopScopes();
  removeFakeHost();
});

describe("useWorkingCopy", () => {
  it("stops an action when the pane's open editor holds a refused value, and puts the focus back in it", async () => {
    backEnd();
    const { store, result, grids } = withBothSides((store) => useWorkingCopy(store));
    grids.left.commitEdit.mockImplementation(() => {
      // The pane raises its edit while a job holds the workspace: it is refused.
      store.busy.value = true;
      result.onGridEdit("left", { row: 1, col: 0, values: [] });
      store.busy.value = false;
      return true;
    });
    expect(await result.commitOpenEditors()).toBe(false);
    expect(grids.left.focusEditor).toHaveBeenCalledOnce();
    expect(grids.right.commitEdit).not.toHaveBeenCalled();
  });

  it("a row deletion that takes the header row asks for the rules again, and the result is stale", async () => {
    const { calls } = backEnd();
    const { store, result } = withBothSides((store) => {
      store.hasResult.value = true;
      store.rules.headerLeft = 2;
      store.rules.startLeft = 3;
      return useWorkingCopy(store);
    });
    expect(await result.submitEdit("left", "deleteRows", 1, 0, 1)).toBe(true);
    expect(calls[0]).toEqual([
      "edit",
      { side: "left", request: { action: "deleteRows", row: 1, col: 0, count: 1, values: [], version: 0 } },
    ]);
    expect([store.rules.headerLeft, store.rules.startLeft]).toEqual([2, 3]);
    expect(store.noticeText.value).toBe("表头行已删除，请在比较规则中重新确认表头、数据范围和字段映射。");
    expect(store.rulesOpen.value).toBe(true);
    expect(store.hasResult.value).toBe(false);
    expect(store.statusText.value).toBe("工作副本已修改 · 结束编辑后自动对比");
  });

  it.each([
    ["three rows inserted above the header", "insertRows", 0, 3, [4, 5]],
    ["rows inserted below the data start", "insertRows", 4, 2, [1, 2]],
    ["the data start deleted", "deleteRows", 1, 2, [1, 2]],
  ] as const)("%s moves the side's header and data start with them", async (_, action, row, count, rows) => {
    backEnd();
    const { store, result } = withBothSides((store) => useWorkingCopy(store));
    await result.submitEdit("right", action, row, 0, count);
    expect([store.rules.headerRight, store.rules.startRight]).toEqual(rows);
    expect([store.rules.headerLeft, store.rules.startLeft]).toEqual([1, 2]);
  });

  it("an edit keeps a notice about the rules but not an earlier error; a refused one shows the back end's message", async () => {
    backEnd({ edit: () => Promise.reject("工作副本版本已变化，请重试") });
    const { store, result } = withBothSides((store) => useWorkingCopy(store));
    store.showNotice("已加载规则，请核验字段映射后执行");
    store.showError("旧的错误");
    expect(await result.submitEdit("left", "cells", 0, 0, 1, [])).toBe(false);
    expect([store.errorText.value, store.noticeText.value, store.busy.value]).toEqual([
      "工作副本版本已变化，请重试",
      "已加载规则，请核验字段映射后执行",
      false,
    ]);
  });

  it("turning editing on shows all rows unsearched and answers that the switch flipped; a busy screen flips nothing", async () => {
    backEnd();
    const { store, result } = withBothSides((store) => useWorkingCopy(store));
    store.filter.value = "diff";
    store.appliedSearch.value = "甲";
    store.searchInput.value = "甲";
    expect(await result.toggleEditMode("right")).toBe(true);
    expect([
      store.sideEditing.right,
      store.activeSide.value,
      store.filter.value,
      store.appliedSearch.value,
      store.searchInput.value,
    ]).toEqual([true, "right", "all", "", ""]);
    store.busy.value = true;
    expect(await result.toggleEditMode("right")).toBe(false);
    expect(store.sideEditing.right).toBe(true);
  });

  it("undo works on the active side only while it has something to undo, and opens the rules to check them", async () => {
    const { names } = backEnd();
    const { store, result } = withBothSides((store) => useWorkingCopy(store));
    await result.undoRedo("undo");
    expect(names()).toEqual([]);
    store.setMeta("left", meta("左.xlsx", ["编号"], { undo: 1 }));
    await result.undoRedo("redo");
    expect(names()).toEqual([]);
    await result.undoRedo("undo");
    await settle();
    expect(names()).toEqual(["edit", "get_meta"]);
    expect(store.sideMeta.left).toEqual(left);
    expect([store.noticeText.value, store.rulesOpen.value]).toEqual([
      "已恢复数据，请确认表头和数据起始行；关闭规则并结束编辑后自动对比。",
      true,
    ]);
  });
});
