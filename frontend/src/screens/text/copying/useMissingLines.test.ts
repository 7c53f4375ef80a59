import { describe, expect, it, vi } from "vitest";
import { effectScope, nextTick } from "vue";
import { createTextElements } from "../textElements";
import { createTextStore } from "../textStore";
import { CHANGED, MISSING, TWO_CHANGES, fakeEditors, fakeMonaco } from "../textTestFakes";

vi.mock("../editorSetup", () => ({ monaco: fakeMonaco }));

const { useMissingLines } = await import("./useMissingLines");

function setUp() {
  const fake = fakeEditors(TWO_CHANGES);
  const store = createTextStore();
  store.takeChanges([CHANGED, MISSING]);
  const elements = createTextElements();
  elements.editorsArea.value = document.createElement("div");
  elements.diffHost.value = document.createElement("div");
  elements.gapInput.value = document.createElement("textarea");
  document.body.append(elements.gapInput.value);
  const scope = effectScope();
  const gap = scope.run(() => useMissingLines(store, fake.editors, elements))!;
  return { fake, store, elements, scope, gap };
}

const rect = { top: 40, height: 21, left: 0, width: 100 } as DOMRect;

describe("useMissingLines", () => {
  it("takes typed lines below its place and closes; keys leave it for the side's editor", async () => {
    const { fake, store, elements, gap, scope } = setUp();
    gap.openGapSelection("left", MISSING, rect);
    expect(store.gapSelection.value).toMatchObject({ side: "left", after: 3, top: 40, width: 300 });
    expect(store.positionLabels.left).toBe("缺失行（3 行后）");
    await nextTick();
    expect(document.activeElement).toBe(elements.gapInput.value);

    const input = document.createElement("textarea");
    input.value = "typed";
    gap.onGapInput({ type: "input", target: input, isComposing: false } as unknown as Event);
    expect(fake.slots.left!.getValue()).toBe("a\nb\nc\ntyped");
    expect(store.gapSelection.value).toBeNull();
    expect(fake.sides.left.getPosition()).toEqual({ lineNumber: 4, column: 6 });
    // The label goes back to the caret it had (the editor reports the caret's move itself).
    expect(store.positionLabels.left).toBe("1:1");

    gap.openGapSelection("left", MISSING, rect);
    const key = new KeyboardEvent("keydown", { key: "ArrowUp", cancelable: true });
    gap.onGapKeydown(key);
    expect([key.defaultPrevented, store.gapSelection.value]).toEqual([true, null]);
    expect(fake.sides.left.getPosition()).toEqual({ lineNumber: 3, column: 1 });

    // A part of a composition waits for its end; read-only browsing takes nothing.
    gap.openGapSelection("left", MISSING, rect);
    gap.onGapInput({ type: "input", target: input, isComposing: true } as unknown as Event);
    store.setEditMode(false);
    gap.onGapInput({ type: "compositionend", target: input } as unknown as Event);
    expect(fake.slots.left!.getValue()).toBe("a\nb\nc\ntyped");
    scope.stop();
  });

  it("closes on the focus or a caret of an editor and on a scroll of its side", () => {
    const { fake, store, gap, scope } = setUp();
    const closes: Array<[string, () => void]> = [
      ["focus of the other side", () => fake.sides.right.events.focusText.fire()],
      ["focus of a plain editor", () => fake.plain.left!.events.focusText.fire()],
      [
        "scroll of its side",
        () =>
          fake.sides.left.events.scroll.fire({
            scrollTopChanged: true,
            scrollLeftChanged: false,
            scrollTop: 5,
            scrollLeft: 0,
          }),
      ],
    ];
    for (const [what, act] of closes) {
      gap.openGapSelection("left", MISSING, rect);
      act();
      expect(store.gapSelection.value, what).toBeNull();
    }
    gap.openGapSelection("left", MISSING, rect);
    // The other side scrolling, or a caret moved without the focus (navigation), leave it open.
    fake.sides.right.events.scroll.fire({
      scrollTopChanged: true,
      scrollLeftChanged: false,
      scrollTop: 5,
      scrollLeft: 0,
    });
    fake.sides.left.events.cursor.fire({ position: { lineNumber: 3, column: 1 } });
    expect(store.gapSelection.value).not.toBeNull();
    scope.stop();
  });

  it("follows a new difference to the change at its place, or closes", () => {
    const { store, gap, scope } = setUp();
    gap.openGapSelection("left", MISSING, rect);
    const moved = { ...MISSING, modifiedStartLineNumber: 5, modifiedEndLineNumber: 6 };
    store.takeChanges([moved]);
    gap.followDifference();
    expect(store.gapSelection.value?.change).toBe(moved);
    store.takeChanges([CHANGED]);
    gap.followDifference();
    expect(store.gapSelection.value).toBeNull();
    scope.stop();
  });

  it("looks at presses on the difference editor's host until the scope ends", () => {
    const { fake, elements, scope } = setUp();
    const look = vi.spyOn(fake.sides.left, "getTargetAtClientPoint");
    const host = elements.diffHost.value!;
    host.dispatchEvent(new Event("pointerdown"));
    expect(look).toHaveBeenCalledTimes(1);
    scope.stop();
    host.dispatchEvent(new Event("pointerdown"));
    expect(look).toHaveBeenCalledTimes(1);
  });
});
