import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope, reactive, ref, shallowRef } from "vue";
import type { TextFile } from "../../bridge";
import type { LineChange } from "../../engines/text/textChanges";
import { fakeEditors, fakeMonaco } from "./textTestFakes";

vi.mock("./editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextNavigation, PLACEHOLDER_FRAMES } = await import("./useTextNavigation");

const changed: LineChange = { originalStartLineNumber: 2, originalEndLineNumber: 2, modifiedStartLineNumber: 2, modifiedEndLineNumber: 2 };
const missing: LineChange = { originalStartLineNumber: 3, originalEndLineNumber: 0, modifiedStartLineNumber: 4, modifiedEndLineNumber: 4 };

function setUp() {
  const fake = fakeEditors({ left: "a\nb\nc", right: "a\nB\nc\nnew" });
  const opened = vi.fn();
  const detailsRevision = ref(0);
  const scope = effectScope();
  const navigation = scope.run(() =>
    useTextNavigation({
      editors: fake.editors,
      files: reactive({ left: {} as TextFile, right: {} as TextFile }),
      changes: shallowRef([changed, missing]),
      changeCount: ref(2),
      diffPending: ref(false),
      filterSwitching: ref(false),
      displayFilter: ref<"all" | "diff" | "same">("all"),
      activeSide: ref<"left" | "right">("left"),
      detailsRevision,
      positionLabels: reactive({ left: "1:1", right: "1:1" }),
      ready: ref(true),
      gapSelection: ref(null),
      currentChange: () => null,
      changeLines: () => [],
      openGapSelection: opened,
    }),
  )!;
  return { fake, opened, detailsRevision, scope, navigation };
}

describe("useTextNavigation", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("moves both sides to the next change and wraps; the details follow the caret", () => {
    const { fake, navigation, detailsRevision, scope } = setUp();
    navigation.gotoLineChange("next");
    expect([fake.sides.left.getPosition()?.lineNumber, fake.sides.right.getPosition()?.lineNumber]).toEqual([2, 2]);
    expect(fake.sides.right.revealLineInCenter).toHaveBeenCalledWith(2);
    expect(navigation.details.value).toEqual(["b", "B"]);
    navigation.gotoLineChange("first");
    expect(detailsRevision.value).toBe(2);
    expect(navigation.navigationDisabled.value).toBe(false);
    scope.stop();
  });

  it("a move onto lines the active side lacks looks for their placeholder for a few frames, and not after the scope ends", async () => {
    const { fake, navigation, opened, scope } = setUp();
    const look = vi.spyOn(fake.sides.left.domNode, "querySelectorAll");
    navigation.gotoLineChange("last");
    expect(fake.sides.left.getPosition()?.lineNumber).toBe(3);
    await vi.advanceTimersByTimeAsync(16 * (PLACEHOLDER_FRAMES + 2));
    expect(look).toHaveBeenCalledTimes(PLACEHOLDER_FRAMES);
    expect(opened).not.toHaveBeenCalled();

    navigation.gotoLineChange("last");
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});
