import { nextTick } from "vue";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { BlockPair } from "../../../engines/word";
import { paragraph } from "../wordTesting";
import { previewOf } from "./previewTesting";
import { usePreviewMarks } from "./usePreviewMarks";

afterEach(() => document.body.replaceChildren());

// Left: 甲, 交货期限为30日, 乙; right: 甲, 交货期限为45日, (新增) 丙.
const pairs = (): BlockPair[] => [
  { index: 0, status: "相同", left: paragraph("甲", 1), right: paragraph("甲", 1) },
  { index: 1, status: "修改", left: paragraph("交货期限为30日", 2), right: paragraph("交货期限为45日", 2) },
  { index: 2, status: "删除", left: paragraph("乙", 3), right: null },
  { index: 3, status: "新增", left: null, right: paragraph("丙", 3) },
];

function marked(unrendered: number[] = []) {
  const setup = previewOf(["甲", "交货期限为30日", "乙"], pairs(), "left", unrendered);
  const ready = vi.fn();
  const marks = setup.scope.run(() => usePreviewMarks(setup.preview, { ready }))!;
  return { ...setup, marks, ready };
}

describe("usePreviewMarks", () => {
  test("each mapped block carries its pair; a changed one its status and the marks of its changed characters", async () => {
    const { elements, marks, preview } = marked();
    await marks.applyPairMarks();
    expect(elements.map((e) => [e.getAttribute("data-lk-pair"), e.getAttribute("data-lk-status")])).toEqual([
      ["0", null],
      ["1", "修改"],
      ["2", "删除"],
    ]);
    expect([...elements[1].querySelectorAll("mark[data-lk-detail]")].map((m) => m.textContent)).toEqual(["30"]);
    expect(elements[1].textContent).toBe("交货期限为30日");
    expect(preview.unmappedCount.value).toBe(0);
  });

  test("new pairs, once rendered, are marked anew without the marks of the pairs before, then the layout is reported", async () => {
    const { elements, marks, props, ready } = marked();
    await marks.applyPairMarks();
    props.pairs = [{ index: 0, status: "相同", left: paragraph("甲", 1), right: paragraph("甲", 1) }];
    await vi.waitFor(() => expect(ready).toHaveBeenCalledTimes(1));
    expect(elements.map((e) => e.getAttribute("data-lk-pair"))).toEqual(["0", null, null]);
    expect(elements[1].querySelector("mark")).toBeNull();
    expect(elements[1].getAttribute("data-lk-status")).toBeNull();
  });

  test("a change without an element, or one the document's formatting hides, is counted as one that cannot be shown", async () => {
    const { elements, marks, preview } = marked([2]);
    elements[1].getClientRects = () => [] as unknown as DOMRectList;
    await marks.applyPairMarks();
    expect(preview.unmappedCount.value).toBe(2);
  });

  test("a newer marking takes over: only it reports that it is done, and a removed preview reports nothing", async () => {
    const { marks, preview } = marked();
    const done = vi.fn();
    const first = marks.remark(() => done("first"));
    const second = marks.remark(() => done("second"));
    await Promise.all([first, second]);
    expect(done.mock.calls).toEqual([["second"]]);
    const third = marks.remark(() => done("third"));
    preview.view.disposed = true;
    await third;
    expect(done).toHaveBeenCalledTimes(1);
  });

  // the selected pair → the line above the frame, the element outlined, where the frame scrolls to:
  // the target's top (100 px a paragraph) to the middle of the 600 px frame, scrolled to 1,000 px
  test.each([
    {
      what: "a changed block",
      current: 1,
      status: "内容 2 · 修改 · word/document.xml#2",
      outlined: 1,
      scrolledTo: 1000 + 100 - 300,
    },
    {
      what: "a pair this side lacks, without a gap: the nearest neighbour, the earlier one first",
      current: 3,
      status: "此侧缺失 · 对应右侧新增内容；定位相邻内容",
      outlined: null,
      scrolledTo: 1000 + 200 - 300,
    },
  ])("the selection: $what", async ({ current, status, outlined, scrolledTo }) => {
    const { elements, marks, props, preview, frameWindow } = marked();
    await marks.applyPairMarks();
    frameWindow.root.scrollTop = 1000;
    props.current = current;
    marks.showCurrent(true);
    expect(preview.statusText.value).toBe(status);
    expect(elements.map((e) => e.hasAttribute("data-lk-current"))).toEqual(elements.map((_, i) => i === outlined));
    expect(frameWindow.scrolls).toEqual([[scrolledTo, 0]]);
  });

  test("a selected pair with a gap here outlines the gap; one hidden in the layout says so and does not scroll", async () => {
    const { elements, marks, props, preview, frameDocument, frameWindow } = marked();
    await marks.applyPairMarks();
    const gap = frameDocument.createElement("div");
    preview.view.gapsByPair.set(3, gap);
    preview.forgetPairElements();
    props.current = 3;
    marks.showCurrent(false);
    expect(preview.statusText.value).toBe("此侧缺失 · 对应另一侧内容（斜线占位）");
    expect(gap.getAttribute("data-lk-current")).toBe("true");
    elements[1].getClientRects = () => [] as unknown as DOMRectList;
    props.current = 1;
    marks.showCurrent(true);
    expect(preview.statusText.value).toBe("此内容无法可靠定位，请切回结构化对比查看");
    expect(gap.hasAttribute("data-lk-current")).toBe(false);
    expect(frameWindow.scrolls).toEqual([]);
  });

  test("another selection, once rendered, is shown and scrolled to", async () => {
    const { marks, props, preview, frameWindow } = marked();
    await marks.applyPairMarks();
    frameWindow.root.scrollTop = 1000;
    props.current = 1;
    await nextTick();
    expect(preview.statusText.value).toBe("内容 2 · 修改 · word/document.xml#2");
    expect(frameWindow.scrolls).toEqual([[1000 + 100 - 300, 0]]);
  });

  test("before the render, and once the preview is gone, a change of the pairs or the selection does nothing", async () => {
    const { elements, props, preview, ready, scope } = marked();
    preview.view.frameWindow = null;
    props.pairs = [{ index: 0, status: "修改", left: paragraph("甲", 1), right: paragraph("丁", 1) }];
    props.current = 0;
    await nextTick();
    expect([elements[0].hasAttribute("data-lk-status"), preview.statusText.value]).toEqual([false, ""]);
    scope.stop();
    props.pairs = pairs();
    props.current = 1;
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect([elements[1].hasAttribute("data-lk-status"), preview.statusText.value, ready.mock.calls.length]).toEqual([
      false,
      "",
      0,
    ]);
  });
});
