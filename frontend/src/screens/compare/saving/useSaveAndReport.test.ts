// Save-as of a side and the report export against a fake back end, with the source check before the
// export answered as a test needs.
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost, settle } from "../../../testing/fakeHost";
import { backEnd, committing, stopScopes, withBothSides } from "../composableTesting";
import type { CheckOutcome } from "../run/useOutsideChanges";
import { useSaveAndReport } from "./useSaveAndReport";

afterEach(() => {
  stopScopes();
  removeFakeHost();
});

function reportInScope(outcome: CheckOutcome, running: Promise<CheckOutcome> | null = null) {
  const editing = committing();
  const outside = {
    sourceCheck: vi.fn(async () => outcome),
    runningCheck: vi.fn(() => running),
    checkChangedSources: vi.fn(async () => true),
  };
  const scoped = withBothSides((store) => {
    store.hasResult.value = true;
    return useSaveAndReport(store, { editing, outside });
  });
  return { ...scoped, editing, outside };
}

describe("useSaveAndReport", () => {
  it("exports no report over sources that changed on disk, and checks them again when the back end finds it", async () => {
    const { names } = backEnd(
      { export_report: () => Promise.reject("源文件已被外部修改") },
      { "dialog.save": "/d/报告.xlsx" },
    );
    const declined = reportInScope("declined");
    await declined.result.exportCompareReport();
    expect(declined.store.noticeText.value).toBe("源文件已在磁盘上变化，报告未导出；请重新加载文件并对比后再导出。");
    expect(names()).not.toContain("export_report");

    const { store, result, outside } = reportInScope("ok");
    await result.exportCompareReport();
    expect(names()).toContain("export_report");
    expect([store.statusText.value, store.busy.value, store.errorText.value]).toEqual([
      "报告未导出：源文件已被外部修改",
      false,
      "",
    ]);
    expect(outside.checkChangedSources).not.toHaveBeenCalled();
    await settle();
    expect(outside.checkChangedSources).toHaveBeenCalledOnce();
  });

  it("waits for a check under way, then exports with the filter and search shown", async () => {
    let finish!: (outcome: CheckOutcome) => void;
    const { calls } = backEnd({}, { "dialog.save": "/d/报告.xlsx" });
    const { store, result, outside } = reportInScope("ok", new Promise((resolve) => (finish = resolve)));
    store.filter.value = "diff";
    store.appliedSearch.value = "甲";
    const exporting = result.exportCompareReport();
    await settle();
    expect(outside.sourceCheck).not.toHaveBeenCalled();
    finish("ok");
    await exporting;
    expect(outside.sourceCheck).toHaveBeenCalledWith(false);
    expect(calls).toEqual([["export_report", { path: "/d/报告.xlsx", filter: "diff", search: "甲" }]]);
    expect([store.noticeText.value, store.statusText.value]).toEqual(["报告已导出：/d/报告.xlsx", "报告已导出"]);
  });

  it("exports nothing when the check's reload left no current result", async () => {
    const { names } = backEnd({}, { "dialog.save": "/d/报告.xlsx" });
    const { store, result, outside } = reportInScope("ok");
    outside.sourceCheck.mockImplementation(async () => {
      store.hasResult.value = false;
      return "ok";
    });
    await result.exportCompareReport();
    expect(names()).toEqual([]);
    expect(store.noticeText.value).toBe("对比结果已变化，报告未导出；请在对比完成后再导出。");
  });

  it("saves a side only after the scope question, and reads its metadata again", async () => {
    const { names } = backEnd({}, { "dialog.message": "是", "dialog.save": "/d/左_编辑.xlsx" });
    const { store, result } = reportInScope("ok");
    await result.saveSideData("left");
    expect(names()).toEqual(["save_data", "get_meta"]);
    expect(store.noticeText.value).toBe("数据已保存：/d/左_编辑.xlsx");
  });

  it("a refused save says so in the status and the toast; a declined question saves nothing", async () => {
    const { names, host } = backEnd(
      { save_data: () => Promise.reject("目标文件已存在") },
      { "dialog.message": "否", "dialog.save": "/d/左.xlsx" },
    );
    const { store, result } = reportInScope("ok");
    await result.saveSideData("right");
    expect(names()).toEqual([]);
    host.request.mockImplementation(async (facility) =>
      facility === "dialog.message" ? "是" : facility === "dialog.save" ? "/d/左.xlsx" : null,
    );
    await result.saveSideData("right");
    expect([store.statusText.value, store.errorText.value, store.busy.value]).toEqual([
      "数据未另存",
      "目标文件已存在",
      false,
    ]);
  });
});
