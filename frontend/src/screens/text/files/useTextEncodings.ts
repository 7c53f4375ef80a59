// The sides' encodings: the selector reads a clean side's file again in the chosen encoding and keeps
// an edited side's text to be saved in it; the alert's offer to read a refused file in another
// encoding lasts until the alert says something else.
import { watch } from "vue";
import { SIDE_NAME, type Side } from "../../../shared/sides/sides";
import type { TextStore } from "../textStore";
import { chosenSaveEncoding } from "../textWorkbenchLogic";
import type { TextFiles } from "./useTextFiles";

/** The encodings offered, in this order. */
export const ENCODINGS = ["UTF-8", "UTF-16LE", "UTF-16BE", "GBK"] as const;

export type TextEncodingsStore = Pick<
  TextStore,
  | "files"
  | "dirty"
  | "saveEncodings"
  | "errorText"
  | "clearMessages"
  | "showStatus"
  | "setSaveEncoding"
  | "setDirty"
  | "offerEncodings"
>;

export function useTextEncodings(store: TextEncodingsStore, { files }: { files: TextFiles }) {
  // Any new alert text replaces the offer to read a refused file in another encoding.
  watch(store.errorText, () => store.offerEncodings(null), { flush: "sync" });

  /**
   * A new encoding for a side's file: a side without unsaved edits reads its file again in it; a side
   * with edits keeps its text and is saved in it.
   */
  async function onEncodingChange(side: Side, event: Event): Promise<void> {
    const select = event.target as HTMLSelectElement;
    const file = store.files[side];
    const chosen = select.value;
    if (file && store.dirty[side]) {
      // The choice is the answer to an earlier refusal (a GBK save that cannot hold the text): that
      // message no longer holds, and the status says how the text will be saved now.
      store.clearMessages();
      store.setSaveEncoding(side, chosenSaveEncoding(chosen, file.encoding));
      store.setDirty(side, files.unsaved(side));
      store.showStatus(`${SIDE_NAME[side]}侧 ${file.name} 将以 ${chosen} 保存，未保存的修改保留；Ctrl+S 写入文件。`);
      return;
    }
    // A side without edits has nothing to ask about before it is read again.
    if (file) await files.openFile(side, file.path, chosen);
    select.value = shownEncoding(side);
  }

  /** The encoding the side's selector shows: the one its text is to be saved in. */
  function shownEncoding(side: Side): string {
    return store.saveEncodings[side] ?? store.files[side]?.encoding ?? "UTF-8";
  }

  return { onEncodingChange, shownEncoding };
}

export type TextEncodings = ReturnType<typeof useTextEncodings>;
