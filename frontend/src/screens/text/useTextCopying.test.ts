import { describe, expect, it, vi } from "vitest";
import { effectScope, reactive, ref } from "vue";
import type { TextFile } from "../../bridge";
import type { LineChange } from "../../engines/text/textChanges";
import { fakeEditors, fakeMonaco } from "./textTestFakes";

vi.mock("./editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextCopying } = await import("./useTextCopying");

// Line 2 differs, and the right side has a line 4 the left lacks (after left line 3).
const changed: LineChange = { originalStartLineNumber: 2, originalEndLineNumber: 2, modifiedStartLineNumber: 2, modifiedEndLineNumber: 2 };
const missing: LineChange = { originalStartLineNumber: 3, originalEndLineNumber: 0, modifiedStartLineNumber: 4, modifiedEndLineNumber: 4 };

function setUp() {
  const fake = fakeEditors({ left: "a\nb\nc", right: "a\nB\nc\nnew" });
  const wrap = document.createElement("div");
  const input = document.createElement("textarea");
  const state = {
    changes: ref([changed, missing]),
    diffPending: ref(false),
    activeSide: ref<"left" | "right">("left"),
    statusText: ref(""),
    positionLabels: reactive({ left: "1:1", right: "1:1" }),
  };
  const scope = effectScope();
  const copying = scope.run(() =>
    useTextCopying({
      editors: fake.editors,
      files: reactive({ left: {} as TextFile, right: {} as TextFile }),
      displayFilter: ref<"all" | "diff" | "same">("all"),
      editMode: ref(true),
      busy: ref(false),
      detailsRevision: ref(0),
      wrapEl: ref(wrap),
      gapEl: ref(null),
      gapInput: ref(input),
      ...state,
    }),
  )!;
  return { fake, state, scope, copying };
}

const rect = { top: 40, height: 21, left: 0, width: 100 } as DOMRect;

describe("useTextCopying", () => {
  it("copies the change under the caret; a copy asked while the difference is pending waits for it", () => {
    const { fake, state, copying, scope } = setUp();
    fake.sides.left.setPosition({ lineNumber: 2, column: 1 });
    copying.copyChange("left");
    expect(fake.slots.right!.getValue()).toBe("a\nb\nc\nnew");
    expect(state.statusText.value).toBe("已复制当前差异段到右侧，Ctrl+S 保存目标文件后生效。");

    state.diffPending.value = true;
    fake.sides.right.setPosition({ lineNumber: 4, column: 1 });
    copying.copyChange("right");
    expect(fake.slots.left!.getValue()).toBe("a\nb\nc");
    state.diffPending.value = false;
    state.changes.value = [missing];
    copying.copyPendingChange();
    expect(fake.slots.left!.getValue()).toBe("a\nb\nc\nnew");

    // A copy dropped by newer texts is not carried out.
    state.diffPending.value = true;
    copying.copyChange("right");
    copying.dropOutdated();
    state.diffPending.value = false;
    fake.slots.left!.setValue("x");
    copying.copyPendingChange();
    expect(fake.slots.left!.getValue()).toBe("x");
    scope.stop();
  });

  it("the overlay takes typed lines below its place and closes; keys leave it for the side's editor", () => {
    const { fake, state, copying, scope } = setUp();
    copying.openGapSelection("left", missing, rect);
    expect(copying.gapSelection.value).toMatchObject({ side: "left", after: 3, top: 40, width: 300 });
    expect(state.positionLabels.left).toBe("缺失行（3 行后）");
    expect(copying.currentChange()).toBe(missing);

    const input = document.createElement("textarea");
    input.value = "typed";
    copying.onGapInput({ type: "input", target: input, isComposing: false } as unknown as Event);
    expect(fake.slots.left!.getValue()).toBe("a\nb\nc\ntyped");
    expect(copying.gapSelection.value).toBeNull();
    expect(fake.sides.left.getPosition()).toEqual({ lineNumber: 4, column: 6 });

    copying.openGapSelection("left", missing, rect);
    const key = new KeyboardEvent("keydown", { key: "ArrowUp", cancelable: true });
    copying.onGapKeydown(key);
    expect([key.defaultPrevented, copying.gapSelection.value]).toEqual([true, null]);
    expect(fake.sides.left.getPosition()).toEqual({ lineNumber: 3, column: 1 });
    scope.stop();
  });

  it("listens for presses on the editors' host until the scope ends", () => {
    const { fake, copying, scope } = setUp();
    const host = document.createElement("div");
    const look = vi.spyOn(fake.sides.left, "getTargetAtClientPoint");
    copying.listen(host);
    host.dispatchEvent(new Event("pointerdown"));
    expect(look).toHaveBeenCalledTimes(1);
    scope.stop();
    host.dispatchEvent(new Event("pointerdown"));
    expect(look).toHaveBeenCalledTimes(1);
  });
});
