// The editors of the text workbench: the difference editor with the two sides' models and the two
// plain editors that show the sides under "same". Made in their hosts when the screen mounts, disposed
// with the scope; their options follow the busy flag, the edit mode and word wrap.
import { onScopeDispose, watch } from "vue";
import { SIDES, type Side } from "../../../shared/sides/sides";
import { whenMounted } from "../../../shared/useScreenEvents";
import { LatestDiffProvider } from "../diffProvider";
import { commonOptions, diffOptions, monaco, prepareEditors } from "../editorSetup";
import type { TextElements } from "../textElements";
import type { TextStore } from "../textStore";

export type Editor = monaco.editor.ICodeEditor;
export type Model = monaco.editor.ITextModel;

export type TextEditorsStore = Pick<
  TextStore,
  "displayFilter" | "activeSide" | "busy" | "editMode" | "wordWrap" | "setEditMode" | "setWordWrap" | "markEditorsReady"
>;

export function useTextEditors(
  store: TextEditorsStore,
  elements: Pick<TextElements, "diffHost" | "sameLeft" | "sameRight">,
) {
  const { displayFilter, activeSide, busy, editMode, wordWrap } = store;
  // Editor objects live outside Vue's reactivity: they are large and change on their own.
  let diffEditor: monaco.editor.IStandaloneDiffEditor | null = null;
  const slots: Record<Side, Model | null> = { left: null, right: null };
  const plain: Record<Side, monaco.editor.IStandaloneCodeEditor | null> = { left: null, right: null };
  // Models whose text is going in piece by piece: their content changes do not make the side dirty.
  const loading = new Set<Model>();
  const diffProvider = new LatestDiffProvider((model) => loading.has(model));
  const disposables: monaco.IDisposable[] = [];
  let gone = false;

  function diffSide(side: Side): Editor {
    return side === "left" ? diffEditor!.getOriginalEditor() : diffEditor!.getModifiedEditor();
  }

  function sideEditor(side: Side): Editor {
    return displayFilter.value === "same" ? plain[side]! : diffSide(side);
  }

  function caretLine(side: Side): number {
    return sideEditor(side).getPosition()?.lineNumber ?? 1;
  }

  function slotOf(model: Model): Side | null {
    return slots.left === model ? "left" : slots.right === model ? "right" : null;
  }

  function start(): void {
    prepareEditors();
    const options = commonOptions();
    diffEditor = monaco.editor.createDiffEditor(elements.diffHost.value!, diffOptions(diffProvider));
    slots.left = monaco.editor.createModel("", "plaintext");
    slots.right = monaco.editor.createModel("", "plaintext");
    diffEditor.setModel({ original: slots.left, modified: slots.right });
    plain.left = monaco.editor.create(elements.sameLeft.value!, { ...options, model: null });
    plain.right = monaco.editor.create(elements.sameRight.value!, { ...options, model: null });
    applyReadOnly();
    store.markEditorsReady();
  }

  // The composables made after this one wire their listeners at the mount too, once the editors exist.
  whenMounted(start);

  /** Disposed with the editors. */
  function track(...items: monaco.IDisposable[]): void {
    disposables.push(...items);
  }

  function applyReadOnly(): void {
    if (!diffEditor) return;
    diffEditor.updateOptions({
      readOnly: busy.value || !editMode.value,
      originalEditable: editMode.value && !busy.value,
    });
    for (const side of SIDES) plain[side]!.updateOptions({ readOnly: busy.value || !editMode.value });
  }

  function toggleEditMode(): void {
    store.setEditMode(!editMode.value);
    applyReadOnly();
  }

  /** The check box "自动换行": the difference editor wraps at once, the plain editors follow. */
  function setWordWrap(on: boolean): void {
    store.setWordWrap(on);
    diffEditor?.updateOptions({ diffWordWrap: on ? "on" : "off" });
  }

  function runEditorCommand(command: "undo" | "redo"): void {
    if (!diffEditor) return;
    const editor = sideEditor(activeSide.value);
    editor.focus();
    editor.trigger("toolbar", command, null);
  }

  function openFind(): void {
    if (!diffEditor) return;
    const editor = sideEditor(activeSide.value);
    editor.focus();
    void editor.getAction("actions.find")?.run();
  }

  /**
   * The sides exchange their models, each with its text and undo history; the plain editors hold
   * them only under "same".
   */
  function swapModels(): void {
    [slots.left, slots.right] = [slots.right, slots.left];
    diffEditor!.setModel({ original: slots.left!, modified: slots.right! });
    if (displayFilter.value === "same") {
      plain.left!.setModel(slots.left);
      plain.right!.setModel(slots.right);
    }
  }

  watch(busy, applyReadOnly);
  watch(wordWrap, (on) => {
    for (const side of SIDES) plain[side]?.updateOptions({ wordWrap: on ? "on" : "off" });
  });

  onScopeDispose(() => {
    gone = true;
    for (const d of disposables.splice(0)) d.dispose();
    diffEditor?.dispose();
    diffProvider.dispose();
    plain.left?.dispose();
    plain.right?.dispose();
    slots.left?.dispose();
    slots.right?.dispose();
    diffEditor = null;
  });

  return {
    /** The difference editor, null before the mount and after disposal. */
    diff: () => diffEditor,
    isGone: () => gone,
    slots: slots as Readonly<Record<Side, Model | null>>,
    plain: plain as Readonly<Record<Side, monaco.editor.IStandaloneCodeEditor | null>>,
    loading,
    diffSide,
    sideEditor,
    caretLine,
    slotOf,
    track,
    toggleEditMode,
    setWordWrap,
    runEditorCommand,
    openFind,
    swapModels,
  };
}

export type TextEditors = ReturnType<typeof useTextEditors>;
