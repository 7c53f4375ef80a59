import { describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { settle } from "../testing/fakeHost";
import { useHostSubscription, useWindowListener } from "./useScreenEvents";

describe("useScreenEvents", () => {
  it("ends a host subscription that answers after its scope ended, and removes its window listener", async () => {
    const end = vi.fn();
    let answer!: (stop: () => void) => void;
    const listener = vi.fn();
    const scope = effectScope();
    scope.run(() => {
      useHostSubscription(() => new Promise((resolve) => (answer = resolve)));
      useWindowListener("resize", listener);
    });
    window.dispatchEvent(new Event("resize"));
    scope.stop();
    window.dispatchEvent(new Event("resize"));
    expect(listener).toHaveBeenCalledOnce();
    answer(end);
    await settle();
    expect(end).toHaveBeenCalledOnce();
  });
});
