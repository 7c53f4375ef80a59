import { afterEach, describe, expect, test } from "vitest";
import { paragraph } from "../wordTesting";
import { previewOf } from "./previewTesting";

afterEach(() => document.body.replaceChildren());

describe("createPreviewState", () => {
  test("each pair's element is its block's on this side, or its gap; pairs with neither are left out", () => {
    const pairs = [
      { index: 0, status: "相同" as const, left: paragraph("甲", 1), right: paragraph("甲", 1) },
      { index: 1, status: "新增" as const, left: null, right: paragraph("新", 2) },
      { index: 2, status: "新增" as const, left: null, right: paragraph("又新", 3) },
    ];
    const { preview, elements, frameDocument } = previewOf(["甲"], pairs);
    const gap = frameDocument.createElement("div");
    preview.view.gapsByPair.set(1, gap);
    expect([...preview.pairElements()]).toEqual([
      [0, elements[0]],
      [1, gap],
    ]);
  });

  test("the pairs' elements are kept until they are forgotten", () => {
    const pairs = [{ index: 0, status: "删除" as const, left: paragraph("甲", 1), right: null }];
    const { preview, frameDocument } = previewOf(["甲"], pairs, "right");
    const first = preview.pairElements();
    expect(first.size).toBe(0);
    preview.view.gapsByPair.set(0, frameDocument.createElement("div"));
    expect(preview.pairElements()).toBe(first);
    preview.forgetPairElements();
    expect(preview.pairElements().size).toBe(1);
  });

  test("once the preview goes it is disposed: no window to scroll, no rendered elements", () => {
    const pairs = [{ index: 0, status: "相同" as const, left: paragraph("甲", 1), right: paragraph("甲", 1) }];
    const { scope, preview } = previewOf(["甲"], pairs);
    expect([preview.liveWindow(), preview.scroll.frameScroll()]).not.toContain(null);
    scope.stop();
    expect(preview.view.disposed).toBe(true);
    expect([preview.liveWindow(), preview.scroll.frameScroll()]).toEqual([null, null]);
    expect(preview.view.elementsById.size).toBe(0);
  });
});
