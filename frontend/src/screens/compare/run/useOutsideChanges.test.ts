// The outside-change check against a fake back end: when it runs, what it asks, what a reload runs,
// and what is left of its timer, listener and host subscription once the screen's scope has ended.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { Side } from "../../../bridge/records";
import { removeFakeHost } from "../../../testing/fakeHost";
import { SOURCE_POLL_MS } from "../compareLogic";
import { backEnd, stopScopes, withBothSides } from "../composableTesting";
import type { RunOutcome } from "./useCompareRun";
import { useOutsideChanges } from "./useOutsideChanges";

afterEach(() => {
  stopScopes();
  removeFakeHost();
  vi.useRealTimers();
});

function outsideInScope() {
  const sides = { refreshSides: vi.fn(async (_sides: readonly Side[], _takePath: boolean) => {}) };
  const run = { startComparison: vi.fn(async (): Promise<RunOutcome> => "done") };
  const exit = { closing: vi.fn(() => false) };
  const scoped = withBothSides((store) => useOutsideChanges(store, { sides, run, exit }));
  return { ...scoped, sides, run, exit };
}

const changedLeft = (fingerprint: string) => ({ changed_sources: () => [{ side: "left", fingerprint }] });

describe("useOutsideChanges", () => {
  it("checks every 4 seconds and on focus; a declined change is asked about once, an accepted one reloads and runs", async () => {
    vi.useFakeTimers();
    let fingerprint = "f1";
    const { names, host } = backEnd(
      { changed_sources: () => [{ side: "left", fingerprint }] },
      { "dialog.message": "否(N)" },
    );
    const { store, sides, run } = outsideInScope();
    const asked = () => host.request.mock.calls.filter(([f]) => f === "dialog.message").length;
    const checks = () => names().filter((n) => n === "changed_sources").length;
    await vi.advanceTimersByTimeAsync(SOURCE_POLL_MS + 10);
    expect([checks(), asked()]).toEqual([1, 1]);
    expect(store.statusText.value).toBe("源文件已变化，保留当前数据；可点击重新加载文件");
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(0);
    expect([checks(), asked()]).toEqual([2, 1]);

    fingerprint = "f2";
    host.request.mockImplementation(async (facility) =>
      facility === "dialog.message" ? "是(Y)" : facility === "event.listen" ? 1 : null,
    );
    await vi.advanceTimersByTimeAsync(SOURCE_POLL_MS + 10);
    expect(asked()).toBe(2);
    expect(names()).toContain("reload_sources");
    expect(sides.refreshSides).toHaveBeenCalledWith(["left"], false);
    expect(run.startComparison).toHaveBeenCalledWith();
    expect(store.busy.value).toBe(false);
  });

  it("a forced check asks again about a declined change, and leaves the run after a reload to its caller", async () => {
    const { host } = backEnd(changedLeft("f1"), { "dialog.message": "否(N)" });
    const { result, run } = outsideInScope();
    expect(await result.sourceCheck(false)).toBe("declined");
    expect(await result.sourceCheck(false)).toBe("declined");
    host.request.mockImplementation(async (facility) => (facility === "dialog.message" ? "是(Y)" : null));
    expect(await result.checkChangedSources(true)).toBe(true);
    expect(host.request.mock.calls.filter(([f]) => f === "dialog.message")).toHaveLength(2);
    expect(run.startComparison).not.toHaveBeenCalled();
  });

  it("a failed check names what failed and answers false; no check runs while busy or while the window closes", async () => {
    const { names } = backEnd({ changed_sources: () => Promise.reject("无法打开文件：左.xlsx") });
    const { store, result, exit } = outsideInScope();
    expect(await result.checkChangedSources()).toBe(false);
    expect(store.errorText.value).toBe("源文件检查或重新加载失败：无法打开文件：左.xlsx");
    expect(result.checkingSources.value).toBe(false);
    store.busy.value = true;
    expect(await result.sourceCheck(true)).toBe("skipped");
    store.busy.value = false;
    exit.closing.mockReturnValue(true);
    expect(await result.sourceCheck(true)).toBe("skipped");
    expect(names()).toEqual(["changed_sources"]);
  });

  it("after a run refused over a changed source it checks again once the run has ended", async () => {
    vi.useFakeTimers();
    const { names } = backEnd({ changed_sources: () => [] });
    const { result } = outsideInScope();
    result.afterRun("skipped");
    result.afterRun("failed");
    await vi.advanceTimersByTimeAsync(0);
    expect(names()).toEqual([]);
    result.afterRun("sourcesChanged");
    await vi.advanceTimersByTimeAsync(0);
    expect(names()).toEqual(["changed_sources"]);
  });

  it("leaves no timer, no focus listener and no host subscription once its scope ends", async () => {
    vi.useFakeTimers();
    const { names, host } = backEnd({ changed_sources: () => [] });
    const { stop } = outsideInScope();
    await vi.advanceTimersByTimeAsync(0);
    expect(vi.getTimerCount()).toBe(1);
    stop();
    expect(vi.getTimerCount()).toBe(0);
    expect(host.request).toHaveBeenCalledWith("event.unlisten", expect.anything());
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(SOURCE_POLL_MS * 2);
    expect(names()).not.toContain("changed_sources");
  });
});
