// The two sides' files: reading a file into its side (in pieces for a large text), reading both again,
// the unsaved state that follows edits and saves, and the files' dates as shown.
import { computed } from "vue";
import { commands, errorText as messageOf, openFileDialog, shownPath, type TextFile } from "../../../bridge";
import {
  editorLineBreak,
  fileName,
  isDecodingRefusal,
  textPieces,
  withLineBreaks,
} from "../../../engines/text/textChanges";
import { localTimeText } from "../../../shared/formatting";
import { SIDES, type Side } from "../../../shared/sides/sides";
import { monaco } from "../editorSetup";
import { useScopedTimers } from "../scopedTimers";
import type { TextStore } from "../textStore";
import type { Model, TextEditors } from "../editors/useTextEditors";

// A text is put into its editor in pieces of about this many characters, one per task, so that the
// page stays responsive while a large file goes in.
export const PIECE_CHARS = 512 * 1024;

export type TextFilesStore = Pick<
  TextStore,
  | "files"
  | "savedTexts"
  | "saveEncodings"
  | "runJob"
  | "showError"
  | "clearMessages"
  | "showStatus"
  | "setActiveSide"
  | "setFile"
  | "setSaved"
  | "setDirty"
  | "offerEncodings"
>;

function differsFromSaved(model: Model, saved: string): boolean {
  return model.getValueLength() !== saved.length || model.getValue() !== saved;
}

export function useTextFiles(store: TextFilesStore, editors: TextEditors) {
  const { files } = store;
  const { nextTask } = useScopedTimers();

  /** The side's text is not its file's as saved: edited, or to be saved in another encoding. */
  function unsaved(side: Side): boolean {
    return differsFromSaved(editors.slots[side]!, store.savedTexts[side]) || store.saveEncodings[side] !== null;
  }

  /** The side's model changed: the side is dirty unless its file's text is going in. */
  function followEdit(side: Side, model: Model): void {
    store.setDirty(side, !editors.loading.has(model) && unsaved(side));
  }

  /**
   * Puts a file's text into its side: the first piece replaces the text (a fresh undo history), the rest
   * is appended a piece per task, outside the undo history. Answers false when the screen went away.
   */
  async function applyFile(side: Side, file: TextFile): Promise<boolean> {
    store.setFile(side, file);
    const model = editors.slots[side]!;
    const eol = editorLineBreak(file.newline);
    const pieces = textPieces(withLineBreaks(file.text, eol), PIECE_CHARS);
    editors.loading.add(model);
    try {
      // A large text starts going in a task after the one its answer arrived in, which is long already.
      if (pieces.length > 1) {
        await nextTask();
        if (editors.isGone() || model.isDisposed()) return false;
      }
      // The editor takes a leading U+FEFF of a text it is given whole for a byte-order mark and leaves
      // it out of the text it shows, compares and answers, so a save would drop it: such a text goes in
      // as an edit, which keeps the character.
      const leadingMark = pieces[0].startsWith("\uFEFF");
      model.setValue(leadingMark ? "" : pieces[0]);
      model.setEOL(eol === "\r\n" ? monaco.editor.EndOfLineSequence.CRLF : monaco.editor.EndOfLineSequence.LF);
      if (leadingMark) model.applyEdits([{ range: model.getFullModelRange(), text: pieces[0] }]);
      for (let i = 1; i < pieces.length; i++) {
        await nextTask();
        if (editors.isGone() || model.isDisposed()) return false;
        const last = model.getLineCount();
        const column = model.getLineMaxColumn(last);
        model.applyEdits([{ range: new monaco.Range(last, column, last, column), text: pieces[i] }]);
      }
    } finally {
      editors.loading.delete(model);
    }
    store.setSaved(side, model.getValue(), false);
    return true;
  }

  /**
   * Reads a file into a side: the typed path, or one chosen in the file dialog when there is none.
   * `earlier` is a failure of an earlier open of the same drop: it stays in the alert while this one
   * runs, and this one's own failure is shown beneath it.
   */
  async function openFile(side: Side, path?: string, encoding?: string, earlier = ""): Promise<void> {
    let target = path ?? "";
    if (target === "") {
      try {
        target =
          (await openFileDialog({ multiple: false, title: side === "left" ? "打开左侧文本" : "打开右侧文本" })) ?? "";
      } catch (error) {
        store.showError(error);
        return;
      }
      if (target === "") return;
    }
    await store.runJob(
      async () => {
        if (earlier) store.showError(earlier);
        else store.clearMessages();
        const file = await commands.textRead({ path: target, encoding: encoding ?? null });
        if (editors.isGone() || !(await applyFile(side, file))) return;
        store.setActiveSide(side);
        editors.sideEditor(side).focus();
        store.showStatus(`已打开 ${file.name}${file.newline === "混合" ? "；混合换行在保存时统一为 LF。" : ""}`);
      },
      {
        keepMessages: true,
        failed: (error) => {
          const message = messageOf(error);
          store.showError(earlier ? `${earlier}\n${message}` : message);
          if (isDecodingRefusal(message))
            store.offerEncodings({ side, path: target, name: fileName(shownPath(target)) });
        },
      },
    );
  }

  /**
   * Reads every side that has a file again, in its current encoding, both at once; the answers are
   * applied only when all have arrived, all or none. Answers whether the sides hold them now.
   */
  async function reloadFiles(): Promise<boolean> {
    const sides = SIDES.filter((side) => files[side]);
    const reloaded = await store.runJob(async () => {
      const answers = await Promise.allSettled(
        sides.map((side) => commands.textRead({ path: files[side]!.path, encoding: files[side]!.encoding })),
      );
      if (editors.isGone()) return false;
      const failed = answers.find((a): a is PromiseRejectedResult => a.status === "rejected");
      if (failed) throw failed.reason;
      for (const [i, side] of sides.entries()) {
        if (!(await applyFile(side, (answers[i] as PromiseFulfilledResult<TextFile>).value))) return false;
      }
      store.showStatus("已重新加载文件并更新比较。");
      return true;
    });
    return reloaded === true;
  }

  /** The side's file was written: it is the side's file now, and `sent` (its text as sent) the saved one. */
  function markSaved(side: Side, written: TextFile, model: Model, sent: string): void {
    store.setFile(side, written);
    store.setSaved(side, sent, differsFromSaved(model, sent));
  }

  function modifiedText(file: TextFile | null): string {
    return file ? localTimeText(file.modified) : "尚未打开文本";
  }

  // Formatting a date costs the web view a few milliseconds: done once per file, not on every render.
  const modifiedTexts = computed<Record<Side, string>>(() => ({
    left: modifiedText(files.left),
    right: modifiedText(files.right),
  }));

  return { unsaved, followEdit, applyFile, openFile, reloadFiles, markSaved, modifiedTexts };
}

export type TextFiles = ReturnType<typeof useTextFiles>;
