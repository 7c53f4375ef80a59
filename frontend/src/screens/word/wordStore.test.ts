import { describe, expect, test } from "vitest";
import { docAt, pairsOf, storeInScope } from "./wordTesting";

describe("createWordStore", () => {
  test("a document read into a side shows its path in the box and ends the pairs of the documents before", () => {
    const { store } = storeInScope();
    store.setPairs(pairsOf("相同", "修改"));
    store.setCurrentPair(1);
    store.setPathText("left", "/typed/旧.docx");
    store.setDocument("left", docAt("/a/左.docx"));
    expect(store.documents.value.left?.path).toBe("/a/左.docx");
    expect(store.documents.value.right).toBeNull();
    expect(store.pathTexts.value).toEqual({ left: "/a/左.docx", right: "" });
    expect(store.pairs.value).toEqual([]);
    expect(store.currentPair.value).toBe(-1);
  });

  test("both sides read again: each box shows its new path, an empty side an empty box", () => {
    const { store } = storeInScope();
    store.setPathText("right", "/typed/右.docx");
    store.setDocuments({ left: docAt("/b/左.docx"), right: null });
    expect(store.pathTexts.value).toEqual({ left: "/b/左.docx", right: "" });
    expect(store.bothLoaded.value).toBe(false);
  });

  test("a swap exchanges the documents, their boxes and the active side", () => {
    const { store } = storeInScope();
    store.setDocument("left", docAt("/a/左.docx"));
    store.setDocument("right", docAt("/a/右.docx"));
    store.setPathText("right", "/typed/别的.docx");
    store.swapSides();
    expect([store.documents.value.left?.path, store.documents.value.right?.path]).toEqual(["/a/右.docx", "/a/左.docx"]);
    expect(store.pathTexts.value).toEqual({ left: "/typed/别的.docx", right: "/a/左.docx" });
    expect(store.activeSide.value).toBe("right");
  });

  test("the coverage notes are the left document's, then the right one's, each once", () => {
    const { store } = storeInScope();
    expect(store.coverageWarnings.value).toEqual([]);
    store.setDocument("right", docAt("/a/右.docx", [], ["页眉未比较", "批注未比较"]));
    store.setDocument("left", docAt("/a/左.docx", [], ["批注未比较", "脚注未比较"]));
    expect(store.coverageWarnings.value).toEqual(["批注未比较", "脚注未比较", "页眉未比较"]);
  });

  // what the alert shows, the first open's failure → what it shows after the second open
  test.each([
    {
      what: "the second fails too: below the first",
      shown: "甲失败",
      earlier: "甲失败",
      failure: "乙失败",
      after: "甲失败\n乙失败",
    },
    {
      what: "the same failure twice is shown twice",
      shown: "坏文件",
      earlier: "坏文件",
      failure: "坏文件",
      after: "坏文件\n坏文件",
    },
    { what: "nothing failed first", shown: "", earlier: "", failure: "乙失败", after: "乙失败" },
  ])("a failure of the second of two opens: $what", ({ shown, earlier, failure, after }) => {
    const { store } = storeInScope();
    store.errorText.value = shown;
    store.showErrorAfter(earlier, failure);
    expect(store.errorText.value).toBe(after);
  });

  test.each([
    { what: "the second open showed nothing", now: "", earlier: "甲失败", after: "甲失败" },
    { what: "the second open's alignment was refused", now: "规模过大", earlier: "甲失败", after: "甲失败\n规模过大" },
    { what: "the alert still holds the first failure", now: "甲失败", earlier: "甲失败", after: "甲失败" },
    { what: "the first open did not fail", now: "规模过大", earlier: "", after: "规模过大" },
  ])("the first open's failure stays in view: $what", ({ now, earlier, after }) => {
    const { store } = storeInScope();
    store.errorText.value = now;
    store.keepEarlierError(earlier);
    expect(store.errorText.value).toBe(after);
  });

  test("showing every pair clears both the filter and the search", () => {
    const { store } = storeInScope();
    store.setDisplayFilter("diff");
    store.setSearchText("条款");
    store.showAllPairs();
    expect([store.displayFilter.value, store.searchText.value]).toEqual(["all", ""]);
  });

  test("an open still outstanding when the screen goes counts no longer", () => {
    const { store, scope } = storeInScope();
    const current = store.opens.take();
    expect(current()).toBe(true);
    scope.stop();
    expect(current()).toBe(false);
  });
});
