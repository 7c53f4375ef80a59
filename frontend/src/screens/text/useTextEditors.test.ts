import { describe, expect, it, vi } from "vitest";
import { effectScope, nextTick, ref } from "vue";
import type { FakeEditor, FakeModel } from "./textTestFakes";

const made = vi.hoisted(() => ({ editors: [] as unknown[], models: [] as unknown[], diffs: [] as unknown[], providers: [] as Array<{ dispose: () => void }> }));
vi.mock("./editorSetup", async () => {
  const fakes = await import("./textTestFakes");
  return {
    monaco: {
      ...fakes.fakeMonaco,
      editor: {
        ...fakes.fakeMonaco.editor,
        createModel: (text: string) => {
          const model = new fakes.FakeModel(text);
          made.models.push(model);
          return model;
        },
        create: () => {
          const editor = new fakes.FakeEditor();
          made.editors.push(editor);
          return editor;
        },
        createDiffEditor: () => {
          const sides = [new fakes.FakeEditor(), new fakes.FakeEditor()];
          const diff = {
            options: {} as Record<string, unknown>,
            disposed: false,
            getOriginalEditor: () => sides[0],
            getModifiedEditor: () => sides[1],
            setModel: (m: { original: unknown; modified: unknown }) => {
              sides[0].model = m.original as never;
              sides[1].model = m.modified as never;
            },
            updateOptions(o: Record<string, unknown>) {
              Object.assign(this.options, o);
            },
            dispose() {
              this.disposed = true;
            },
          };
          made.diffs.push(diff);
          return diff;
        },
      },
    },
    prepareEditors: () => {},
    commonOptions: () => ({}),
    diffOptions: () => ({}),
  };
});
vi.mock("./diffProvider", () => ({
  LatestDiffProvider: class {
    constructor() {
      made.providers.push(this as never);
    }
    dispose = vi.fn();
  },
}));

const { useTextEditors } = await import("./useTextEditors");

describe("useTextEditors", () => {
  it("makes the editors, follows the busy flag and the edit mode, and disposes all with the scope", async () => {
    const state = {
      displayFilter: ref<"all" | "diff" | "same">("all"),
      activeSide: ref<"left" | "right">("left"),
      busy: ref(false),
      editMode: ref(true),
      wordWrap: ref(false),
    };
    const scope = effectScope();
    const editors = scope.run(() => useTextEditors(state))!;
    const host = document.createElement("div");
    editors.start({ diff: host, sameLeft: host, sameRight: host });
    const diff = made.diffs[0] as { options: Record<string, unknown>; disposed: boolean };
    const [left, right] = made.models as FakeModel[];
    const [plainLeft, plainRight] = made.editors as FakeEditor[];
    expect(editors.slotOf(right as never)).toBe("right");
    expect(editors.sideEditor("left").getModel()).toBe(left);
    state.displayFilter.value = "same";
    expect(editors.sideEditor("left")).toBe(plainLeft);

    editors.applyReadOnly();
    expect(diff.options).toEqual({ readOnly: false, originalEditable: true });
    state.busy.value = true;
    await nextTick();
    expect(diff.options).toEqual({ readOnly: true, originalEditable: false });
    expect(plainRight.options.readOnly).toBe(true);
    editors.toggleEditMode();
    expect(state.editMode.value).toBe(false);
    state.wordWrap.value = true;
    await nextTick();
    expect(plainLeft.options.wordWrap).toBe("on");

    const tracked = { dispose: vi.fn() };
    editors.track(tracked);
    scope.stop();
    expect(editors.isGone()).toBe(true);
    expect(editors.diff()).toBeNull();
    expect([diff.disposed, left.disposed, right.disposed, plainLeft.disposed, plainRight.disposed]).toEqual([true, true, true, true, true]);
    expect(tracked.dispose).toHaveBeenCalledTimes(1);
    expect(made.providers[0].dispose).toHaveBeenCalledTimes(1);
    // The watchers went with the scope.
    state.wordWrap.value = false;
    await nextTick();
    expect(plainLeft.options.wordWrap).toBe("on");
  });
});
