// The run against a fake back end: what it takes over from the answer, how it fails, its cancel,
// and the automatic run's timer with what is left of it once the screen's scope has ended.
import { afterEach, describe, expect, it, vi } from "vitest";
import { removeFakeHost } from "../../../testing/fakeHost";
import { AUTO_COMPARE_DELAY_MS } from "../compareLogic";
import { backEnd, committing, stopScopes, withBothSides } from "../composableTesting";
import { CANCELLING, useCompareRun } from "./useCompareRun";

afterEach(() => {
  stopScopes();
  removeFakeHost();
  vi.useRealTimers();
});

const summary = { counts: { modified: 1, same: 2 }, total: 3, elapsedMs: 4, mode: "position" };

function runInScope() {
  const editing = committing();
  const navigation = { gotoDifference: vi.fn(async (_direction: string, _ownJob?: boolean) => {}) };
  const scoped = withBothSides((store) => useCompareRun(store, { editing, navigation }));
  return { ...scoped, editing, navigation };
}

describe("useCompareRun", () => {
  it("runs with a copy of the rules, takes the result and goes to the first difference while still busy", async () => {
    const { calls } = backEnd({ run_compare: () => summary });
    const { store, result, navigation } = runInScope();
    store.sideEditing.right = true;
    store.filter.value = "diff";
    store.showNotice("已加载规则，请核验字段映射后执行");
    navigation.gotoDifference.mockImplementation(async () => expect(store.busy.value).toBe(true));
    expect(await result.startComparison()).toBe("done");
    expect(calls).toEqual([["run_compare", { rules: { ...store.rules } }]]);
    expect((calls[0][1].rules as object) === store.rules).toBe(false);
    expect([store.hasResult.value, store.filter.value, store.sideEditing.right, store.noticeText.value]).toEqual([
      true,
      "all",
      false,
      "",
    ]);
    expect(store.statusText.value).toBe("对比完成 · 3 个结果 · 4 ms");
    expect(navigation.gotoDifference).toHaveBeenCalledWith("first", true);
    expect(store.busy.value).toBe(false);
  });

  it("asks its check after the open editors are committed, and does not run when either refuses", async () => {
    const { names } = backEnd({ run_compare: () => summary });
    const { result, editing } = runInScope();
    const check = vi.fn(async () => false);
    expect(await result.startComparison(check)).toBe("skipped");
    expect(editing.commitOpenEditors.mock.invocationCallOrder[0]).toBeLessThan(check.mock.invocationCallOrder[0]);
    editing.commitOpenEditors.mockResolvedValue(false);
    check.mockResolvedValue(true);
    expect(await result.startComparison(check)).toBe("skipped");
    expect(check).toHaveBeenCalledOnce();
    expect(names()).toEqual([]);
  });

  it.each([
    ["an outside change", "源文件已被外部修改", "sourcesChanged", "检测到源文件变化，正在确认重新加载…", ""],
    ["another failure", "规则有误", "failed", "对比未完成", "规则有误"],
  ])("a run refused for %s ends the result and says why", async (_, message, outcome, status, error) => {
    backEnd({ run_compare: () => Promise.reject(message) });
    const { store, result } = runInScope();
    store.hasResult.value = true;
    expect(await result.startComparison()).toBe(outcome);
    expect(store.hasResult.value).toBe(false);
    expect(store.busy.value).toBe(false);
    expect([store.statusText.value, store.errorText.value]).toEqual([status, error]);
  });

  it("refuses header and start rows that are no whole numbers before sending the rules", async () => {
    const { names } = backEnd({ run_compare: () => summary });
    const { store, result } = runInScope();
    store.rules.startLeft = 1.5;
    expect(await result.startComparison()).toBe("failed");
    expect([names(), store.errorText.value]).toEqual([[], "表头与数据起始行必须是正整数"]);
  });

  it("a cancel sent during a run shows that it is cancelling", async () => {
    let answerCancel!: () => void;
    backEnd({ cancel: () => new Promise<null>((resolve) => (answerCancel = () => resolve(null))) });
    const { store, result } = runInScope();
    store.busy.value = true;
    const sent = result.cancelComparison();
    expect(store.statusText.value).toBe(CANCELLING);
    answerCancel();
    await sent;
  });

  it("the automatic run's timer fires once, is ended by a run that starts, and by the end of the scope", async () => {
    vi.useFakeTimers();
    backEnd({ run_compare: () => summary });
    const { result, stop } = runInScope();
    const fire = vi.fn();
    result.setAutoTimer(fire);
    result.setAutoTimer(fire);
    await vi.advanceTimersByTimeAsync(AUTO_COMPARE_DELAY_MS);
    expect(fire).toHaveBeenCalledOnce();
    result.setAutoTimer(fire);
    await result.startComparison();
    expect(vi.getTimerCount()).toBe(0);
    result.setAutoTimer(fire);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(AUTO_COMPARE_DELAY_MS);
    expect(fire).toHaveBeenCalledOnce();
  });
});
