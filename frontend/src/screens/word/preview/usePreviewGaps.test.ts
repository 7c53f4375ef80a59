import { afterEach, describe, expect, test, vi } from "vitest";
import type { BlockPair } from "../../../engines/word";
import { paragraph } from "../wordTesting";
import { placeAt, previewOf } from "./previewTesting";
import { usePreviewGaps } from "./usePreviewGaps";

afterEach(() => document.body.replaceChildren());

// The left side shows 甲, 乙, 丙 (at 0, 100, 200 px); pairs 1 and 4 are the right side's only.
const pairs = (): BlockPair[] => [
  { index: 0, status: "相同", left: paragraph("甲", 1), right: paragraph("甲", 1) },
  { index: 1, status: "新增", left: null, right: paragraph("新一", 2) },
  { index: 2, status: "相同", left: paragraph("乙", 2), right: paragraph("乙", 3) },
  { index: 3, status: "相同", left: paragraph("丙", 3), right: paragraph("丙", 4) },
  { index: 4, status: "新增", left: null, right: paragraph("新二", 5) },
];

function gapped() {
  const setup = previewOf(["甲", "乙", "丙"], pairs());
  const marks = { showCurrent: vi.fn() };
  return { ...setup, marks, ...setup.scope.run(() => usePreviewGaps(setup.preview, marks))! };
}

const laidOutTexts = (container: Element) => [...container.querySelectorAll("article > *")].map((e) => e.textContent);

describe("usePreviewGaps", () => {
  test("a gap goes before the next pair shown here, or after the last one at the end, and selects its pair", () => {
    const g = gapped();
    g.placeGaps([1, 4], [80, 40]);
    expect(laidOutTexts(g.container)).toEqual(["甲", "此侧缺失 · 对齐占位", "乙", "丙", "此侧缺失 · 对齐占位"]);
    const gap = g.preview.view.gapsByPair.get(1)!;
    expect([gap.className, gap.style.height, gap.getAttribute("data-lk-pair")]).toEqual([
      "lk-alignment-gap",
      "80px",
      "1",
    ]);
    expect(g.preview.pairElements().get(4)).toBe(g.preview.view.gapsByPair.get(4));
    expect(g.marks.showCurrent).toHaveBeenCalledWith(false);
  });

  test("a spacer levels a pair's content; none for a pixel or less, none for a pair without content here", () => {
    const g = gapped();
    g.padBefore(2, 30);
    g.padBefore(3, 1);
    g.padBefore(1, 30);
    expect(laidOutTexts(g.container)).toEqual(["甲", "对齐占位", "乙", "丙"]);
    expect(g.preview.pairElements().has(1)).toBe(false);
  });

  test("clearing removes every gap and spacer and says so in the line about the selection", () => {
    const g = gapped();
    g.placeGaps([1, 4], [80, 40]);
    g.padBefore(3, 30);
    g.clearAlignment();
    expect(laidOutTexts(g.container)).toEqual(["甲", "乙", "丙"]);
    expect(g.preview.view.gapsByPair.size).toBe(0);
    expect(g.preview.pairElements().has(1)).toBe(false);
    expect(g.marks.showCurrent).toHaveBeenLastCalledWith(false);
  });

  test("the gaps and spacers go with the preview", () => {
    const g = gapped();
    g.placeGaps([1, 4], [80, 40]);
    g.padBefore(3, 30);
    g.scope.stop();
    expect(laidOutTexts(g.container)).toEqual(["甲", "乙", "丙"]);
    expect(g.preview.view.gapsByPair.size).toBe(0);
  });

  test("only the gaps that land in or above the view are counted as in view", () => {
    const g = gapped();
    // The frame shows 600 px: gap 1 lands above 乙 at 100 px; gap 4 after 丙, whose bottom is at
    // 220 px, below the 500 px of the first gap.
    expect(g.gapsInView([1, 4], [500, 40])).toBe(1);
    expect(g.gapsInView([1, 4], [100, 40])).toBe(2);
    placeAt(g.elements[1], 700);
    expect(g.gapsInView([1, 4], [100, 40])).toBe(0);
  });

  test("a pair's place counts the frame's scroll and the frame's own top in the page", () => {
    const g = gapped();
    g.frameWindow.root.scrollTop = 250;
    g.frame.getBoundingClientRect = () => ({ top: 90 }) as DOMRect;
    expect(g.measure(2)).toEqual({ top: 100 + 250 + 90, height: 20 });
    expect(g.measure(1)).toBeNull();
    g.preview.view.frameWindow = null;
    expect(g.measure(2)).toBeNull();
  });
});
