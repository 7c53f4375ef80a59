// Leaving the screen: the home button, the window's close request while busy or with unsaved edits,
// and the subscription ended with the scope.
import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTick } from "vue";
import type { Side } from "../../../bridge/records";
import { removeFakeHost, settle } from "../../../testing/fakeHost";
import { backEnd, committing, inScope, stopScopes } from "../composableTesting";
import { BUSY_CLOSE, useCompareExit } from "./useCompareExit";

afterEach(() => {
  stopScopes();
  removeFakeHost();
});

function exitInScope() {
  const editing = committing();
  const sides = { confirmDiscardEdits: vi.fn(async (_side: Side) => true) };
  const home = vi.fn();
  return { ...inScope((store) => useCompareExit(store, { editing, sides, home })), editing, sides, home };
}

describe("useCompareExit", () => {
  it("refuses a close while a job runs, closes the window otherwise, and no longer hears close requests after its scope", async () => {
    const { host } = backEnd();
    const { store, result, sides, stop } = exitInScope();
    store.busy.value = true;
    await result.onCloseRequest();
    expect(store.noticeText.value).toBe(BUSY_CLOSE);
    expect(host.request).not.toHaveBeenCalledWith("window.destroy", expect.anything());
    // The notice goes once the job has ended.
    store.busy.value = false;
    await nextTick();
    expect(store.noticeText.value).toBe("");
    const closing = result.onCloseRequest();
    expect(result.closing()).toBe(true);
    await closing;
    expect(result.closing()).toBe(false);
    expect(sides.confirmDiscardEdits.mock.calls).toEqual([["left"], ["right"]]);
    expect(host.request).toHaveBeenCalledWith("window.destroy", {});
    await settle();
    stop();
    expect(host.request).toHaveBeenCalledWith("event.unlisten", expect.anything());
  });

  it("holds the close request back and handles it once, even when it comes twice", async () => {
    const { host } = backEnd();
    const { sides } = exitInScope();
    await settle();
    let release!: () => void;
    sides.confirmDiscardEdits.mockImplementation(() => new Promise((resolve) => (release = () => resolve(false))));
    host.deliver("close-requested", null);
    host.deliver("close-requested", null);
    await settle();
    release();
    await settle();
    expect(sides.confirmDiscardEdits).toHaveBeenCalledOnce();
    expect(host.request).not.toHaveBeenCalledWith("window.destroy", expect.anything());
  });

  it("goes home only when both sides may drop their edits and no cell edit is refused", async () => {
    backEnd();
    const { result, sides, editing, home } = exitInScope();
    sides.confirmDiscardEdits.mockImplementation(async (side: Side) => side === "left");
    await result.goHome();
    expect(home).not.toHaveBeenCalled();
    sides.confirmDiscardEdits.mockResolvedValue(true);
    editing.commitOpenEditors.mockResolvedValueOnce(false);
    await result.goHome();
    expect(home).not.toHaveBeenCalled();
    await result.goHome();
    expect(home).toHaveBeenCalledOnce();
  });
});
