import { describe, expect, it, vi } from "vitest";
import { reactive, ref } from "vue";
import { fakeEditors, fakeMonaco, FakeEvent } from "./textTestFakes";

const tabFocus = vi.hoisted(() => ({ listeners: 0, fire: (_: boolean) => {} }));
vi.mock("./editorSetup", () => ({
  monaco: fakeMonaco,
  onTabFocusChange: (listener: (moves: boolean) => void) => {
    tabFocus.listeners++;
    tabFocus.fire = listener;
    return { dispose: () => tabFocus.listeners-- };
  },
}));

const { useEditorEvents } = await import("./useEditorEvents");

function setUp() {
  const fake = fakeEditors({ left: "a\nb", right: "a\nc" });
  const state = {
    displayFilter: ref<"all" | "diff" | "same">("all"),
    activeSide: ref<"left" | "right">("left"),
    positionLabels: reactive({ left: "1:1", right: "1:1" }),
    detailsRevision: ref(0),
    statusText: ref(""),
  };
  const calls = { closeGap: vi.fn(), copyChange: vi.fn(), wireModel: vi.fn(), onDiffUpdated: vi.fn(), refreshArrows: vi.fn() };
  const arrows = { refreshArrows: calls.refreshArrows, arrowHoverText: () => "复制此差异到右侧", showArrowTitle: vi.fn() };
  const events = useEditorEvents({
    editors: fake.editors,
    arrows: arrows as never,
    gapSelection: ref(null),
    closeGap: calls.closeGap,
    copyChange: calls.copyChange,
    wireModel: calls.wireModel,
    onDiffUpdated: calls.onDiffUpdated,
    ...state,
  });
  events.start();
  return { fake, state, calls };
}

const live = (events: Record<string, FakeEvent<never>>) => Object.values(events).reduce((n, e) => n + e.listeners.size, 0);

describe("useEditorEvents", () => {
  it("the caret, the focus, the plain editors' scroll and a press on an arrow act on the screen", () => {
    const { fake, state, calls } = setUp();
    fake.sides.right.events.cursor.fire({ position: { lineNumber: 4, column: 2 } });
    expect(state.positionLabels.right).toBe("4:2");
    fake.sides.right.events.focusText.fire();
    expect([state.activeSide.value, calls.closeGap.mock.calls.length]).toEqual(["right", 1]);

    state.displayFilter.value = "same";
    fake.plain.left!.events.scroll.fire({ scrollTopChanged: true, scrollLeftChanged: false, scrollTop: 90, scrollLeft: 0 });
    expect(fake.plain.right!.setScrollPosition).toHaveBeenCalledWith({ scrollTop: 90, scrollLeft: 0 });
    expect(calls.refreshArrows).not.toHaveBeenCalled();

    fake.sides.left.events.mouseDown.fire({ target: { type: fakeMonaco.editor.MouseTargetType.GUTTER_GLYPH_MARGIN, position: { lineNumber: 2, column: 1 } } } as never);
    expect(calls.copyChange).toHaveBeenCalledWith("left");
    expect(state.activeSide.value).toBe("left");

    tabFocus.fire(true);
    expect(state.statusText.value).toBe("Tab 键现在移到下一个控件；再按 Ctrl+M 恢复在编辑器中输入 Tab。");
    expect(calls.wireModel).toHaveBeenCalledTimes(2);
    fake.end();
  });

  it("every listener goes with the editors", () => {
    const { fake } = setUp();
    const editors = [fake.sides.left, fake.sides.right, fake.plain.left!, fake.plain.right!];
    expect(editors.map((e) => live(e.events as never))).toEqual([7, 7, 7, 7]);
    expect([fake.diff.updated.listeners.size, tabFocus.listeners]).toEqual([1, 1]);
    fake.end();
    expect(editors.map((e) => live(e.events as never))).toEqual([0, 0, 0, 0]);
    expect([fake.diff.updated.listeners.size, tabFocus.listeners]).toEqual([0, 0]);
  });
});
