import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope, ref } from "vue";
import type { DisplayFilter } from "../../engines/text/textChanges";
import { fakeEditors, fakeMonaco } from "./textTestFakes";

const held: boolean[] = [];
const hidden: Array<[unknown, unknown]> = [];
vi.mock("./editorSetup", () => ({
  monaco: fakeMonaco,
  holdAlignment: (_: unknown, hold: boolean) => held.push(hold),
  setHiddenLines: (editor: unknown, ranges: unknown) => hidden.push([editor, ranges]),
}));

const { useTextDifference, FRAME_WAIT_MS } = await import("./useTextDifference");

const change = { originalStartLineNumber: 2, originalEndLineNumber: 2, modifiedStartLineNumber: 2, modifiedEndLineNumber: 2 };

function setUp() {
  const fake = fakeEditors({ left: "a\nb\nc", right: "a\nB\nc" });
  const displayFilter = ref<DisplayFilter>("all");
  const calls: string[] = [];
  const scope = effectScope();
  const difference = scope.run(() =>
    useTextDifference({
      editors: fake.editors,
      displayFilter,
      statusText: ref(""),
      detailsRevision: ref(0),
      onOutdated: () => calls.push("outdated"),
      refreshArrows: (side) => calls.push(`arrows ${side}`),
      onTaken: () => calls.push("taken"),
      afterTaken: () => calls.push("after"),
    }),
  )!;
  fake.diff.getLineChanges.mockReturnValue([change]);
  return { fake, displayFilter, calls, scope, difference };
}

describe("useTextDifference", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    held.length = 0;
    hidden.length = 0;
  });
  afterEach(() => vi.useRealTimers());

  it("takes a new difference under all a task after its frame, and drops it when the texts changed meanwhile", async () => {
    const { difference, calls, scope } = setUp();
    difference.onDiffUpdated();
    expect(difference.changeCount.value).toBe(0);
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS + 10);
    expect(difference.changes.value).toEqual([change]);
    expect(difference.diffPending.value).toBe(false);
    expect(calls).toEqual(["arrows left", "arrows right", "taken", "after"]);

    difference.onDiffUpdated();
    difference.awaitNewDifference();
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS + 10);
    expect(difference.diffPending.value).toBe(true);
    expect(calls.filter((c) => c === "taken")).toHaveLength(1);

    difference.onDiffUpdated();
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("switches a filter a step per task, holding the alignment until the last hidden lines", async () => {
    const { difference, displayFilter, fake, calls, scope } = setUp();
    difference.onDiffUpdated();
    await vi.advanceTimersByTimeAsync(FRAME_WAIT_MS + 10);
    hidden.length = 0;

    const done = difference.setDisplayFilter("diff");
    expect(difference.filterSwitching.value).toBe(true);
    expect(held).toEqual([true]);
    expect(hidden.map(([editor]) => editor)).toEqual([fake.sides.left]);
    await vi.runAllTimersAsync();
    await done;
    expect(hidden.map(([editor]) => editor)).toEqual([fake.sides.left, fake.sides.right]);
    expect(hidden[0][1]).toEqual([[1, 1], [3, 3]]);
    expect(held).toEqual([true, false]);
    expect(displayFilter.value).toBe("diff");
    expect(difference.filterSwitching.value).toBe(false);
    expect(calls).toContain("outdated");

    // A newer filter change stops the older one; the alignment is let go once, by the newer.
    held.length = 0;
    const older = difference.setDisplayFilter("same");
    const newer = difference.setDisplayFilter("all");
    await vi.runAllTimersAsync();
    await Promise.all([older, newer]);
    expect(displayFilter.value).toBe("all");
    expect(held).toEqual([true, true, false]);
    expect(fake.plain.left!.getModel()).toBeNull();

    void difference.setDisplayFilter("same");
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});
