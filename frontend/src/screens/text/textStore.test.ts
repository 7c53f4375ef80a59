import { describe, expect, it } from "vitest";
import { createTextStore, START_STATUS } from "./textStore";
import { textFile } from "./textTestFakes";

describe("createTextStore", () => {
  it("starts with no files, the left side active, editing on and the opening hint", () => {
    const store = createTextStore();
    expect([store.files.left, store.files.right, store.activeSide.value, store.editMode.value]).toEqual([
      null,
      null,
      "left",
      true,
    ]);
    expect([store.statusText.value, store.positionLabels.left, store.displayFilter.value]).toEqual([
      START_STATUS,
      "1:1",
      "all",
    ]);
  });

  it("a swap exchanges files, saved texts, unsaved state and chosen encodings; the boxes show the files they now hold", () => {
    const store = createTextStore();
    store.setFile("left", textFile("/d/a.txt"));
    store.setSaved("left", "a", false);
    store.setFile("right", textFile("/d/b.txt"));
    store.setSaved("right", "b", true);
    store.setSaveEncoding("right", "GBK");
    // A path typed into the left box and never opened.
    store.setPathText("left", "/d/typed.txt");
    store.swapFiles();
    expect([store.files.left?.path, store.files.right?.path]).toEqual(["/d/b.txt", "/d/a.txt"]);
    expect([store.savedTexts.left, store.savedTexts.right, store.dirty.left, store.dirty.right]).toEqual([
      "b",
      "a",
      true,
      false,
    ]);
    expect([store.saveEncodings.left, store.saveEncodings.right]).toEqual(["GBK", null]);
    expect([store.pathTexts.left, store.pathTexts.right]).toEqual(["/d/b.txt", "/d/a.txt"]);
    expect(store.anyDirty.value).toBe(true);
  });

  it("a side saved or read again has its file's encoding and says whether it is still dirty", () => {
    const store = createTextStore();
    store.setSaveEncoding("left", "UTF-16LE");
    store.setDirty("left", true);
    store.setSaved("left", "text", false);
    expect([store.saveEncodings.left, store.dirty.left, store.anyDirty.value]).toEqual([null, false, false]);
  });

  it("a difference taken ends the wait and counts its changes; a swap's clearing keeps the wait", () => {
    const store = createTextStore();
    const change = {
      originalStartLineNumber: 1,
      originalEndLineNumber: 1,
      modifiedStartLineNumber: 1,
      modifiedEndLineNumber: 1,
    };
    store.awaitDifference();
    store.takeChanges([change, change]);
    expect([store.diffPending.value, store.changeCount.value]).toEqual([false, 2]);
    store.awaitDifference();
    store.clearChanges();
    expect([store.diffPending.value, store.changeCount.value, store.changes.value]).toEqual([true, 0, []]);
  });
});
