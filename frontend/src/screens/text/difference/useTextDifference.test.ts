import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { createTextStore } from "../textStore";
import { fakeEditors, fakeMonaco } from "../textTestFakes";

const held: boolean[] = [];
const hidden: Array<[unknown, unknown]> = [];
vi.mock("../editorSetup", () => ({
  monaco: fakeMonaco,
  holdAlignment: (_: unknown, hold: boolean) => held.push(hold),
  setHiddenLines: (editor: unknown, ranges: unknown) => hidden.push([editor, ranges]),
}));

const { useTextDifference, FRAME_WAIT_MS } = await import("./useTextDifference");

const change = {
  originalStartLineNumber: 2,
  originalEndLineNumber: 2,
  modifiedStartLineNumber: 2,
  modifiedEndLineNumber: 2,
};

function setUp() {
  const fake = fakeEditors({ left: "a\nb\nc", right: "a\nB\nc" });
  const store = createTextStore();
  const calls: string[] = [];
  // What follows a new difference or its going out of date, in the order it happens.
  const parts = {
    arrows: { refreshArrows: (side: string) => calls.push(`arrows ${side}`) },
    gap: { closeGap: () => calls.push("outdated"), followDifference: () => calls.push("taken") },
    copying: { dropPendingCopy: () => calls.push("dropped"), copyPendingChange: () => calls.push("after") },
  };
  const scope = effectScope();
  const difference = scope.run(() => useTextDifference(store, fake.editors, parts as never))!;
  fake.diff.getLineChanges.mockReturnValue([change]);
  return { fake, store, calls, scope, difference };
}

describe("useTextDifference", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    held.length = 0;
    hidden.length = 0;
  });
  afterEach(() => vi.useRealTimers());

  it("takes a new difference under all a task after its frame, and drops it when the texts changed meanwhile", async () => {
    const { fake, store, difference, calls, scope } = setUp();
    fake.diff.updated.fire();
    expect(store.changeCount.value).toBe(0);
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS + 10);
    expect(store.changes.value).toEqual([change]);
    expect(store.diffPending.value).toBe(false);
    expect(calls).toEqual(["arrows left", "arrows right", "taken", "after"]);

    fake.diff.updated.fire();
    difference.awaitNewDifference();
    expect(calls.slice(-2)).toEqual(["outdated", "dropped"]);
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS + 10);
    expect(store.diffPending.value).toBe(true);
    expect(calls.filter((c) => c === "taken")).toHaveLength(1);

    // A swap: no difference is shown until the next one.
    difference.clearDifference();
    expect([store.changes.value, store.changeCount.value, store.diffPending.value]).toEqual([[], 0, true]);

    fake.diff.updated.fire();
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("switches a filter a step per task, holding the alignment until the last hidden lines", async () => {
    const { difference, store, fake, calls, scope } = setUp();
    fake.diff.updated.fire();
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS + 10);
    hidden.length = 0;

    const done = difference.setDisplayFilter("diff");
    expect(store.filterSwitching.value).toBe(true);
    expect(held).toEqual([true]);
    expect(hidden.map(([editor]) => editor)).toEqual([fake.sides.left]);
    await vi.runAllTimersAsync();
    await done;
    expect(hidden.map(([editor]) => editor)).toEqual([fake.sides.left, fake.sides.right]);
    expect(hidden[0][1]).toEqual([
      [1, 1],
      [3, 3],
    ]);
    expect(held).toEqual([true, false]);
    expect(store.displayFilter.value).toBe("diff");
    expect(store.filterSwitching.value).toBe(false);
    expect(calls).toContain("outdated");

    // A newer filter change stops the older one; the alignment is let go once, by the newer.
    held.length = 0;
    const older = difference.setDisplayFilter("same");
    const newer = difference.setDisplayFilter("all");
    await vi.runAllTimersAsync();
    await Promise.all([older, newer]);
    expect(store.displayFilter.value).toBe("all");
    expect(held).toEqual([true, true, false]);
    expect(fake.plain.left!.getModel()).toBeNull();

    void difference.setDisplayFilter("same");
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each([
    ["identical texts under diff", [], "diff", { left: [false, true], right: [false, true] }],
    [
      "the right side only adds, under diff",
      [{ originalStartLineNumber: 3, originalEndLineNumber: 0, modifiedStartLineNumber: 4, modifiedEndLineNumber: 4 }],
      "diff",
      { left: [true, false], right: [false, false] },
    ],
    [
      "every line differs, under same",
      [{ originalStartLineNumber: 1, originalEndLineNumber: 3, modifiedStartLineNumber: 1, modifiedEndLineNumber: 4 }],
      "same",
      { left: [false, true], right: [false, true] },
    ],
  ] as const)("%s: which side shows only placeholders, which one a note", async (_, list, filter, covers) => {
    const { fake, store, difference, scope } = setUp();
    fake.slots.right!.setValue("a\nb\nc\nnew");
    fake.diff.getLineChanges.mockReturnValue([...list]);
    fake.diff.updated.fire();
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS + 10);
    void difference.setDisplayFilter(filter);
    await vi.runAllTimersAsync();
    expect({
      left: [store.onlyGap.left, store.filterEmpty.left],
      right: [store.onlyGap.right, store.filterEmpty.right],
    }).toEqual(covers);
    scope.stop();
  });
});
