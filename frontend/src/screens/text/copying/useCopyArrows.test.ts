import { describe, expect, it, vi } from "vitest";
import type { LineChange } from "../../../engines/text/textChanges";
import { createTextStore } from "../textStore";
import { fakeEditors, fakeMonaco } from "../textTestFakes";

vi.mock("../editorSetup", () => ({ monaco: fakeMonaco }));

const { useCopyArrows, ARROW_SPARE } = await import("./useCopyArrows");

const at = (line: number, rightEnd = line): LineChange => ({
  originalStartLineNumber: line,
  originalEndLineNumber: line,
  modifiedStartLineNumber: line,
  modifiedEndLineNumber: rightEnd,
});

function setUp(list: LineChange[]) {
  const fake = fakeEditors();
  const store = createTextStore();
  store.takeChanges(list);
  const arrows = useCopyArrows(store, fake.editors);
  return { fake, store, arrows };
}

const startLines = (decorations: unknown[]) =>
  (decorations as Array<{ range: { startLineNumber: number } }>).map((d) => d.range.startLineNumber);

describe("useCopyArrows", () => {
  it("puts arrows on the changes in sight and a spare beyond, skipping those without lines on the side", () => {
    const list = Array.from({ length: 400 }, (_, i) => at(10 * i + 1, i === 3 ? 0 : 10 * i + 1));
    const { fake, arrows } = setUp(list);
    fake.sides.right.visible = { startLineNumber: 2001, endLineNumber: 2040 };
    arrows.refreshArrows("right");
    const lines = startLines(fake.sides.right.decorations);
    expect(lines[0]).toBe(2001 - 10 * ARROW_SPARE);
    expect(lines).toHaveLength(2 * ARROW_SPARE + 4);

    // Still covering the sight: kept unless forced.
    fake.sides.right.visible = { startLineNumber: 2101, endLineNumber: 2140 };
    const before = fake.sides.right.decorations;
    arrows.refreshArrows("right");
    expect(fake.sides.right.decorations).toBe(before);
    arrows.refreshArrows("right", true);
    expect(fake.sides.right.decorations).not.toBe(before);

    fake.sides.left.visible = { startLineNumber: 1, endLineNumber: 40 };
    arrows.refreshArrows("left");
    const left = fake.sides.left.decorations as Array<{
      range: { startLineNumber: number };
      options: { glyphMarginClassName: string };
    }>;
    expect(startLines(left).slice(0, 4)).toEqual([1, 11, 21, 31]);
    expect(left[0].options.glyphMarginClassName).toBe("lk-text-copy-right");
    fake.sides.right.visible = { startLineNumber: 1, endLineNumber: 40 };
    arrows.refreshArrows("right", true);
    expect(startLines(fake.sides.right.decorations).slice(0, 4)).toEqual([1, 11, 21, 41]);
    arrows.clearArrows();
    expect([fake.sides.left.decorations, fake.sides.right.decorations]).toEqual([[], []]);
  });

  it("follow a scroll of their side past the spare, and title the margin under the pointer; nothing listens once the editors go", () => {
    const list = Array.from({ length: 400 }, (_, i) => at(10 * i + 1));
    const { fake } = setUp(list);
    fake.sides.left.visible = { startLineNumber: 3001, endLineNumber: 3040 };
    // A sideways scroll does not move the sight along the lines.
    fake.sides.left.events.scroll.fire({
      scrollTopChanged: false,
      scrollLeftChanged: true,
      scrollTop: 0,
      scrollLeft: 5,
    });
    expect(fake.sides.left.decorations).toEqual([]);
    fake.sides.left.events.scroll.fire({
      scrollTopChanged: true,
      scrollLeftChanged: false,
      scrollTop: 63000,
      scrollLeft: 0,
    });
    expect(startLines(fake.sides.left.decorations)[0]).toBe(3001 - 10 * ARROW_SPARE);

    const margin = document.createElement("div");
    margin.className = "margin";
    const glyph = document.createElement("div");
    margin.append(glyph);
    fake.sides.right.getLineDecorations = () => [
      {
        options: { glyphMarginClassName: "lk-text-copy-left", glyphMarginHoverMessage: { value: "复制此差异到左侧" } },
      },
    ];
    const over = {
      type: fakeMonaco.editor.MouseTargetType.GUTTER_GLYPH_MARGIN,
      position: { lineNumber: 11, column: 1 },
      element: glyph,
    };
    fake.sides.right.events.mouseMove.fire({ target: over });
    expect(margin.title).toBe("复制此差异到左侧");
    fake.sides.right.events.mouseLeave.fire();
    expect(margin.hasAttribute("title")).toBe(false);

    fake.end();
    fake.sides.right.events.mouseMove.fire({ target: over });
    expect(margin.hasAttribute("title")).toBe(false);
  });
});
