// Editing the working copy, the insert/delete dialog, the sides' files, save-as and the report
// export, and the rule templates, each against a fake back end.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, settle } from "../../testing/fakeHost";
import { inScope, meta, stopScopes } from "./composableTesting";
import { TEMPLATE_STORAGE_KEY } from "./ruleTemplates";
import { useCompareSides } from "./useCompareSides";
import { useRuleTemplates } from "./useRuleTemplates";
import { useSaveAndReport } from "./useSaveAndReport";
import { useStructuralEdit } from "./useStructuralEdit";
import { useWorkingCopy } from "./useWorkingCopy";

afterEach(() => {
  stopScopes();
  removeFakeHost();
  localStorage.clear();
});

const left = meta("左.xlsx", ["编号", "名称"]);
const right = meta("右.xlsx", ["编号", "名称"], { rows: 7 });

/** A back end that answers metadata for both sides; `answers` overrides a command (a function is called). */
function backEnd(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}, dialog: Record<string, unknown> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const host = installFakeHost({
    invoke: (name, args) => {
      calls.push([name, args]);
      if (answers[name]) return answers[name](args);
      if (name === "get_meta" || name === "edit" || name === "load_book") return args.side === "right" ? right : left;
      return null;
    },
    request: (facility) => dialog[facility] ?? null,
  });
  return { calls, host, names: () => calls.map(([n]) => n) };
}

function withBothSides<T>(setup: Parameters<typeof inScope<T>>[0]) {
  return inScope((state) => {
    state.sideMeta.left = left;
    state.sideMeta.right = right;
    return setup(state);
  });
}

describe("useWorkingCopy", () => {
  it("stops an action when the pane's open editor holds a refused value, and puts the focus back in it", async () => {
    backEnd();
    const { state, result, grids } = withBothSides((state) => useWorkingCopy(state, { scheduleAutoCompare: vi.fn() }));
    grids.left.commitEdit.mockImplementation(() => {
      // The pane raises its edit while a job holds the workspace: it is refused.
      state.busy.value = true;
      result.onGridEdit("left", { row: 1, col: 0, values: [] });
      state.busy.value = false;
      return true;
    });
    expect(await result.commitOpenEditors()).toBe(false);
    expect(grids.left.focusEditor).toHaveBeenCalledOnce();
    expect(grids.right.commitEdit).not.toHaveBeenCalled();
  });

  it("a row deletion that takes the header row asks for the rules again, and the result is stale", async () => {
    const { calls } = backEnd();
    const { state, result } = withBothSides((state) => {
      state.hasResult.value = true;
      state.rules.headerLeft = 2;
      state.rules.startLeft = 3;
      return useWorkingCopy(state, { scheduleAutoCompare: vi.fn() });
    });
    expect(await result.submitEdit("left", "deleteRows", 1, 0, 1)).toBe(true);
    expect(calls[0]).toEqual(["edit", { side: "left", request: { action: "deleteRows", row: 1, col: 0, count: 1, values: [], version: 0 } }]);
    expect([state.rules.headerLeft, state.rules.startLeft]).toEqual([2, 3]);
    expect(state.noticeText.value).toBe("表头行已删除，请在比较规则中重新确认表头、数据范围和字段映射。");
    expect(state.rulesOpen.value).toBe(true);
    expect(state.hasResult.value).toBe(false);
    expect(state.statusText.value).toBe("工作副本已修改 · 结束编辑后自动对比");
  });

  it("turning editing on shows all rows unsearched; without a result it schedules the run", async () => {
    backEnd();
    const scheduleAutoCompare = vi.fn();
    const { state, result } = withBothSides((state) => useWorkingCopy(state, { scheduleAutoCompare }));
    state.filter.value = "diff";
    state.appliedSearch.value = "甲";
    await result.toggleEditMode("right");
    expect([state.sideEditing.right, state.activeSide.value, state.filter.value, state.appliedSearch.value]).toEqual([true, "right", "all", ""]);
    expect(scheduleAutoCompare).toHaveBeenCalledOnce();
  });
});

describe("useStructuralEdit", () => {
  it("asks for the edit switch first, then starts at the selection and sends what the dialog says", async () => {
    backEnd();
    const hooks = { commitOpenEditors: vi.fn(async () => true), submitEdit: vi.fn(async () => true) };
    const { state, result } = withBothSides((state) => useStructuralEdit(state, hooks));
    result.requestStructuralEdit("insertRows");
    expect(state.noticeText.value).toBe("请先在目标侧开启“编辑”，并选择单元格。");
    expect(result.structuralEdit.value).toBeNull();

    state.sideEditing.left = true;
    state.selections.left = { row: 4, col: 1, endRow: 2, endCol: 1, index: 0, source: null, cell: { value: "", kind: "empty", formula: null }, visible: 0 } as never;
    result.requestStructuralEdit("deleteRows");
    expect(result.structuralEdit.value).toEqual({ action: "deleteRows", axis: "行", at: 2, count: 3, startText: "3" });
    result.onStructuralStart({ target: { value: "" } } as unknown as Event);
    expect(result.structuralValid.value).toBe(false);
    result.onStructuralStart({ target: { value: "6" } } as unknown as Event);
    await result.confirmStructuralEdit();
    expect(hooks.submitEdit).toHaveBeenCalledWith("left", "deleteRows", 5, 0, 3);
    expect(result.structuralEdit.value).toBeNull();
  });
});

describe("useCompareSides", () => {
  function sidesInScope(state: Parameters<typeof useCompareSides>[0]) {
    const hooks = {
      commitOpenEditors: vi.fn(async () => true),
      scheduleAutoCompare: vi.fn(),
      schedulePoll: vi.fn(),
      startComparison: vi.fn(async () => {}),
    };
    return { hooks, sides: useCompareSides(state, hooks) };
  }

  it("swaps the sides with their paths, rows and mappings, then schedules the run", async () => {
    backEnd();
    const { state, result } = withBothSides((state) => {
      Object.assign(state.rules, { headerLeft: 1, headerRight: 3, startLeft: 2, startRight: 4, mappings: [{ left: 0, right: 1, key: true, enabled: true, kind: "user" }] });
      state.sidePath.left = left.path;
      state.sidePath.right = right.path;
      return sidesInScope(state);
    });
    await result.sides.swapSides();
    expect([state.sideMeta.left, state.sideMeta.right]).toEqual([right, left]);
    expect([state.sidePath.left, state.rules.headerLeft, state.rules.startLeft]).toEqual([right.path, 3, 4]);
    expect(state.rules.mappings[0]).toMatchObject({ left: 1, right: 0 });
    expect(result.hooks.scheduleAutoCompare).toHaveBeenCalledOnce();
  });

  it("opens two dropped files on the active side and then the other one, until its scope ends", async () => {
    const { host, calls } = backEnd();
    const { state, stop } = inScope((state) => {
      state.activeSide.value = "right";
      return sidesInScope(state);
    });
    await settle();
    host.deliver("file-drop", { type: "drop", paths: ["/d/一.xlsx", "/d/二.xlsx"] });
    await settle();
    expect(calls.filter(([n]) => n === "load_book").map(([, a]) => [a.side, a.path])).toEqual([
      ["right", "/d/一.xlsx"],
      ["left", "/d/二.xlsx"],
    ]);
    expect(state.statusText.value).toBe("文件已就绪，正在自动对比…");
    stop();
    expect(host.request).toHaveBeenCalledWith("event.unlisten", expect.anything());
    host.deliver("file-drop", { type: "drop", paths: ["/d/三.xlsx"] });
    await settle();
    expect(calls.filter(([n]) => n === "load_book")).toHaveLength(2);
  });
});

describe("useSaveAndReport", () => {
  function reportInScope(outcome: "ok" | "declined") {
    const hooks = {
      commitOpenEditors: vi.fn(async () => true),
      sourceCheck: vi.fn(async () => outcome),
      runningCheck: vi.fn(() => null),
      checkChangedSources: vi.fn(async () => true),
    };
    const scoped = withBothSides((state) => {
      state.hasResult.value = true;
      return useSaveAndReport(state, hooks);
    });
    return { ...scoped, hooks };
  }

  it("exports no report over sources that changed on disk, and checks them again when the back end finds it", async () => {
    const { names } = backEnd({ export_report: () => Promise.reject("源文件已被外部修改") }, { "dialog.save": "/d/报告.xlsx" });
    const declined = reportInScope("declined");
    await declined.result.exportCompareReport();
    expect(declined.state.noticeText.value).toBe("源文件已在磁盘上变化，报告未导出；请重新加载文件并对比后再导出。");
    expect(names()).not.toContain("export_report");

    const { state, result, hooks } = reportInScope("ok");
    await result.exportCompareReport();
    expect(names()).toContain("export_report");
    expect([state.statusText.value, state.busy.value]).toEqual(["报告未导出：源文件已被外部修改", false]);
    await settle();
    expect(hooks.checkChangedSources).toHaveBeenCalledOnce();
  });

  it("saves a side only after the scope question, and reads its metadata again", async () => {
    const { names } = backEnd({}, { "dialog.message": "是", "dialog.save": "/d/左_编辑.xlsx" });
    const { state, result } = reportInScope("ok");
    await result.saveSideData("left");
    expect(names()).toEqual(["save_data", "get_meta"]);
    expect(state.noticeText.value).toBe("数据已保存：/d/左_编辑.xlsx");
  });
});

describe("useRuleTemplates", () => {
  it("reads the stored templates at the start, saves the rules under a name and deletes them", () => {
    backEnd();
    localStorage.setItem(TEMPLATE_STORAGE_KEY, "[]");
    const { state, result } = withBothSides((state) => useRuleTemplates(state));
    expect(result.templates.value).toEqual([]);
    result.templateName.value = "  月度  ";
    result.saveRuleTemplate();
    expect(result.templates.value.map((t) => t.name)).toEqual(["月度"]);
    expect(JSON.parse(localStorage.getItem(TEMPLATE_STORAGE_KEY)!)[0].name).toBe("月度");
    expect([result.templateName.value, state.noticeText.value]).toEqual(["", "规则模板已保存到本机"]);
    result.deleteRuleTemplate("月度");
    expect(localStorage.getItem(TEMPLATE_STORAGE_KEY)).toBe("[]");
  });
});
