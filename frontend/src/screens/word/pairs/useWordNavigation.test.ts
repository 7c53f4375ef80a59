import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { pairsOf, paragraph, storeInScope } from "../wordTesting";
import { useWordNavigation, type PairListHandle } from "./useWordNavigation";

function navigation() {
  const { store, run, scope } = storeInScope();
  store.setPairs(pairsOf("相同", "修改", "相同", "删除", "新增"));
  return { store, scope, ...run(() => useWordNavigation(store)) };
}

/** A row in the page with the given id; answers how often it was centred. */
function rowInPage(id: string) {
  const row = document.createElement("div");
  row.id = id;
  const centred = vi.fn();
  row.scrollIntoView = centred;
  document.body.append(row);
  return centred;
}

beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] }));
afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

describe("useWordNavigation", () => {
  test("the listed pairs follow the filter and the search; the changed pairs and the chapters do not", () => {
    const n = navigation();
    n.store.setDisplayFilter("diff");
    expect(n.visiblePairs.value.map((pair) => pair.index)).toEqual([1, 3, 4]);
    n.store.setSearchText("右1");
    expect(n.visiblePairs.value.map((pair) => pair.index)).toEqual([1]);
    expect(n.changedPairs.value.map((pair) => pair.index)).toEqual([1, 3, 4]);
  });

  test("the chapter select shows the selected pair only when it is a chapter", () => {
    const n = navigation();
    const pairs = pairsOf("相同", "相同");
    pairs[1].left = paragraph("第二章", 2, true);
    n.store.setPairs(pairs);
    n.store.setCurrentPair(0);
    expect(n.chapterValue.value).toBe(-1);
    n.store.setCurrentPair(1);
    expect(n.chapterValue.value).toBe(1);
    expect(n.selected.value).toBe(pairs[1]);
  });

  test("a step lists every pair again and selects its target in the next frame, centred in the list shown", () => {
    const n = navigation();
    const centred = rowInPage("word-pair-3");
    n.store.setDisplayFilter("same");
    n.store.setSearchText("左0");
    n.store.setCurrentPair(1);
    n.gotoChangedPair("next");
    expect([n.store.displayFilter.value, n.store.searchText.value]).toEqual(["all", ""]);
    expect(n.store.currentPair.value).toBe(1);
    vi.advanceTimersToNextFrame();
    expect(n.store.currentPair.value).toBe(3);
    expect(centred).toHaveBeenCalledWith({ block: "center" });
  });

  test("with the sides scrolling apart, the row is the active side's column", () => {
    const n = navigation();
    n.store.setSyncScroll(false);
    n.store.setActiveSide("right");
    const centred = rowInPage("word-independent-1-4");
    n.selectPair(4);
    expect(centred).toHaveBeenCalledTimes(1);
  });

  test("a row not drawn yet is brought near the view frame by frame until it is drawn, at most six times", async () => {
    const n = navigation();
    const list: PairListHandle = { scrollToKey: vi.fn(() => true) };
    n.lists.sync.value = list;
    n.selectPair(3);
    for (let frame = 0; frame < 3; frame++) {
      await Promise.resolve();
      vi.advanceTimersToNextFrame();
    }
    const centred = rowInPage("word-pair-3");
    await Promise.resolve();
    vi.advanceTimersToNextFrame();
    expect(centred).toHaveBeenCalledTimes(1);
    expect(list.scrollToKey).toHaveBeenCalledTimes(4);
    document.body.replaceChildren();
    n.selectPair(4);
    for (let frame = 0; frame < 10; frame++) {
      await Promise.resolve();
      vi.advanceTimersToNextFrame();
    }
    expect(list.scrollToKey).toHaveBeenCalledTimes(4 + 6);
  });

  test("another selection stops the reveal of the one before; the first chapter option clears the selection", async () => {
    const n = navigation();
    const list: PairListHandle = { scrollToKey: vi.fn(() => true) };
    n.lists.sync.value = list;
    n.selectPair(3);
    n.store.setDisplayFilter("diff");
    n.chooseChapter(-1);
    expect(n.store.currentPair.value).toBe(-1);
    expect(n.store.displayFilter.value).toBe("all");
    await Promise.resolve();
    vi.advanceTimersToNextFrame();
    expect(list.scrollToKey).toHaveBeenCalledTimes(1);
  });

  test("without changed pairs a step does nothing; once the screen is gone no waiting step runs", () => {
    const n = navigation();
    n.store.setPairs(pairsOf("相同"));
    n.store.setDisplayFilter("same");
    n.gotoChangedPair("first");
    expect(n.store.displayFilter.value).toBe("same");
    n.store.setPairs(pairsOf("修改"));
    n.gotoChangedPair("first");
    n.revealSelected();
    expect(vi.getTimerCount()).toBe(2);
    n.scope.stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});
