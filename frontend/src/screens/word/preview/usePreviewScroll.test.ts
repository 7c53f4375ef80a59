import { afterEach, describe, expect, test } from "vitest";
import type { BlockPair } from "../../../engines/word";
import { paragraph } from "../wordTesting";
import { placeAt, previewOf } from "./previewTesting";
import { usePreviewScroll } from "./usePreviewScroll";

afterEach(() => document.body.replaceChildren());

const pairs = (): BlockPair[] =>
  ["甲", "乙", "丙"].map((text, index) => ({
    index,
    status: "相同",
    left: paragraph(text, index + 1),
    right: paragraph(text, index + 1),
  }));

function scrolled() {
  const setup = previewOf(["甲", "乙", "丙"], pairs());
  setup.frame.getBoundingClientRect = () => ({ top: 50 }) as DOMRect;
  return { ...setup, ...usePreviewScroll(setup.preview) };
}

describe("usePreviewScroll", () => {
  test("the anchor is the last pair at most 40 px from the frame's top, or the first; the scroll as shares of its range", () => {
    const s = scrolled();
    s.frameWindow.root.scrollTop = 1100;
    placeAt(s.elements[0], -300);
    placeAt(s.elements[1], 30);
    placeAt(s.elements[2], 41);
    expect(s.scrollAnchor()).toEqual({ anchor: 1, offset: 30 + 50, top: 1100 / (5000 - 600), left: 0 });
    placeAt(s.elements[0], 200);
    placeAt(s.elements[1], 300);
    expect(s.scrollAnchor()).toMatchObject({ anchor: 0, offset: 250 });
  });

  test("following an anchor puts the same content at the same height; without it, the same share of the range", () => {
    const s = scrolled();
    s.frameWindow.root.scrollTop = 1000;
    placeAt(s.elements[1], 120);
    s.syncTo({ anchor: 1, offset: 80, top: 0.9, left: 0 });
    expect(s.frameWindow.scrolls).toEqual([[1000 + 120 + 50 - 80, 0]]);
    s.syncTo({ anchor: null, offset: null, top: 0.5, left: 0 });
    expect(s.frameWindow.scrolls.at(-1)).toEqual([2200, 0]);
  });

  test("a position within a pixel of where the frame is moves nothing; the target stays within the range", () => {
    const s = scrolled();
    s.frameWindow.root.scrollTop = 2200;
    s.syncTo({ anchor: null, offset: null, top: 2200.6 / 4400, left: 0 });
    expect(s.frameWindow.scrolls).toEqual([]);
    s.syncTo({ anchor: null, offset: null, top: 3, left: 0 });
    expect(s.frameWindow.scrolls).toEqual([[4400, 0]]);
  });
});
