import { describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { createTextElements } from "./textElements";
import { createTextStore } from "./textStore";
import { useTextKeys } from "./useTextKeys";

function setUp() {
  document.body.innerHTML = `
    <div class="files"><div class="text-file-right"><input class="lk-filepath"></div></div>
    <div class="wrap"><div class="monaco-editor"><textarea></textarea></div></div>`;
  const store = createTextStore();
  store.setActiveSide("right");
  const elements = createTextElements();
  elements.editorsArea.value = document.querySelector<HTMLElement>(".wrap");
  elements.fileStrip.value = document.querySelector<HTMLElement>(".files");
  const saving = { saveText: vi.fn(), saveAllTexts: vi.fn() };
  const navigation = { gotoLineChange: vi.fn() };
  const scope = effectScope();
  scope.run(() => useTextKeys(store, elements, { saving: saving as never, navigation: navigation as never }));
  return { store, saving, navigation, scope };
}

const press = (init: KeyboardEventInit, target: EventTarget = window) => {
  const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(event);
  return event;
};

describe("useTextKeys", () => {
  it("saves and navigates from anywhere, except while busy or asking", () => {
    const { store, saving, navigation, scope } = setUp();
    expect(press({ key: "s", ctrlKey: true }).defaultPrevented).toBe(true);
    press({ key: "S", ctrlKey: true, shiftKey: true });
    press({ key: "ArrowDown", altKey: true });
    expect(saving.saveAllTexts).toHaveBeenCalledTimes(1);
    expect(saving.saveText.mock.calls).toEqual([["right", true]]);
    expect(navigation.gotoLineChange.mock.calls).toEqual([["next"]]);

    void store.runJob(() => new Promise(() => {}));
    expect(press({ key: "s", ctrlKey: true }).defaultPrevented).toBe(true);
    expect(press({ key: "ArrowUp", altKey: true }).defaultPrevented).toBe(false);
    expect(saving.saveAllTexts).toHaveBeenCalledTimes(1);
    expect(navigation.gotoLineChange).toHaveBeenCalledTimes(1);
    scope.stop();
  });

  it("Escape in an editor goes to the active side's path box; nothing listens once the scope ends", () => {
    const { saving, scope } = setUp();
    const editorText = document.querySelector("textarea")!;
    press({ key: "Escape" }, editorText);
    expect(document.activeElement).toBe(document.querySelector(".text-file-right input"));

    scope.stop();
    editorText.focus();
    press({ key: "Escape" }, editorText);
    press({ key: "s", ctrlKey: true });
    expect(document.activeElement).toBe(editorText);
    expect(saving.saveAllTexts).not.toHaveBeenCalled();
  });
});
