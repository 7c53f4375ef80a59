// The in-cell editor of the sheet grid: opening it over a cell (or a merged range's first cell),
// committing what was typed and closing it. A commit raises the edit and leaves the editor open; the
// new version of the working copy that an applied edit brings closes it.
import { computed, h, nextTick, ref, watch, type Ref } from "vue";
import type { Cell, Meta, ViewRow } from "../../../bridge/records";
import { FORMULA_EDIT_MESSAGE, type MergeIndex } from "./gridLogic";
import CellEditor from "./CellEditor.vue";

export interface CellEditState {
  row: number;
  col: number;
  value: string;
  kind: string;
}

export interface GridEditorOptions {
  meta: Ref<Meta | null>;
  editable: () => boolean;
  busy: () => boolean;
  mergeIndex: Ref<MergeIndex>;
  cellAt: (row: ViewRow, col: number) => Cell | undefined;
  /** Selects the cell the editor opens over. */
  selectAt: (row: ViewRow, col: number, band: boolean) => void;
  onEdit: (payload: { row: number; col: number; values: Cell[][] }) => void;
  onError: (message: string) => void;
  /** The grid's element, which holds the editor, and the scroll area, which takes the focus back. */
  root: Ref<HTMLElement | null>;
  viewport: Ref<HTMLElement | null>;
}

export function useGridEditor(options: GridEditorOptions) {
  const { mergeIndex, root, viewport } = options;
  const editor = ref<CellEditState | null>(null);

  function openEditor(row: ViewRow, col: number, band: boolean): void {
    if (!options.editable() || options.busy() || row.row === null) return;
    options.selectAt(row, col, band);
    const m = mergeIndex.value.cover(row.row, col);
    const open = editor.value;
    if (open) {
      // Leaving a cell commits what was typed in it; the user opens the next cell once it is in.
      if (open.row !== (m ? m.row : row.row) || open.col !== (m ? m.col : col)) commitEditor();
      return;
    }
    const cell = m ? m.cell : options.cellAt(row, col);
    if (cell?.formula != null) {
      options.onError(FORMULA_EDIT_MESSAGE);
      return;
    }
    editor.value = {
      row: m ? m.row : row.row,
      col: m ? m.col : col,
      value: cell?.value ?? "",
      kind: !cell || cell.kind === "empty" ? "text" : cell.kind,
    };
  }

  // Raises the edit and keeps the editor open: the working copy's new version closes it once the edit
  // is applied, and a refused edit leaves the text where the user typed it.
  function commitEditor(): void {
    const e = editor.value;
    if (!e) return;
    const cell: Cell = { value: e.value, kind: e.value === "" ? "empty" : e.kind, formula: null };
    options.onEdit({ row: e.row, col: e.col, values: [[cell]] });
  }

  const editorHasFocus = () => !!root.value?.querySelector(".cell-editor, .merge-editor")?.contains(document.activeElement);

  function closeEditor(): void {
    const focused = editorHasFocus();
    editor.value = null;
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

  const editorValue = computed({
    get: () => editor.value?.value ?? "",
    set: (v: string) => {
      if (editor.value) editor.value.value = v;
    },
  });
  const editorKind = computed({
    get: () => editor.value?.kind ?? "text",
    set: (v: string) => {
      if (editor.value) editor.value.kind = v;
    },
  });

  const isEditing = (row: number | null, col: number) =>
    !!editor.value && row !== null && editor.value.row === row && editor.value.col === col;

  // The open in-cell editor, drawn in whichever cell holds it (fixed band or scroll area).
  function OpenEditor() {
    const e = editor.value;
    if (!e) return null;
    return h(CellEditor, {
      value: e.value,
      "onUpdate:value": (v: string) => (e.value = v),
      kind: e.kind,
      "onUpdate:kind": (v: string) => (e.kind = v),
      onCommit: commitEditor,
      onCancel: closeEditor,
    });
  }

  const hasEditor = () => !!editor.value;

  // A change of the data closes the editor without committing it (its cell may now hold something
  // else); a change of the view keeps it open over its cell, which stays where it is in the sheet.
  watch([() => options.meta.value?.version, () => options.meta.value?.path, () => options.meta.value?.active], () =>
    closeEditor(),
  );
  watch(options.editable, (editable) => {
    if (!editable) closeEditor();
  });

  return {
    editor,
    editorValue,
    editorKind,
    isEditing,
    OpenEditor,
    openEditor,
    commitEditor,
    closeEditor,
    commitEdit,
    focusEditor,
    hasEditor,
  };
}
