import { describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { createTextStore } from "../textStore";
import { CHANGED, MISSING, TWO_CHANGES, fakeEditors, fakeMonaco, textFile } from "../textTestFakes";

vi.mock("../editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextCopying } = await import("./useTextCopying");

function setUp() {
  const fake = fakeEditors(TWO_CHANGES);
  const store = createTextStore();
  store.setFile("left", textFile("/d/a.txt"));
  store.setFile("right", textFile("/d/b.txt"));
  store.takeChanges([CHANGED, MISSING]);
  store.markEditorsReady();
  // Arrows are drawn on every line of the changes that have lines on the side.
  const arrows = { arrowHoverText: vi.fn((_: unknown, line: number) => (line === 2 ? "复制此差异到右侧" : "")) };
  const scope = effectScope();
  const copying = scope.run(() => useTextCopying(store, fake.editors, { arrows: arrows as never }))!;
  return { fake, store, scope, copying };
}

const glyphPress = (line: number) => ({
  target: { type: fakeMonaco.editor.MouseTargetType.GUTTER_GLYPH_MARGIN, position: { lineNumber: line, column: 1 } },
});

describe("useTextCopying", () => {
  it("copies the change under the caret; a copy asked while the difference is pending waits for it", () => {
    const { fake, store, copying, scope } = setUp();
    fake.sides.left.setPosition({ lineNumber: 2, column: 1 });
    copying.copyChange("left");
    expect(fake.slots.right!.getValue()).toBe("a\nb\nc\nnew");
    expect(store.statusText.value).toBe("已复制当前差异段到右侧，Ctrl+S 保存目标文件后生效。");

    store.awaitDifference();
    fake.sides.right.setPosition({ lineNumber: 4, column: 1 });
    copying.copyChange("right");
    expect(fake.slots.left!.getValue()).toBe("a\nb\nc");
    store.takeChanges([MISSING]);
    copying.copyPendingChange();
    expect(fake.slots.left!.getValue()).toBe("a\nb\nc\nnew");

    // A copy dropped by newer texts is not carried out.
    store.awaitDifference();
    copying.copyChange("right");
    copying.dropPendingCopy();
    store.takeChanges([MISSING]);
    fake.slots.left!.setValue("x");
    copying.copyPendingChange();
    expect(fake.slots.left!.getValue()).toBe("x");
    scope.stop();
  });

  it("the current change follows the caret, or is the open overlay's; none while the difference is pending", () => {
    const { fake, store, copying, scope } = setUp();
    expect(copying.current.value).toBeNull();
    fake.sides.left.setPosition({ lineNumber: 2, column: 1 });
    store.showPosition("left", "2:1");
    expect(copying.current.value).toBe(CHANGED);
    // The line above a placeholder is its change's.
    fake.sides.left.setPosition({ lineNumber: 3, column: 1 });
    store.showPosition("left", "3:1");
    expect(copying.current.value).toBe(MISSING);
    store.setGap({ side: "left", change: CHANGED, after: 1, left: 0, top: 0, width: 0 });
    expect(copying.current.value).toBe(CHANGED);
    store.awaitDifference();
    expect(copying.current.value).toBeNull();
    expect(copying.canCopy.value).toBe(true);
    store.setEditMode(false);
    expect(copying.canCopy.value).toBe(false);
    scope.stop();
  });

  it("a press on a drawn copy arrow copies its change from that side; a blank margin copies nothing", () => {
    const { fake, store, copying, scope } = setUp();
    store.setActiveSide("right");
    fake.sides.left.events.mouseDown.fire(glyphPress(3));
    expect(fake.slots.right!.getValue()).toBe("a\nB\nc\nnew");
    fake.sides.left.events.mouseDown.fire(glyphPress(2));
    expect([store.activeSide.value, fake.sides.left.getPosition()?.lineNumber]).toEqual(["left", 2]);
    expect(fake.slots.right!.getValue()).toBe("a\nb\nc\nnew");
    expect(copying.currentChange()).toBe(CHANGED);

    fake.end();
    fake.slots.right!.setValue("a\nB");
    fake.sides.left.events.mouseDown.fire(glyphPress(2));
    expect(fake.slots.right!.getValue()).toBe("a\nB");
    scope.stop();
  });
});
