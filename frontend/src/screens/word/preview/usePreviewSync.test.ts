import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { pairsOf, storeInScope } from "../wordTesting";
import type { PreviewHandle, PreviewMeasure, ScrollAnchor } from "./previewTypes";
import { usePreviewSync } from "./usePreviewSync";

/** A preview whose pairs stand at the given tops (100 px each); it notes what it is asked to do. */
function fakePreview(tops: Record<number, number>) {
  const calls: string[] = [];
  const handle: PreviewHandle = {
    syncTo: vi.fn(),
    gapsInView: (indexes) => indexes.length,
    placeGaps: (indexes, heights) => void calls.push(`gaps ${indexes.join(",")} of ${heights.join(",")}`),
    measure: (index): PreviewMeasure | null => (index in tops ? { top: tops[index], height: 100 } : null),
    padBefore: (index, height) => void calls.push(`pad ${index} by ${height}`),
    clearAlignment: () => void calls.push("clear"),
  };
  return { handle, calls };
}

const anchor: ScrollAnchor = { anchor: 2, offset: 40, top: 0.5, left: 0 };

function synced() {
  const { store, run, scope } = storeInScope();
  // The right side lacks pair 1: the left gets nothing, the right a gap for it.
  store.setPairs(pairsOf("相同", "删除", "相同"));
  const sync = run(() => usePreviewSync(store));
  const left = fakePreview({ 0: 0, 1: 100, 2: 200 });
  const right = fakePreview({ 0: 0, 2: 100 });
  sync.setPreview("left", left.handle);
  sync.setPreview("right", right.handle);
  return { store, scope, sync, left, right };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("usePreviewSync", () => {
  test("a burst of ready reports aligns once, 60 ms after the last: gaps take the other side's height, spacers level the rest", () => {
    const { sync, left, right } = synced();
    sync.alignPreviews();
    vi.advanceTimersByTime(40);
    sync.alignPreviews();
    vi.advanceTimersByTime(59);
    expect(right.calls).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(right.calls).toEqual(["clear", "gaps 1 of 100", "pad 2 by 100", "pad 2 by 100"]);
    expect(left.calls).toEqual(["clear", "gaps  of "]);
  });

  test("with 同步滚动 off the gaps go; with one preview only nothing is done", () => {
    const { store, sync, left, right } = synced();
    store.setSyncScroll(false);
    sync.alignPreviews();
    vi.advanceTimersByTime(60);
    expect([left.calls, right.calls]).toEqual([["clear"], ["clear"]]);
    sync.setPreview("right", null);
    store.setSyncScroll(true);
    sync.alignPreviews();
    vi.advanceTimersByTime(60);
    expect(left.calls).toEqual(["clear"]);
  });

  test("a scroll makes its side active and the other follows, but not while the previews are being aligned", () => {
    const { store, sync, left, right } = synced();
    sync.onPreviewScroll("right", anchor);
    expect(store.activeSide.value).toBe("right");
    expect(left.handle.syncTo).toHaveBeenCalledWith(anchor);
    sync.alignPreviews();
    vi.advanceTimersByTime(60);
    sync.onPreviewScroll("left", anchor);
    expect(store.activeSide.value).toBe("right");
    expect(right.handle.syncTo).not.toHaveBeenCalled();
    vi.advanceTimersToNextFrame();
    store.setSyncScroll(false);
    sync.onPreviewScroll("left", anchor);
    expect(store.activeSide.value).toBe("left");
    expect(right.handle.syncTo).not.toHaveBeenCalled();
  });

  test("the other preview follows to where the active one was last scrolled", () => {
    const { sync, left, right } = synced();
    sync.followActive();
    expect(right.handle.syncTo).not.toHaveBeenCalled();
    sync.onPreviewScroll("left", anchor);
    sync.followActive();
    expect(right.handle.syncTo).toHaveBeenLastCalledWith(anchor);
    expect(left.handle.syncTo).not.toHaveBeenCalled();
  });

  test("an alignment waiting when the screen goes does not run", () => {
    const { scope, sync, left } = synced();
    sync.alignPreviews();
    scope.stop();
    vi.advanceTimersByTime(100);
    expect(left.calls).toEqual([]);
  });
});
