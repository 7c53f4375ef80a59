// The in-cell editor of the sheet grid: opening it over a cell (or a merged range's first cell),
// committing what was typed and closing it. A commit raises the edit and leaves the editor open; the
// new version of the working copy that an applied edit brings closes it. The open editor is the store's.
import { computed, h, nextTick, watch } from "vue";
import type { Cell, ViewRow } from "../../../bridge/records";
import { FORMULA_EDIT_MESSAGE } from "./gridLogic";
import type { GridStore } from "./gridStore";
import type { GridSelecting } from "./useGridSelection";
import CellEditor from "./CellEditor.vue";

export type GridEditorStore = Pick<
  GridStore,
  | "props"
  | "meta"
  | "mergeIndex"
  | "cellAt"
  | "editor"
  | "startEditing"
  | "stopEditing"
  | "typeInEditor"
  | "chooseEditorKind"
  | "reportEdit"
  | "reportError"
  | "root"
  | "viewport"
>;

export interface GridEditorUses {
  /** Selects the cell the editor opens over. */
  selection: Pick<GridSelecting, "selectAt">;
}

export function useGridEditor(store: GridEditorStore, { selection }: GridEditorUses) {
  const { props, mergeIndex, editor, root, viewport } = store;

  function openEditor(row: ViewRow, col: number, band: boolean): void {
    if (!props.editable || props.busy || row.row === null) return;
    selection.selectAt(row, col, band);
    const m = mergeIndex.value.cover(row.row, col);
    const open = editor.value;
    if (open) {
      // Leaving a cell commits what was typed in it; the user opens the next cell once it is in.
      if (open.row !== (m ? m.row : row.row) || open.col !== (m ? m.col : col)) commitEditor();
      return;
    }
    const cell = m ? m.cell : store.cellAt(row, col);
    if (cell?.formula != null) {
      store.reportError(FORMULA_EDIT_MESSAGE);
      return;
    }
    store.startEditing({
      row: m ? m.row : row.row,
      col: m ? m.col : col,
      value: cell?.value ?? "",
      kind: !cell || cell.kind === "empty" ? "text" : cell.kind,
    });
  }

  // Raises the edit and keeps the editor open: the working copy's new version closes it once the edit
  // is applied, and a refused edit leaves the text where the user typed it.
  function commitEditor(): void {
    const e = editor.value;
    if (!e) return;
    const cell: Cell = { value: e.value, kind: e.value === "" ? "empty" : e.kind, formula: null };
    store.reportEdit({ row: e.row, col: e.col, values: [[cell]] });
  }

  const editorHasFocus = () =>
    !!root.value?.querySelector(".cell-editor, .merge-editor")?.contains(document.activeElement);

  function closeEditor(): void {
    const focused = editorHasFocus();
    store.stopEditing();
    if (focused) void nextTick(() => viewport.value?.focus({ preventScroll: true }));
  }

  /** Commits the open editor as Enter does; false when there is none. */
  function commitEdit(): boolean {
    if (!editor.value) return false;
    commitEditor();
    return true;
  }

  function focusEditor(): void {
    root.value?.querySelector<HTMLElement>(".cell-editor textarea, .merge-editor")?.focus();
  }

  // The text and type of the open editor, for the text box of a merged block (which changes them
  // through the store's typeInEditor and chooseEditorKind).
  const editorValue = computed(() => editor.value?.value ?? "");
  const editorKind = computed(() => editor.value?.kind ?? "text");

  // The open in-cell editor, drawn in whichever cell holds it (fixed band or scroll area).
  function OpenEditor() {
    const e = editor.value;
    if (!e) return null;
    return h(CellEditor, {
      value: e.value,
      "onUpdate:value": store.typeInEditor,
      kind: e.kind,
      "onUpdate:kind": store.chooseEditorKind,
      onCommit: commitEditor,
      onCancel: closeEditor,
    });
  }

  const hasEditor = () => !!editor.value;

  // A change of the data closes the editor without committing it (its cell may now hold something
  // else); a change of the view keeps it open over its cell, which stays where it is in the sheet.
  watch([() => store.meta.value?.version, () => store.meta.value?.path, () => store.meta.value?.active], () =>
    closeEditor(),
  );
  watch(
    () => !!props.editable,
    (editable) => {
      if (!editable) closeEditor();
    },
  );

  return {
    editorValue,
    editorKind,
    OpenEditor,
    openEditor,
    commitEditor,
    closeEditor,
    commitEdit,
    focusEditor,
    hasEditor,
  };
}

export type GridEditor = ReturnType<typeof useGridEditor>;
