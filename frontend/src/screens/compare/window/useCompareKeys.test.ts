// The screen's keys on the window: which command each runs, which keys it takes, and none after the scope.
import { afterEach, describe, expect, it, vi } from "vitest";
import { inScope, stopScopes } from "../composableTesting";
import { useCompareKeys } from "./useCompareKeys";

afterEach(() => {
  stopScopes();
  document.body.innerHTML = "";
});

describe("useCompareKeys", () => {
  it("runs a command key's handler and takes the key, leaves Ctrl+Z to a text field, and stops hearing with its scope", () => {
    const handlers = {
      closeMenu: vi.fn(),
      search: vi.fn(),
      run: vi.fn(),
      next: vi.fn(),
      prev: vi.fn(),
      undo: vi.fn(),
      redo: vi.fn(),
    };
    const { stop } = inScope(() => useCompareKeys(handlers));
    const press = (init: KeyboardEventInit, target: EventTarget = window) => {
      const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press({ key: "r", ctrlKey: true })).toBe(true);
    expect(handlers.run).toHaveBeenCalledOnce();
    expect(press({ key: "Escape" })).toBe(false);
    expect(handlers.closeMenu).toHaveBeenCalledOnce();
    const input = document.body.appendChild(document.createElement("input"));
    expect(press({ key: "z", ctrlKey: true }, input)).toBe(false);
    expect(handlers.undo).not.toHaveBeenCalled();
    expect(press({ key: "F", ctrlKey: true }, input)).toBe(true);
    expect(handlers.search).toHaveBeenCalledOnce();
    expect(press({ key: "Y", ctrlKey: true })).toBe(true);
    expect(handlers.redo).toHaveBeenCalledOnce();
    stop();
    press({ key: "r", ctrlKey: true });
    expect(handlers.run).toHaveBeenCalledOnce();
  });
});
