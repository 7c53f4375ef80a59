// Saving the sides' texts: a plain save over the file's fingerprint (never over a file that changed on
// disk), save-as to a new name, and saving both sides, left first.
import { commands, saveDialogNear, shownPath } from "../../../bridge";
import { savedEncoding, savedFileText } from "../../../engines/text/textChanges";
import { SIDES, type Side } from "../../../shared/sides/sides";
import type { TextStore } from "../textStore";
import type { TextEditors } from "../editors/useTextEditors";
import type { TextFiles } from "./useTextFiles";

export type TextSavingStore = Pick<
  TextStore,
  "busy" | "files" | "dirty" | "saveEncodings" | "runJob" | "showError" | "clearMessages" | "showStatus"
>;

export function useTextSaving(store: TextSavingStore, editors: TextEditors, { files }: { files: TextFiles }) {
  async function saveText(side: Side, saveAs = false): Promise<void> {
    if (store.busy.value) return;
    store.clearMessages();
    const file = store.files[side];
    let target = file?.path ?? "";
    if (saveAs || target === "") {
      let answer: string | null;
      try {
        answer = await saveDialogNear(file?.path, file?.name ?? "文本.txt");
      } catch (error) {
        store.showError(error);
        return;
      }
      if (!answer) return;
      target = answer;
    }
    await store.runJob(
      async () => {
        const model = editors.slots[side]!;
        // The text as sent: edits made while the save runs keep the side dirty.
        const sent = model.getValue();
        const { encoding, bom } = savedEncoding(file, store.saveEncodings[side]);
        const written = await commands.textWrite({
          path: target,
          text: savedFileText(sent, file?.newline),
          encoding,
          bom,
          fingerprint: saveAs ? null : (file?.fingerprint ?? null),
        });
        if (editors.isGone()) return;
        files.markSaved(side, written, model, sent);
        store.showStatus(`已保存原文件：${shownPath(written.path)}`);
      },
      { keepMessages: true },
    );
  }

  async function saveAllTexts(): Promise<void> {
    for (const side of SIDES) {
      if (!store.dirty[side]) continue;
      await saveText(side);
      if (store.dirty[side]) return;
    }
  }

  return { saveText, saveAllTexts };
}

export type TextSaving = ReturnType<typeof useTextSaving>;
