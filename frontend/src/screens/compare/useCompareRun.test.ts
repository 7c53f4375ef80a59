// The run, the outside-change check and the window's events: their timers and subscriptions, and
// what is left of them once the screen's scope has ended.
import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import { installFakeHost, removeFakeHost, settle } from "../../testing/fakeHost";
import { SOURCE_POLL_MS } from "./compareLogic";
import { inScope, meta, stopScopes } from "./composableTesting";
import { CANCELLING, useCompareRun } from "./useCompareRun";
import { useCompareExit } from "./useCompareExit";
import { useOutsideChanges } from "./useOutsideChanges";

afterEach(() => {
  stopScopes();
  removeFakeHost();
  vi.useRealTimers();
});

const summary = { counts: { modified: 1, same: 2 }, total: 3, elapsedMs: 4, mode: "position" };

function hostAnswering(answers: Record<string, unknown> = {}) {
  const calls: string[] = [];
  const host = installFakeHost({
    invoke: (name) => {
      calls.push(name);
      if (name in answers) {
        const answer = answers[name];
        if (answer instanceof Error) throw answer.message;
        return typeof answer === "function" ? answer() : answer;
      }
      return name === "run_compare" ? summary : null;
    },
    request: (facility) => (facility === "dialog.message" ? answers["dialog"] ?? "是" : null),
  });
  return { calls, host };
}

function runInScope() {
  const hooks = {
    commitOpenEditors: vi.fn(async () => true),
    checkChangedSources: vi.fn(async () => true),
    gotoFirstDifference: vi.fn(async () => {}),
    schedulePoll: vi.fn(),
  };
  const scoped = inScope((state) => {
    state.sideMeta.left = meta("a.xlsx", ["x"]);
    state.sideMeta.right = meta("b.xlsx", ["x"]);
    return useCompareRun(state, hooks);
  });
  return { ...scoped, hooks };
}

describe("useCompareRun", () => {
  it("runs 250 ms after it is scheduled, again later while a job is busy, and checks the sources first", async () => {
    vi.useFakeTimers();
    const { calls } = hostAnswering();
    const { state, result, hooks } = runInScope();
    state.busy.value = true;
    result.scheduleAutoCompare();
    await vi.advanceTimersByTimeAsync(260);
    expect(calls).not.toContain("run_compare");
    state.busy.value = false;
    await vi.advanceTimersByTimeAsync(260);
    expect(hooks.checkChangedSources).toHaveBeenCalledWith(true);
    expect(calls).toContain("run_compare");
    expect(state.hasResult.value).toBe(true);
    expect(state.statusText.value).toBe("对比完成 · 3 个结果 · 4 ms");
    expect(hooks.gotoFirstDifference).toHaveBeenCalledOnce();
    expect(hooks.schedulePoll).toHaveBeenCalled();
  });

  it.each([
    ["an outside change", "源文件已被外部修改", "检测到源文件变化，正在确认重新加载…", "", 1],
    ["another failure", "规则有误", "对比未完成", "规则有误", 0],
  ])("a run refused for %s ends the result and says why", async (_, message, status, error, checks) => {
    vi.useFakeTimers();
    hostAnswering({ run_compare: new Error(message) });
    const { state, result, hooks } = runInScope();
    await result.startComparison(true);
    expect(state.hasResult.value).toBe(false);
    expect(state.busy.value).toBe(false);
    expect([state.statusText.value, state.errorText.value]).toEqual([status, error]);
    await vi.advanceTimersByTimeAsync(0);
    // The forced run made no check of its own; only the outside change asks for one afterwards.
    expect(hooks.checkChangedSources).toHaveBeenCalledTimes(checks);
  });

  it("a cancel sent during a run shows that it is cancelling", async () => {
    let answerCancel!: () => void;
    hostAnswering({ cancel: () => new Promise<null>((resolve) => (answerCancel = () => resolve(null))) });
    const { state, result } = runInScope();
    state.busy.value = true;
    const sent = result.cancelComparison();
    expect(state.statusText.value).toBe(CANCELLING);
    answerCancel();
    await sent;
  });

  it("leaves no timer and no watcher once its scope ends", async () => {
    vi.useFakeTimers();
    hostAnswering();
    const { state, result, stop } = runInScope();
    result.scheduleAutoCompare();
    expect(vi.getTimerCount()).toBe(1);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    // Closing the rules panel no longer schedules a run.
    state.rulesOpen.value = true;
    await nextTick();
    state.rulesOpen.value = false;
    await nextTick();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("useOutsideChanges", () => {
  function outsideInScope() {
    const hooks = {
      startComparison: vi.fn(async () => {}),
      refreshSides: vi.fn(async () => {}),
      closing: vi.fn(() => false),
    };
    const scoped = inScope((state) => {
      state.sideMeta.left = meta("a.xlsx", ["x"]);
      state.sideMeta.right = meta("b.xlsx", ["x"]);
      return useOutsideChanges(state, hooks);
    });
    return { ...scoped, hooks };
  }

  it("checks every 4 seconds and on focus; a declined change is asked about once, an accepted one reloads and runs", async () => {
    vi.useFakeTimers();
    const changes = [{ side: "left", fingerprint: "f1" }];
    const { calls, host } = hostAnswering({ changed_sources: changes, dialog: "否(N)" });
    const { state, hooks } = outsideInScope();
    const asked = () => host.request.mock.calls.filter(([f]) => f === "dialog.message").length;
    await vi.advanceTimersByTimeAsync(SOURCE_POLL_MS + 10);
    expect(calls.filter((n) => n === "changed_sources")).toHaveLength(1);
    expect(asked()).toBe(1);
    expect(state.statusText.value).toBe("源文件已变化，保留当前数据；可点击重新加载文件");
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.filter((n) => n === "changed_sources")).toHaveLength(2);
    expect(asked()).toBe(1);

    changes[0] = { side: "left", fingerprint: "f2" };
    host.request.mockImplementation(async (facility) => (facility === "dialog.message" ? "是(Y)" : facility === "event.listen" ? 1 : null));
    await vi.advanceTimersByTimeAsync(SOURCE_POLL_MS + 10);
    expect(asked()).toBe(2);
    expect(calls).toContain("reload_sources");
    expect(hooks.refreshSides).toHaveBeenCalledWith(["left"], false);
    expect(hooks.startComparison).toHaveBeenCalledWith(true);
    expect(state.busy.value).toBe(false);
  });

  it("makes no check while the window is closing", async () => {
    hostAnswering();
    const { result, hooks } = outsideInScope();
    hooks.closing.mockReturnValue(true);
    expect(await result.sourceCheck(true)).toBe("skipped");
  });

  it("leaves no timer, no focus listener and no host subscription once its scope ends", async () => {
    vi.useFakeTimers();
    const { calls, host } = hostAnswering({ changed_sources: [] });
    const { stop } = outsideInScope();
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(1);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    expect(host.request).toHaveBeenCalledWith("event.unlisten", expect.anything());
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(SOURCE_POLL_MS * 2);
    expect(calls).not.toContain("changed_sources");
  });
});

describe("useCompareExit", () => {
  function exitInScope() {
    const hooks = { commitOpenEditors: vi.fn(async () => true), confirmDiscardEdits: vi.fn(async (_side: string) => true), home: vi.fn() };
    return { ...inScope((state) => useCompareExit(state, hooks)), hooks };
  }

  it("refuses a close while a job runs, closes the window otherwise, and no longer hears close requests after its scope", async () => {
    const { host } = hostAnswering();
    const { state, result, hooks, stop } = exitInScope();
    state.busy.value = true;
    await result.onCloseRequest();
    expect(state.noticeText.value).toBe("请先取消或等待当前任务完成再关闭");
    expect(host.request).not.toHaveBeenCalledWith("window.destroy", expect.anything());
    state.busy.value = false;
    const closing = result.onCloseRequest();
    expect(result.closing()).toBe(true);
    await closing;
    expect(result.closing()).toBe(false);
    expect(hooks.confirmDiscardEdits.mock.calls).toEqual([["left"], ["right"]]);
    expect(host.request).toHaveBeenCalledWith("window.destroy", {});
    await settle();
    stop();
    expect(host.request).toHaveBeenCalledWith("event.unlisten", expect.anything());
  });

  it("goes home only when both sides may drop their edits", async () => {
    hostAnswering();
    const { result, hooks } = exitInScope();
    hooks.confirmDiscardEdits.mockImplementation(async (side: string) => side === "left");
    await result.goHome();
    expect(hooks.home).not.toHaveBeenCalled();
    hooks.confirmDiscardEdits.mockResolvedValue(true);
    await result.goHome();
    expect(hooks.home).toHaveBeenCalledOnce();
  });
});
