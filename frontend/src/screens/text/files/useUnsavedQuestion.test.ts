import { describe, expect, it, vi } from "vitest";
import { effectScope, nextTick } from "vue";
import { createTextStore } from "../textStore";
import { textFile } from "../textTestFakes";
import { useUnsavedQuestion, type Answer } from "./useUnsavedQuestion";

function setUp(saveSucceeds = true) {
  const store = createTextStore();
  store.setFile("left", textFile("/d/a.txt"));
  store.setDirty("left", true);
  store.setDirty("right", true);
  const saving = {
    saveText: vi.fn(async (side: "left" | "right") => void (saveSucceeds && store.setDirty(side, false))),
  };
  const scope = effectScope();
  const question = scope.run(() => useUnsavedQuestion(store, { saving: saving as never }))!;
  return { store, saving, scope, question };
}

describe("useUnsavedQuestion", () => {
  it.each<[Answer, boolean, boolean, boolean]>([
    // answer, the save succeeds, the action goes on, a save was asked for
    ["cancel", true, false, false],
    ["discard", true, true, false],
    ["save", true, true, true],
    ["save", false, false, true],
  ])("%s (save succeeds: %s) lets the action go on: %s", async (answer, saveSucceeds, goesOn, saved) => {
    const { store, saving, scope, question } = setUp(saveSucceeds);
    const asked = question.confirmSave("left");
    expect([store.confirmOpen.value, store.confirmSide.value, question.confirmName.value]).toEqual([
      true,
      "left",
      "a.txt",
    ]);
    question.answerConfirm(answer);
    expect(await asked).toBe(goesOn);
    expect(saving.saveText).toHaveBeenCalledTimes(saved ? 1 : 0);
    expect(store.confirmOpen.value).toBe(false);
    scope.stop();
  });

  it("a clean side is not asked about; a side without a file is named 文本", async () => {
    const { store, question, scope } = setUp();
    store.setDirty("left", false);
    expect(await question.confirmSave("left")).toBe(true);
    expect(store.confirmOpen.value).toBe(false);
    const asked = question.leaveAllowed();
    await nextTick();
    expect([store.confirmSide.value, question.confirmName.value]).toEqual(["right", "文本"]);
    question.answerConfirm("discard");
    expect(await asked).toBe(true);
    scope.stop();
  });

  it("the focus goes back where it was once the question is answered", async () => {
    const { question, scope } = setUp();
    const box = document.createElement("input");
    document.body.append(box);
    box.focus();
    const asked = question.confirmSave("left");
    // The dialog's button takes the focus while it asks.
    const cancel = document.createElement("button");
    document.body.append(cancel);
    cancel.focus();
    question.answerConfirm("cancel");
    await asked;
    await nextTick();
    expect(document.activeElement).toBe(box);
    box.remove();
    cancel.remove();
    scope.stop();
  });

  it("a question still waiting when the screen goes is answered 取消", async () => {
    const { store, question, scope } = setUp();
    const leave = question.leaveAllowed();
    expect(store.confirmOpen.value).toBe(true);
    scope.stop();
    expect(await leave).toBe(false);
    expect(store.confirmOpen.value).toBe(false);
  });
});
