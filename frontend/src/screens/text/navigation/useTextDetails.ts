// The details pane: the lines under the caret of the active side and their counterpart on the other
// side, the whole change when the caret is in one, and the change of an open missing-lines overlay.
import { computed } from "vue";
import { detailTexts, limitDetailLines, lineAt } from "../../../engines/text/textChanges";
import type { TextStore } from "../textStore";
import type { TextCopying } from "../copying/useTextCopying";
import type { TextEditors } from "../editors/useTextEditors";

export type TextDetailsStore = Pick<
  TextStore,
  "detailsRevision" | "editorsReady" | "activeSide" | "gapSelection" | "diffPending" | "files" | "changes"
>;

export function useTextDetails(store: TextDetailsStore, editors: TextEditors, { copying }: { copying: TextCopying }) {
  const { detailsRevision, activeSide, gapSelection, diffPending, files, changes } = store;

  function detailsOfCaret(): [string, string] {
    void detailsRevision.value;
    if (!store.editorsReady.value || !editors.diff()) return ["", ""];
    const side = activeSide.value;
    const gap = gapSelection.value;
    if (gap && gap.side === side) {
      return [copying.changeLines("left", gap.change).join("\n"), copying.changeLines("right", gap.change).join("\n")];
    }
    const line = editors.caretLine(side);
    const { slots } = editors;
    if (diffPending.value) {
      const own = lineAt(slots[side], line - 1);
      return side === "left" ? [own, ""] : ["", own];
    }
    return detailTexts(files.left ? slots.left : null, files.right ? slots.right : null, changes.value, side, line);
  }

  /** The left and the right row's texts. */
  const details = computed<[string, string]>(() => {
    const [left, right] = detailsOfCaret();
    return [limitDetailLines(left), limitDetailLines(right)];
  });

  return { details };
}

export type TextDetails = ReturnType<typeof useTextDetails>;
