// The two sides' files: reading a file into its side (in pieces for a large text), the encodings
// (reading a refused file again in another one, or saving edited text in another one), the unsaved
// state, swap, reload and dropped files.
import { computed, reactive, shallowRef, toRef, watch, type Ref } from "vue";
import {
  commands,
  errorText as messageOf,
  isDesktopHost,
  openFileDialog,
  shownPath,
  type TextFile,
} from "../../bridge";
import { dropHandler } from "../../shared/fileDrops/fileDrops";
import { useFileSide } from "../../shared/fileSide/useFileSide";
import { localTimeText } from "../../shared/formatting";
import {
  editorLineBreak,
  fileName,
  isDecodingRefusal,
  otherSide,
  textPieces,
  withLineBreaks,
  type DisplayFilter,
  type Side,
} from "../../engines/text/textChanges";
import { monaco } from "./editorSetup";
import { useScopedTimers } from "./scopedTimers";
import { chosenSaveEncoding } from "./textWorkbenchLogic";
import { SIDE_NAME } from "./useTextCopying";
import { SIDES, type Model, type TextEditors } from "./useTextEditors";

export const DESKTOP_ONLY = "请启动桌面版打开本地文本。";
// A text is put into its editor in pieces of about this many characters, one per task, so that the
// page stays responsive while a large file goes in.
export const PIECE_CHARS = 512 * 1024;

export interface TextFilesOptions {
  editors: TextEditors;
  busy: Ref<boolean>;
  errorText: Ref<string>;
  statusText: Ref<string>;
  activeSide: Ref<Side>;
  detailsRevision: Ref<number>;
  displayFilter: Ref<DisplayFilter>;
  filterSwitching: Ref<boolean>;
  confirmOpen: () => boolean;
  /** Asks about the side's unsaved text; true when the action may go on. */
  confirmSave: (side: Side) => Promise<boolean>;
  /** Asks about both sides' unsaved texts; true when the action may go on. */
  leaveAllowed: () => Promise<boolean>;
  /** A side's text changed: the difference on show is outdated. */
  awaitNewDifference: () => void;
  /** The sides are swapped: no difference is shown until the new one. */
  clearDifference: () => void;
  clearArrows: () => void;
  closeGap: () => void;
}

function differsFromSaved(model: Model, saved: string): boolean {
  return model.getValueLength() !== saved.length || model.getValue() !== saved;
}

export function useTextFiles(options: TextFilesOptions) {
  const { editors, busy, errorText, statusText, activeSide, detailsRevision } = options;
  const { nextTask } = useScopedTimers();
  const files = reactive<Record<Side, TextFile | null>>({ left: null, right: null });
  const pathTexts = reactive<Record<Side, string>>({ left: "", right: "" });
  // Each side's path box beside the file it holds: the box is marked while it names another path.
  const fileSides = {
    left: useFileSide({ loaded: () => files.left, text: toRef(pathTexts, "left") }),
    right: useFileSide({ loaded: () => files.right, text: toRef(pathTexts, "right") }),
  };
  const savedTexts: Record<Side, string> = { left: "", right: "" };
  const dirty = reactive<Record<Side, boolean>>({ left: false, right: false });
  // The encoding a side's edited text is to be saved in, when the user chose one other than its file's
  // while the side had unsaved edits (reading the file again would lose them).
  const saveEncodings = reactive<Record<Side, string | null>>({ left: null, right: null });
  // A file the back end just refused to decode: the alert offers to read it again in a chosen encoding.
  const refused = shallowRef<{ side: Side; path: string; name: string } | null>(null);
  const anyDirty = computed(() => dirty.left || dirty.right);

  /** A side's model: its edits make the side dirty and outdate the difference. */
  function wireModel(model: Model): void {
    editors.track(
      model.onDidChangeContent(() => {
        const side = editors.slotOf(model);
        if (!side) return;
        options.awaitNewDifference();
        dirty[side] = !editors.loading.has(model) && (differsFromSaved(model, savedTexts[side]) || saveEncodings[side] !== null);
        detailsRevision.value++;
      }),
    );
  }

  /**
   * Puts a file's text into its side: the first piece replaces the text (a fresh undo history), the rest
   * is appended a piece per task, outside the undo history. Answers false when the screen went away.
   */
  async function applyFile(side: Side, file: TextFile): Promise<boolean> {
    files[side] = file;
    pathTexts[side] = file.path;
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
    savedTexts[side] = model.getValue();
    saveEncodings[side] = null;
    dirty[side] = false;
    return true;
  }

  /**
   * Reads a file into a side. `earlier` is a failure of an earlier open of the same drop: it stays
   * in the alert while this one runs, and this one's own failure is shown beneath it.
   */
  async function openText(side: Side, path?: string, encoding?: string, earlier = ""): Promise<void> {
    if (busy.value) return;
    if (!isDesktopHost()) {
      errorText.value = DESKTOP_ONLY;
      return;
    }
    if (!(await options.confirmSave(side))) return;
    let target = path ?? "";
    if (target === "") {
      try {
        target = (await openFileDialog({ multiple: false, title: side === "left" ? "打开左侧文本" : "打开右侧文本" })) ?? "";
      } catch (error) {
        errorText.value = messageOf(error);
        return;
      }
      if (target === "") return;
    }
    busy.value = true;
    errorText.value = earlier;
    try {
      const file = await commands.textRead({ path: target, encoding: encoding ?? null });
      if (editors.isGone() || !(await applyFile(side, file))) return;
      activeSide.value = side;
      editors.sideEditor(side).focus();
      statusText.value = `已打开 ${file.name}${file.newline === "混合" ? "；混合换行在保存时统一为 LF。" : ""}`;
    } catch (error) {
      const message = messageOf(error);
      errorText.value = earlier ? `${earlier}\n${message}` : message;
      if (isDecodingRefusal(message)) refused.value = { side, path: target, name: fileName(shownPath(target)) };
    } finally {
      busy.value = false;
    }
  }

  // Any new alert text replaces the offer to read a refused file in another encoding.
  watch(errorText, () => (refused.value = null), { flush: "sync" });

  /** Reads the file just refused again, in the encoding chosen in the alert. */
  function openRefused(event: Event): void {
    const select = event.target as HTMLSelectElement;
    const file = refused.value;
    const encoding = select.value;
    select.value = "";
    if (file && encoding) void openText(file.side, file.path, encoding);
  }

  /**
   * A new encoding for a side's file: a side without unsaved edits reads its file again in it; a side
   * with edits keeps its text and is saved in it.
   */
  async function onEncodingChange(side: Side, event: Event): Promise<void> {
    const select = event.target as HTMLSelectElement;
    const file = files[side];
    const chosen = select.value;
    if (file && dirty[side]) {
      // The choice is the answer to an earlier refusal (a GBK save that cannot hold the text): that
      // message no longer holds, and the status says how the text will be saved now.
      errorText.value = "";
      saveEncodings[side] = chosenSaveEncoding(chosen, file.encoding);
      const model = editors.slots[side]!;
      dirty[side] = differsFromSaved(model, savedTexts[side]) || saveEncodings[side] !== null;
      statusText.value = `${SIDE_NAME[side]}侧 ${file.name} 将以 ${chosen} 保存，未保存的修改保留；Ctrl+S 写入文件。`;
      return;
    }
    if (file) await openText(side, file.path, chosen);
    select.value = shownEncoding(side);
  }

  /** The encoding the side's selector shows: the one its text is to be saved in. */
  function shownEncoding(side: Side): string {
    return saveEncodings[side] ?? files[side]?.encoding ?? "UTF-8";
  }

  /** The side's file was written: it is the side's file now, and its text the saved one. */
  function markSaved(side: Side, written: TextFile, model: Model, sent: string): void {
    files[side] = written;
    pathTexts[side] = written.path;
    savedTexts[side] = sent;
    saveEncodings[side] = null;
    dirty[side] = differsFromSaved(model, sent);
  }

  // The first file dropped opens on the active side, a second one on the other side beneath the
  // first one's failure, if any.
  const onFileDrop = dropHandler(
    ([first, second]) =>
      void (async () => {
        if (first) await openText(activeSide.value, first);
        if (second && !editors.isGone()) await openText(otherSide(activeSide.value), second, undefined, errorText.value);
      })(),
    { refuse: () => busy.value || options.confirmOpen() },
  );

  function swapTexts(): void {
    const diffEditor = editors.diff();
    if (busy.value || options.confirmOpen() || options.filterSwitching.value || !files.left || !files.right || !diffEditor) return;
    options.clearDifference();
    [files.left, files.right] = [files.right, files.left];
    // The boxes show the files they now hold, also where one named a path that was not opened.
    for (const side of SIDES) fileSides[side].showLoaded();
    [savedTexts.left, savedTexts.right] = [savedTexts.right, savedTexts.left];
    [dirty.left, dirty.right] = [dirty.right, dirty.left];
    [saveEncodings.left, saveEncodings.right] = [saveEncodings.right, saveEncodings.left];
    // Arrows are decorations of the models: they must not travel with them to the other side.
    options.clearArrows();
    const { slots, plain } = editors;
    [slots.left, slots.right] = [slots.right, slots.left];
    diffEditor.setModel({ original: slots.left!, modified: slots.right! });
    if (options.displayFilter.value === "same") {
      plain.left!.setModel(slots.left);
      plain.right!.setModel(slots.right);
    }
    detailsRevision.value++;
    // An alert of before spoke of the sides as they were (and its offer to read a refused file again
    // would put that file on the side that now holds the other one).
    errorText.value = "";
    statusText.value = "已交换两侧，未保存内容及撤销记录随文件保留。";
  }

  async function reloadTexts(): Promise<void> {
    if (busy.value || options.confirmOpen()) return;
    if (!(await options.leaveAllowed())) return;
    const sides = SIDES.filter((side) => files[side]);
    busy.value = true;
    errorText.value = "";
    try {
      const answers = await Promise.allSettled(
        sides.map((side) => commands.textRead({ path: files[side]!.path, encoding: files[side]!.encoding })),
      );
      if (editors.isGone()) return;
      const failed = answers.find((a): a is PromiseRejectedResult => a.status === "rejected");
      if (failed) {
        errorText.value = messageOf(failed.reason);
        return;
      }
      for (const [i, side] of sides.entries()) {
        if (!(await applyFile(side, (answers[i] as PromiseFulfilledResult<TextFile>).value))) return;
      }
      options.closeGap();
      statusText.value = "已重新加载文件并更新比较。";
    } finally {
      busy.value = false;
    }
  }

  function modifiedText(file: TextFile | null): string {
    return file ? localTimeText(file.modified) : "尚未打开文本";
  }

  // Formatting a date costs the web view a few milliseconds: done once per file, not on every render.
  const modifiedTexts = computed<Record<Side, string>>(() => ({
    left: modifiedText(files.left),
    right: modifiedText(files.right),
  }));

  return {
    files,
    pathTexts,
    fileSides,
    dirty,
    anyDirty,
    saveEncodings,
    refused,
    modifiedTexts,
    wireModel,
    openText,
    openRefused,
    onEncodingChange,
    shownEncoding,
    markSaved,
    onFileDrop,
    swapTexts,
    reloadTexts,
  };
}

export type TextFiles = ReturnType<typeof useTextFiles>;
