import { describe, expect, it, vi } from "vitest";
import { effectScope, nextTick } from "vue";
import { createTextElements } from "../textElements";
import { createTextStore } from "../textStore";
import { made } from "../textTestFakes";

const providers = vi.hoisted(() => [] as Array<{ dispose: () => void }>);
vi.mock("../editorSetup", async () => ({
  monaco: (await import("../textTestFakes")).fakeLibrary,
  prepareEditors: () => {},
  commonOptions: () => ({}),
  diffOptions: () => ({}),
}));
vi.mock("../diffProvider", () => ({
  LatestDiffProvider: class {
    constructor() {
      providers.push(this as never);
    }
    dispose = vi.fn();
  },
}));

const { useTextEditors } = await import("./useTextEditors");

describe("useTextEditors", () => {
  it("makes the editors, follows the busy flag and the edit mode, and disposes all with the scope", async () => {
    const store = createTextStore();
    const elements = createTextElements();
    for (const host of [elements.diffHost, elements.sameLeft, elements.sameRight])
      host.value = document.createElement("div");
    const scope = effectScope();
    // Outside a component the editors are made at once, as at the screen's mount.
    const editors = scope.run(() => useTextEditors(store, elements))!;
    const diff = made.diffs[0];
    const [left, right] = made.models;
    const [plainLeft, plainRight] = made.editors;
    expect(store.editorsReady.value).toBe(true);
    expect(editors.slotOf(right as never)).toBe("right");
    expect(editors.sideEditor("left").getModel()).toBe(left);
    store.showFilter("same");
    expect(editors.sideEditor("left")).toBe(plainLeft);

    expect(diff.options).toEqual({ readOnly: false, originalEditable: true });
    let done: () => void = () => {};
    void store.runJob(() => new Promise<void>((resolve) => (done = resolve)));
    await nextTick();
    expect(diff.options).toEqual({ readOnly: true, originalEditable: false });
    expect(plainRight.options.readOnly).toBe(true);
    done();
    await new Promise((r) => setTimeout(r));
    expect(diff.options).toEqual({ readOnly: false, originalEditable: true });
    editors.toggleEditMode();
    expect(store.editMode.value).toBe(false);
    expect(diff.options).toEqual({ readOnly: true, originalEditable: false });
    editors.setWordWrap(true);
    expect(diff.options.diffWordWrap).toBe("on");
    await nextTick();
    expect(plainLeft.options.wordWrap).toBe("on");

    // A swap exchanges the models between the sides; the plain editors take them under "same".
    editors.swapModels();
    expect([editors.slotOf(left as never), plainLeft.getModel(), plainRight.getModel()]).toEqual([
      "right",
      right,
      left,
    ]);

    const tracked = { dispose: vi.fn() };
    editors.track(tracked);
    scope.stop();
    expect(editors.isGone()).toBe(true);
    expect(editors.diff()).toBeNull();
    expect([diff.disposed, left.disposed, right.disposed, plainLeft.disposed, plainRight.disposed]).toEqual([
      true,
      true,
      true,
      true,
      true,
    ]);
    expect(tracked.dispose).toHaveBeenCalledTimes(1);
    expect(providers[0].dispose).toHaveBeenCalledTimes(1);
    // The watchers went with the scope.
    store.setWordWrap(false);
    await nextTick();
    expect(plainLeft.options.wordWrap).toBe("on");
  });
});
