// The editors of the text workbench: the difference editor with the two sides' models and the two
// plain editors that show the sides under "same". Created by `start` once the hosts are in the page,
// disposed with the scope; their options follow the busy flag, the edit mode and word wrap.
import { onScopeDispose, watch, type Ref } from "vue";
import type { DisplayFilter, Side } from "../../engines/text/textChanges";
import { commonOptions, diffOptions, monaco, prepareEditors } from "./editorSetup";
import { LatestDiffProvider } from "./diffProvider";
import { SIDES } from "../../shared/sides/sides";

export type Editor = monaco.editor.ICodeEditor;
export type Model = monaco.editor.ITextModel;

export { SIDES };

export interface TextEditorsOptions {
  displayFilter: Ref<DisplayFilter>;
  activeSide: Ref<Side>;
  busy: Ref<boolean>;
  editMode: Ref<boolean>;
  wordWrap: Ref<boolean>;
}

export interface EditorHosts {
  diff: HTMLElement;
  sameLeft: HTMLElement;
  sameRight: HTMLElement;
}

export function useTextEditors({ displayFilter, activeSide, busy, editMode, wordWrap }: TextEditorsOptions) {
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

  function start(hosts: EditorHosts): void {
    prepareEditors();
    const options = commonOptions();
    diffEditor = monaco.editor.createDiffEditor(hosts.diff, diffOptions(diffProvider));
    slots.left = monaco.editor.createModel("", "plaintext");
    slots.right = monaco.editor.createModel("", "plaintext");
    diffEditor.setModel({ original: slots.left, modified: slots.right });
    plain.left = monaco.editor.create(hosts.sameLeft, { ...options, model: null });
    plain.right = monaco.editor.create(hosts.sameRight, { ...options, model: null });
  }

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
    editMode.value = !editMode.value;
    applyReadOnly();
  }

  function onWordWrapChange(): void {
    diffEditor?.updateOptions({ diffWordWrap: wordWrap.value ? "on" : "off" });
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
    /** The difference editor, null before `start` and after disposal. */
    diff: () => diffEditor,
    isGone: () => gone,
    slots,
    plain,
    loading,
    diffSide,
    sideEditor,
    caretLine,
    slotOf,
    start,
    track,
    applyReadOnly,
    toggleEditMode,
    onWordWrapChange,
    runEditorCommand,
    openFind,
  };
}

export type TextEditors = ReturnType<typeof useTextEditors>;
