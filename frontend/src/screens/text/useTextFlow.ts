// The text workbench's sequences across concerns: an edit outdates the difference and marks the side;
// opening asks about the side's unsaved text first; a drop opens two files one after the other;
// reloading and leaving (the home button, the window's close request) ask about both sides first;
// swapping moves the files, the models and the difference together.
import { currentWindow, destroyWindow, isDesktopHost } from "../../bridge";
import { useFileDrops } from "../../shared/fileDrops/fileDrops";
import { otherSide, SIDES, type Side } from "../../shared/sides/sides";
import { useHostSubscription, whenMounted } from "../../shared/useScreenEvents";
import type { TextStore } from "./textStore";
import type { CopyArrows } from "./copying/useCopyArrows";
import type { MissingLines } from "./copying/useMissingLines";
import type { TextDifference } from "./difference/useTextDifference";
import type { Model, TextEditors } from "./editors/useTextEditors";
import type { TextFiles } from "./files/useTextFiles";
import type { UnsavedQuestion } from "./files/useUnsavedQuestion";

export const DESKTOP_ONLY = "请启动桌面版打开本地文本。";

export type TextFlowStore = Pick<
  TextStore,
  | "busy"
  | "confirmOpen"
  | "filterSwitching"
  | "files"
  | "activeSide"
  | "errorText"
  | "refused"
  | "showError"
  | "clearMessages"
  | "showStatus"
  | "swapFiles"
  | "refreshDetails"
>;

export interface TextFlowParts {
  editors: TextEditors;
  arrows: CopyArrows;
  gap: MissingLines;
  difference: TextDifference;
  files: TextFiles;
  question: UnsavedQuestion;
}

export function useTextFlow(store: TextFlowStore, parts: TextFlowParts, leave: { home: () => void }) {
  const { editors, arrows, gap, difference, files, question } = parts;
  const { busy, confirmOpen } = store;

  /** A side's model changed (the side is the slot that holds the model now; a swap moves it). */
  function onEdited(model: Model): void {
    const side = editors.slotOf(model);
    if (!side) return;
    difference.awaitNewDifference();
    files.followEdit(side, model);
    store.refreshDetails();
  }

  whenMounted(() => {
    for (const side of SIDES) {
      const model = editors.slots[side]!;
      editors.track(model.onDidChangeContent(() => onEdited(model)));
    }
  });

  /**
   * Reads a file into a side, after the question about the side's unsaved text. `earlier` is the
   * failure of the drop's first open, kept above this one's.
   */
  async function openText(side: Side, path?: string, encoding?: string, earlier = ""): Promise<void> {
    if (busy.value) return;
    if (!isDesktopHost()) {
      store.showError(DESKTOP_ONLY);
      return;
    }
    if (!(await question.confirmSave(side))) return;
    await files.openFile(side, path, encoding, earlier);
  }

  /** Reads the file the back end just refused again, in the encoding chosen in the alert. */
  function openRefused(encoding: string): void {
    const file = store.refused.value;
    if (file && encoding) void openText(file.side, file.path, encoding);
  }

  async function reloadTexts(): Promise<void> {
    if (busy.value || confirmOpen.value) return;
    if (!(await question.leaveAllowed())) return;
    if (await files.reloadFiles()) gap.closeGap();
  }

  function swapTexts(): void {
    if (
      busy.value ||
      confirmOpen.value ||
      store.filterSwitching.value ||
      !store.files.left ||
      !store.files.right ||
      !editors.diff()
    ) {
      return;
    }
    difference.clearDifference();
    store.swapFiles();
    // Arrows are decorations of the models: they must not travel with them to the other side.
    arrows.clearArrows();
    editors.swapModels();
    store.refreshDetails();
    // An alert of before spoke of the sides as they were (and its offer to read a refused file again
    // would put that file on the side that now holds the other one).
    store.clearMessages();
    store.showStatus("已交换两侧，未保存内容及撤销记录随文件保留。");
  }

  async function goHome(): Promise<void> {
    if (busy.value || confirmOpen.value) return;
    if (await question.leaveAllowed()) leave.home();
  }

  function onCloseRequest(event: { preventDefault(): void }): void {
    event.preventDefault();
    if (busy.value || confirmOpen.value) return;
    void (async () => {
      if (!(await question.leaveAllowed()) || editors.isGone()) return;
      try {
        await destroyWindow();
      } catch (error) {
        store.showError(error);
      }
    })();
  }

  // The window's close request waits for the questions; the first file dropped opens on the active
  // side, a second one on the other side beneath the first one's failure, if any.
  if (isDesktopHost()) {
    useHostSubscription(() => currentWindow().watchCloseRequest(onCloseRequest));
    useFileDrops(
      ([first, second]) =>
        void (async () => {
          if (first) await openText(store.activeSide.value, first);
          if (second && !editors.isGone())
            await openText(otherSide(store.activeSide.value), second, undefined, store.errorText.value);
        })(),
      { refuse: () => busy.value || confirmOpen.value },
    );
  }

  return { openText, openRefused, reloadTexts, swapTexts, goHome };
}

export type TextFlow = ReturnType<typeof useTextFlow>;
