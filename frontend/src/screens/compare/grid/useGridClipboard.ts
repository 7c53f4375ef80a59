// Keys, paste and copy of the sheet grid: F2 opens the editor, Delete empties the selection, a paste
// writes its block at the selection's top-left, and a copy reads the selected range raw from the back
// end and puts it on the clipboard.
import { page as pageCommand } from "../../../bridge/commands";
import { errorText } from "../../../bridge/host";
import type { Side } from "../../../bridge/records";
import { BUSY_COPY_MESSAGE, COPY_LIMIT_MESSAGE, copyRequest, copyText, deleteBlock, parsePaste } from "./gridLogic";
import type { GridStore } from "./gridStore";
import type { GridEditor } from "./useGridEditor";
import { writeClipboardText } from "./clipboard";

export type GridClipboardStore = Pick<
  GridStore,
  "props" | "selection" | "mergeIndex" | "loadedPage" | "editor" | "reportEdit" | "reportError"
>;

export interface GridClipboardUses {
  editor: Pick<GridEditor, "openEditor">;
}

export function useGridClipboard(store: GridClipboardStore, { editor }: GridClipboardUses) {
  const { props, selection, mergeIndex } = store;
  const editorOpen = () => !!store.editor.value;

  function onGridKeydown(event: KeyboardEvent): void {
    if (editorOpen()) return;
    const sel = selection.value;
    if (event.key === "F2" && sel) {
      event.preventDefault();
      // F2 opens the editor on the selected row only while it is among the loaded rows.
      const row = store.loadedPage.value.rows.find((r) => r.row === sel.row);
      if (row) editor.openEditor(row, sel.col, false);
    } else if (event.key === "Delete" && props.editable && sel) {
      event.preventDefault();
      const top = Math.min(sel.row, sel.endRow);
      const left = Math.min(sel.col, sel.endCol);
      const block = deleteBlock(sel, mergeIndex.value.cover(top, left));
      if ("error" in block) store.reportError(block.error);
      else store.reportEdit({ row: top, col: left, values: block.values });
    }
  }

  function onGridPaste(event: ClipboardEvent): void {
    const sel = selection.value;
    if (!props.editable || !sel || editorOpen()) return;
    event.preventDefault();
    if (!event.clipboardData) return;
    const values = parsePaste(event.clipboardData.getData("text/plain"));
    store.reportEdit({ row: Math.min(sel.row, sel.endRow), col: Math.min(sel.col, sel.endCol), values });
  }

  function onGridCopy(event: ClipboardEvent): void {
    const sel = selection.value;
    if (!sel || editorOpen()) return;
    event.preventDefault();
    const range = copyRequest(sel);
    if (!range) {
      store.reportError(COPY_LIMIT_MESSAGE);
      return;
    }
    if (props.busy) {
      store.reportError(BUSY_COPY_MESSAGE);
      return;
    }
    const text = pageCommand({
      side: props.side as Side,
      ...range,
      aligned: false,
      filter: "all",
      search: "",
    }).then((answer) => copyText(answer.rows));
    writeClipboardText(text).catch((error) => store.reportError(errorText(error)));
  }

  return { onGridKeydown, onGridPaste, onGridCopy };
}

export type GridClipboard = ReturnType<typeof useGridClipboard>;
