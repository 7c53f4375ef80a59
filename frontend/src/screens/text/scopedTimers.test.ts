import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { useScopedTimers } from "./scopedTimers";

describe("useScopedTimers", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("runs what is due and leaves nothing behind once the scope ends", async () => {
    const scope = effectScope();
    const timers = scope.run(() => useScopedTimers())!;
    const ran: string[] = [];
    timers.timeout(() => ran.push("timeout"), 10);
    timers.frame(() => ran.push("frame"));
    const cancelled = timers.timeout(() => ran.push("cancelled"), 5);
    timers.cancelTimeout(cancelled);
    let resolved = false;
    void timers.nextTask().then(() => (resolved = true));
    await vi.advanceTimersByTimeAsync(20);
    expect(ran.sort()).toEqual(["frame", "timeout"]);
    expect(resolved).toBe(true);

    timers.timeout(() => ran.push("late"), 10);
    timers.frame(() => ran.push("late frame"));
    let lateTask = false;
    void timers.nextTask().then(() => (lateTask = true));
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
    await vi.advanceTimersByTimeAsync(50);
    expect(ran).toEqual(["frame", "timeout"]);
    expect(lateTask).toBe(false);
  });
});
