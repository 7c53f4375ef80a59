import { mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { pairsOf } from "../wordTesting";
import { WHOLE_LIST_LIMIT } from "./useWindowedList";
import WordPairList from "./WordPairList.vue";

const show = (count: number, side: "left" | "right" | null = null) =>
  mount(WordPairList, {
    props: {
      pairs: pairsOf(...Array.from({ length: count }, (_, i) => (i % 3 === 0 ? ("修改" as const) : ("相同" as const)))),
      documents: { left: null, right: null },
      current: 1,
      side,
      empty: "没有符合条件的内容",
    },
  });

beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] }));
afterEach(() => vi.useRealTimers());

describe("WordPairList", () => {
  test("a short list draws every row, with its id, its status and the selection; a click selects the pair", async () => {
    const list = show(5);
    const rows = list.findAll(".word-pair");
    expect(rows.map((row) => row.attributes("id"))).toEqual([0, 1, 2, 3, 4].map((i) => `word-pair-${i}`));
    expect(rows.map((row) => [row.classes("changed"), row.classes("selected")])).toEqual([
      [true, false],
      [false, true],
      [false, false],
      [true, false],
      [false, false],
    ]);
    // Each row holds the left block, then the right one.
    expect(rows[2].findAll(".word-block").map((block) => block.text())).toEqual([
      "word/document.xml#3 · 段落左2",
      "word/document.xml#3 · 段落右2",
    ]);
    await rows[3].trigger("click");
    expect(list.emitted("select")).toEqual([[3]]);
  });

  test("one side's column holds that side's blocks under ids of its own", () => {
    const rows = show(2, "right").findAll(".word-item");
    expect(rows.map((row) => [row.attributes("id"), row.text()])).toEqual([
      ["word-independent-1-0", "word/document.xml#1 · 段落右0"],
      ["word-independent-1-1", "word/document.xml#2 · 段落右1"],
    ]);
  });

  test("a long list draws the rows near its view, stands in for the others, and places a far row by estimate", async () => {
    const list = show(WHOLE_LIST_LIMIT * 5);
    expect(list.findAll(".word-pair").length).toBeLessThan(WHOLE_LIST_LIMIT);
    const exposed = list.vm as unknown as { scrollToKey(key: number): boolean };
    expect(exposed.scrollToKey(WHOLE_LIST_LIMIT * 4)).toBe(true);
    expect(exposed.scrollToKey(WHOLE_LIST_LIMIT * 9)).toBe(false);
    expect((list.element as HTMLElement).scrollTop).toBeGreaterThan(0);
    // The margin around the view grows frame by frame; no frame is left once the list is gone.
    expect(vi.getTimerCount()).toBeGreaterThan(0);
    list.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  test("an empty list says so", () => {
    expect(show(0).find(".lk-empty").text()).toBe("没有符合条件的内容");
  });
});
