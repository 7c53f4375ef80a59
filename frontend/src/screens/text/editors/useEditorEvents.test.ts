import { describe, expect, it, vi } from "vitest";
import { createTextStore } from "../textStore";
import { fakeEditors, FakeEvent } from "../textTestFakes";

const tabFocus = vi.hoisted(() => ({ listeners: 0, fire: (_: boolean) => {} }));
vi.mock("../editorSetup", () => ({
  onTabFocusChange: (listener: (moves: boolean) => void) => {
    tabFocus.listeners++;
    tabFocus.fire = listener;
    return { dispose: () => tabFocus.listeners-- };
  },
}));

const { useEditorEvents } = await import("./useEditorEvents");

function setUp() {
  const fake = fakeEditors({ left: "a\nb", right: "a\nc" });
  const store = createTextStore();
  useEditorEvents(store, fake.editors);
  return { fake, store };
}

const live = (events: Record<string, FakeEvent<never>>) =>
  Object.values(events).reduce((n, e) => n + e.listeners.size, 0);

describe("useEditorEvents", () => {
  it("the caret, the focus and the plain editors' scroll act on the screen", () => {
    const { fake, store } = setUp();
    fake.sides.right.events.cursor.fire({ position: { lineNumber: 4, column: 2 } });
    expect(store.positionLabels.right).toBe("4:2");
    // A caret moved without the focus (a step to the next change) leaves the active side.
    expect(store.activeSide.value).toBe("left");
    const revision = store.detailsRevision.value;
    fake.sides.right.events.focusText.fire();
    expect([store.activeSide.value, store.detailsRevision.value]).toEqual(["right", revision + 1]);

    store.showFilter("same");
    // The other editor reports the scroll it was given, as the library does; that echo does not mirror back.
    fake.plain.right!.setScrollPosition.mockImplementation(({ scrollTop, scrollLeft }) =>
      fake.plain.right!.events.scroll.fire({ scrollTopChanged: true, scrollLeftChanged: false, scrollTop, scrollLeft }),
    );
    fake.plain.left!.events.scroll.fire({
      scrollTopChanged: true,
      scrollLeftChanged: false,
      scrollTop: 90,
      scrollLeft: 0,
    });
    expect(fake.plain.right!.setScrollPosition).toHaveBeenCalledWith({ scrollTop: 90, scrollLeft: 0 });
    expect(fake.plain.left!.setScrollPosition).not.toHaveBeenCalled();
    store.showFilter("all");
    fake.plain.left!.events.scroll.fire({
      scrollTopChanged: true,
      scrollLeftChanged: false,
      scrollTop: 10,
      scrollLeft: 0,
    });
    expect(fake.plain.right!.setScrollPosition).toHaveBeenCalledTimes(1);

    tabFocus.fire(true);
    expect(store.statusText.value).toBe("Tab 键现在移到下一个控件；再按 Ctrl+M 恢复在编辑器中输入 Tab。");
    fake.end();
  });

  it("every listener goes with the editors", () => {
    const { fake } = setUp();
    const editors = [fake.sides.left, fake.sides.right, fake.plain.left!, fake.plain.right!];
    expect(editors.map((e) => live(e.events as never))).toEqual([2, 2, 3, 3]);
    expect(tabFocus.listeners).toBe(1);
    fake.end();
    expect(editors.map((e) => live(e.events as never))).toEqual([0, 0, 0, 0]);
    expect(tabFocus.listeners).toBe(0);
  });
});
