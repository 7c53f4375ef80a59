import { describe, expect, it, vi } from "vitest";
import { effectScope, ref } from "vue";
import { useTextKeys } from "./useTextKeys";

function setUp() {
  document.body.innerHTML = `
    <div class="files"><div class="text-file-right"><input class="lk-filepath"></div></div>
    <div class="wrap"><div class="monaco-editor"><textarea></textarea></div></div>`;
  const options = {
    wrapEl: ref(document.querySelector<HTMLElement>(".wrap")),
    filesEl: ref(document.querySelector<HTMLElement>(".files")),
    activeSide: ref<"left" | "right">("right"),
    busy: ref(false),
    confirmOpen: ref(false),
    saveAll: vi.fn(),
    saveAs: vi.fn(),
    goto: vi.fn(),
  };
  const scope = effectScope();
  scope.run(() => useTextKeys(options))!.start();
  return { options, scope };
}

const press = (init: KeyboardEventInit, target: EventTarget = window) => {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};

describe("useTextKeys", () => {
  it("saves and navigates from anywhere, except while busy or asking", () => {
    const { options, scope } = setUp();
    expect(press({ key: "s", ctrlKey: true }).defaultPrevented).toBe(true);
    press({ key: "S", ctrlKey: true, shiftKey: true });
    press({ key: "ArrowDown", altKey: true });
    expect([options.saveAll.mock.calls.length, options.saveAs.mock.calls.length]).toEqual([1, 1]);
    expect(options.goto.mock.calls).toEqual([["next"]]);

    options.busy.value = true;
    expect(press({ key: "s", ctrlKey: true }).defaultPrevented).toBe(true);
    expect(press({ key: "ArrowUp", altKey: true }).defaultPrevented).toBe(false);
    expect(options.saveAll).toHaveBeenCalledTimes(1);
    expect(options.goto).toHaveBeenCalledTimes(1);
    scope.stop();
  });

  it("Escape in an editor goes to the active side's path box; nothing listens once the scope ends", () => {
    const { options, scope } = setUp();
    const editorText = document.querySelector("textarea")!;
    press({ key: "Escape" }, editorText);
    expect(document.activeElement).toBe(document.querySelector(".text-file-right input"));

    scope.stop();
    editorText.focus();
    press({ key: "Escape" }, editorText);
    press({ key: "s", ctrlKey: true });
    expect(document.activeElement).toBe(editorText);
    expect(options.saveAll).not.toHaveBeenCalled();
  });
});
