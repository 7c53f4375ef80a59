import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { createTextStore } from "../textStore";
import { CHANGED, MISSING, TWO_CHANGES, fakeEditors, fakeMonaco } from "../textTestFakes";

vi.mock("../editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextNavigation, PLACEHOLDER_FRAMES } = await import("./useTextNavigation");

function setUp() {
  const fake = fakeEditors(TWO_CHANGES);
  const store = createTextStore();
  store.takeChanges([CHANGED, MISSING]);
  const gap = { openGapSelection: vi.fn() };
  const scope = effectScope();
  const navigation = scope.run(() => useTextNavigation(store, fake.editors, { gap: gap as never }))!;
  return { fake, store, gap, scope, navigation };
}

describe("useTextNavigation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("moves both sides to the next change and wraps", () => {
    const { fake, store, navigation, scope } = setUp();
    navigation.gotoLineChange("next");
    expect([fake.sides.left.getPosition()?.lineNumber, fake.sides.right.getPosition()?.lineNumber]).toEqual([2, 2]);
    expect(fake.sides.right.revealLineInCenter).toHaveBeenCalledWith(2);
    fake.sides.left.setPosition({ lineNumber: 3, column: 1 });
    navigation.gotoLineChange("next");
    expect(fake.sides.left.getPosition()?.lineNumber).toBe(2);
    navigation.gotoLineChange("prev");
    expect([fake.sides.left.getPosition()?.lineNumber, fake.sides.right.getPosition()?.lineNumber]).toEqual([3, 4]);
    navigation.gotoLineChange("first");
    expect(store.detailsRevision.value).toBe(4);
    expect(navigation.navigationDisabled.value).toBe(false);
    store.showFilter("same");
    expect(navigation.navigationDisabled.value).toBe(true);
    navigation.gotoLineChange("last");
    expect(fake.sides.left.getPosition()?.lineNumber).toBe(2);
    scope.stop();
  });

  it("a move onto lines the active side lacks looks for their placeholder for a few frames, and not after the scope ends", async () => {
    const { fake, navigation, gap, scope } = setUp();
    const look = vi.spyOn(fake.sides.left.domNode, "querySelectorAll");
    navigation.gotoLineChange("last");
    expect(fake.sides.left.getPosition()?.lineNumber).toBe(3);
    await vi.advanceTimersByTimeAsync(16 * (PLACEHOLDER_FRAMES + 2));
    expect(look).toHaveBeenCalledTimes(PLACEHOLDER_FRAMES);
    expect(gap.openGapSelection).not.toHaveBeenCalled();

    navigation.gotoLineChange("last");
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});
