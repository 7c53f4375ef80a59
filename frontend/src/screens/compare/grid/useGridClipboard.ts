// Keys, paste and copy of the sheet grid: F2 opens the editor, Delete empties the selection, a paste
// writes its block at the selection's top-left, and a copy reads the selected range raw from the back
// end and puts it on the clipboard.
import type { Ref } from "vue";
import { page as pageCommand } from "../../../bridge/commands";
import { errorText } from "../../../bridge/host";
import type { Cell, Side, ViewRow } from "../../../bridge/records";
import {
  BUSY_COPY_MESSAGE,
  COPY_LIMIT_MESSAGE,
  copyRequest,
  copyText,
  deleteBlock,
  parsePaste,
  type GridRange,
  type MergeIndex,
} from "./gridLogic";
import { writeClipboardText } from "./clipboard";

export interface GridClipboardOptions {
  side: () => Side;
  editable: () => boolean;
  busy: () => boolean;
  selection: Ref<GridRange | null>;
  mergeIndex: Ref<MergeIndex>;
  /** The loaded rows, among which F2 finds the selected one. */
  rows: () => readonly ViewRow[];
  editorOpen: () => boolean;
  openEditor: (row: ViewRow, col: number, band: boolean) => void;
  onEdit: (payload: { row: number; col: number; values: Cell[][] }) => void;
  onError: (message: string) => void;
}

export function useGridClipboard(options: GridClipboardOptions) {
  const { selection, mergeIndex } = options;

  function onGridKeydown(event: KeyboardEvent): void {
    if (options.editorOpen()) return;
    const sel = selection.value;
    if (event.key === "F2" && sel) {
      event.preventDefault();
      const row = options.rows().find((r) => r.row === sel.row);
      if (row) options.openEditor(row, sel.col, false);
    } else if (event.key === "Delete" && options.editable() && sel) {
      event.preventDefault();
      const top = Math.min(sel.row, sel.endRow);
      const left = Math.min(sel.col, sel.endCol);
      const block = deleteBlock(sel, mergeIndex.value.cover(top, left));
      if ("error" in block) options.onError(block.error);
      else options.onEdit({ row: top, col: left, values: block.values });
    }
  }

  function onGridPaste(event: ClipboardEvent): void {
    const sel = selection.value;
    if (!options.editable() || !sel || options.editorOpen()) return;
    event.preventDefault();
    if (!event.clipboardData) return;
    const values = parsePaste(event.clipboardData.getData("text/plain"));
    options.onEdit({ row: Math.min(sel.row, sel.endRow), col: Math.min(sel.col, sel.endCol), values });
  }

  function onGridCopy(event: ClipboardEvent): void {
    const sel = selection.value;
    if (!sel || options.editorOpen()) return;
    event.preventDefault();
    const range = copyRequest(sel);
    if (!range) {
      options.onError(COPY_LIMIT_MESSAGE);
      return;
    }
    if (options.busy()) {
      options.onError(BUSY_COPY_MESSAGE);
      return;
    }
    const text = pageCommand({
      side: options.side(),
      ...range,
      aligned: false,
      filter: "all",
      search: "",
    }).then((answer) => copyText(answer.rows));
    writeClipboardText(text).catch((error) => options.onError(errorText(error)));
  }

  return { onGridKeydown, onGridPaste, onGridCopy };
}
