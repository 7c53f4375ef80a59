import { describe, expect, it, vi } from "vitest";
import { shallowRef } from "vue";
import type { LineChange } from "../../engines/text/textChanges";
import { fakeEditors, fakeMonaco } from "./textTestFakes";

vi.mock("./editorSetup", () => ({ monaco: fakeMonaco }));

const { useCopyArrows, ARROW_SPARE } = await import("./useCopyArrows");

const at = (line: number, rightEnd = line): LineChange => ({
  originalStartLineNumber: line,
  originalEndLineNumber: line,
  modifiedStartLineNumber: line,
  modifiedEndLineNumber: rightEnd,
});

describe("useCopyArrows", () => {
  it("puts arrows on the changes in sight and a spare beyond, skipping those without lines on the side", () => {
    const fake = fakeEditors();
    const list = Array.from({ length: 400 }, (_, i) => at(10 * i + 1, i === 3 ? 0 : 10 * i + 1));
    const arrows = useCopyArrows(fake.editors, shallowRef(list));
    arrows.start();
    fake.sides.right.visible = { startLineNumber: 2001, endLineNumber: 2040 };
    arrows.refreshArrows("right");
    const lines = (fake.sides.right.decorations as Array<{ range: { startLineNumber: number } }>).map((d) => d.range.startLineNumber);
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
    const left = fake.sides.left.decorations as Array<{ range: { startLineNumber: number }; options: { glyphMarginClassName: string } }>;
    expect(left.map((d) => d.range.startLineNumber).slice(0, 4)).toEqual([1, 11, 21, 31]);
    expect(left[0].options.glyphMarginClassName).toBe("lk-text-copy-right");
    fake.sides.right.visible = { startLineNumber: 1, endLineNumber: 40 };
    arrows.refreshArrows("right", true);
    const right = fake.sides.right.decorations as Array<{ range: { startLineNumber: number } }>;
    expect(right.map((d) => d.range.startLineNumber).slice(0, 4)).toEqual([1, 11, 21, 41]);
    arrows.clearArrows();
    expect([fake.sides.left.decorations, fake.sides.right.decorations]).toEqual([[], []]);
  });
});
