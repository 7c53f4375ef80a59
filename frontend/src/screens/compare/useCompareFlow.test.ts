// The flow over the real store and run, with the sides and the outside-change check answered as a test
// needs: what starts a run, when the automatic run waits, and what runs after a reload or a drop.
import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTick, ref } from "vue";
import type { Side } from "../../bridge/records";
import { removeFakeHost } from "../../testing/fakeHost";
import { AUTO_COMPARE_DELAY_MS } from "./compareLogic";
import { backEnd, committing, inScope, left, right, stopScopes } from "./composableTesting";
import type { CompareStore } from "./compareStore";
import { useWorkingCopy } from "./editing/useWorkingCopy";
import { useCompareRun, type RunOutcome } from "./run/useCompareRun";
import type { OpenOutcome } from "./sides/useCompareSides";
import { useCompareFlow } from "./useCompareFlow";

afterEach(() => {
  stopScopes();
  removeFakeHost();
  vi.useRealTimers();
});

const summary = { counts: { modified: 1 }, total: 1, elapsedMs: 1, mode: "position" };

function flowOver(store: CompareStore) {
  const editing = useWorkingCopy(store);
  const navigation = { gotoDifference: vi.fn(async () => {}) };
  const run = useCompareRun(store, { editing: committing(), navigation });
  const sides = {
    openBook: vi.fn(async (_side: Side, _path?: string, _sheet?: string | null): Promise<OpenOutcome> => "loaded"),
    loadExcelDemo: vi.fn(async () => true),
    swapSides: vi.fn(async () => true),
    reloadFiles: vi.fn(async () => true),
  };
  const outside = {
    checkingSources: ref(false),
    checkChangedSources: vi.fn(async (_forced?: boolean) => true),
    afterRun: vi.fn((_outcome: RunOutcome) => {}),
    schedulePoll: vi.fn(),
  };
  return { sides, outside, flow: useCompareFlow(store, { editing, sides, run, outside }) };
}

/** The flow with both sides loaded in the desktop host, and a back end that answers every run. */
function flowInScope() {
  vi.useFakeTimers();
  const back = backEnd({ run_compare: () => summary });
  const scoped = inScope((store) => {
    store.setMeta("left", left);
    store.setMeta("right", right);
    return flowOver(store);
  });
  const runs = () => back.names().filter((n) => n === "run_compare").length;
  const wait = () => vi.advanceTimersByTimeAsync(AUTO_COMPARE_DELAY_MS + 10);
  return { ...scoped, ...scoped.result, back, runs, wait };
}

describe("useCompareFlow", () => {
  it("a rule change ends the result at once and runs 250 ms later, after the source check", async () => {
    const { store, flow, outside, runs, wait } = flowInScope();
    store.takeResult(summary);
    flow.rulesChanged();
    flow.rulesChanged();
    expect([store.hasResult.value, runs()]).toEqual([false, 0]);
    await wait();
    expect(runs()).toBe(1);
    expect(outside.checkChangedSources).toHaveBeenCalledWith(true);
    expect(outside.afterRun).toHaveBeenCalledWith("done");
    expect(store.hasResult.value).toBe(true);
  });

  it("holds the run back while the rules panel is open, and lets it go when the panel closes without a result", async () => {
    const { store, flow, runs, wait } = flowInScope();
    store.setRulesOpen(true);
    flow.rulesChanged();
    await wait();
    expect(runs()).toBe(0);
    store.setRulesOpen(false);
    await nextTick();
    await wait();
    expect(runs()).toBe(1);
    // Opened and closed again with the result current: nothing runs.
    store.setRulesOpen(true);
    await nextTick();
    store.setRulesOpen(false);
    await nextTick();
    await wait();
    expect(runs()).toBe(1);
  });

  it("a run due while a job or a source check runs waits another 250 ms, and does not run while a side is edited", async () => {
    const { store, flow, outside, runs, wait } = flowInScope();
    flow.scheduleAutoCompare();
    store.busy.value = true;
    await wait();
    store.busy.value = false;
    outside.checkingSources.value = true;
    await wait();
    expect(runs()).toBe(0);
    outside.checkingSources.value = false;
    await wait();
    expect(runs()).toBe(1);

    store.invalidateResult();
    store.setEditing("left", true);
    flow.modeChanged();
    await wait();
    expect(runs()).toBe(1);
  });

  it.each([
    ["the rules panel is open", (store: CompareStore) => store.setRulesOpen(true)],
    ["a side is being edited", (store: CompareStore) => store.setEditing("right", true)],
    ["a side is missing", (store: CompareStore) => (store.sideMeta.right = null)],
  ])("a change while %s sets no timer at all: a later change sets it again", async (_, hold) => {
    const { store, flow, runs, wait } = flowInScope();
    hold(store);
    flow.rulesChanged();
    expect(vi.getTimerCount()).toBe(0);
    await wait();
    expect(runs()).toBe(0);
  });

  it("an edit switch flipped off with no current result runs 250 ms later; with a result it runs nothing", async () => {
    const { store, flow, runs, wait } = flowInScope();
    await flow.toggleEditMode("left");
    await flow.toggleEditMode("left");
    await wait();
    expect(runs()).toBe(1);
    await flow.toggleEditMode("right");
    await flow.toggleEditMode("right");
    await wait();
    expect([store.hasResult.value, runs()]).toEqual([true, 1]);
  });

  it.each([
    ["a loaded side", "loaded", true, 1],
    ["a failed read", "failed", true, 0],
    ["an open that read nothing", "none", false, 0],
  ] as const)(
    "after %s the poll restarts when a file was read, and the run follows when it was loaded",
    async (_, outcome, polled, ran) => {
      const { flow, sides, outside, runs, wait } = flowInScope();
      sides.openBook.mockResolvedValue(outcome);
      flow.openTypedPath("right", "/d/右.xlsx");
      flow.openTypedPath("left", "");
      await vi.advanceTimersByTimeAsync(0);
      expect(sides.openBook.mock.calls.map(([side, path]) => [side, path])).toEqual([["right", "/d/右.xlsx"]]);
      expect(outside.schedulePoll).toHaveBeenCalledTimes(polled ? 1 : 0);
      await wait();
      expect(runs()).toBe(ran);
    },
  );

  it("the example files and a swap run 250 ms later; reloaded files run at once without another check", async () => {
    const { flow, sides, outside, runs, wait } = flowInScope();
    await flow.loadExcelDemo();
    await flow.swapSides();
    expect(runs()).toBe(0);
    await wait();
    expect(runs()).toBe(1);
    await flow.reloadFiles();
    expect(runs()).toBe(2);
    expect(outside.checkChangedSources).toHaveBeenCalledOnce();
    sides.reloadFiles.mockResolvedValue(false);
    await flow.reloadFiles();
    expect(runs()).toBe(2);
  });

  it("opens two dropped files on the active side and then the other one, until its scope ends", async () => {
    const { store, sides, back, stop } = flowInScope();
    store.setActiveSide("right");
    await vi.advanceTimersByTimeAsync(0);
    back.host.deliver("file-drop", { type: "drop", paths: ["/d/一.xlsx", "/d/二.xlsx", "/d/三.xlsx"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(sides.openBook.mock.calls.map(([side, path]) => [side, path])).toEqual([
      ["right", "/d/一.xlsx"],
      ["left", "/d/二.xlsx"],
    ]);
    stop();
    expect(back.host.request).toHaveBeenCalledWith("event.unlisten", expect.anything());
    back.host.deliver("file-drop", { type: "drop", paths: ["/d/四.xlsx"] });
    await vi.advanceTimersByTimeAsync(0);
    expect(sides.openBook).toHaveBeenCalledTimes(2);
  });

  it("once its scope has ended, closing the rules panel sets no timer", async () => {
    const { store, stop } = flowInScope();
    store.setRulesOpen(true);
    await nextTick();
    stop();
    store.setRulesOpen(false);
    await nextTick();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("starts no run outside the desktop host", async () => {
    vi.useFakeTimers();
    const { result } = inScope((store) => {
      store.setMeta("left", left);
      store.setMeta("right", right);
      return flowOver(store);
    });
    result.flow.rulesChanged();
    await vi.advanceTimersByTimeAsync(AUTO_COMPARE_DELAY_MS * 2);
    expect(vi.getTimerCount()).toBe(0);
  });
});
