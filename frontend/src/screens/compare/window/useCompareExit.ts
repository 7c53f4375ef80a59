// Leaving the screen: the home button and the window's close request, each after the questions about
// unsaved edits; a close is refused while a job runs.
import { watch } from "vue";
import { currentWindow, destroyWindow, errorText as textOf } from "../../../bridge";
import { useHostSubscription } from "../../../shared/useScreenEvents";
import type { CompareStore } from "../compareStore";
import type { CompareSides } from "../sides/useCompareSides";
import type { WorkingCopy } from "../editing/useWorkingCopy";

export type ExitStore = Pick<CompareStore, "desktop" | "busy" | "noticeText" | "showError" | "showNotice">;

export interface CompareExitUses {
  editing: Pick<WorkingCopy, "commitOpenEditors">;
  sides: Pick<CompareSides, "confirmDiscardEdits">;
  /** Leaves the screen for the home page. */
  home: () => void;
}

export const BUSY_CLOSE = "请先取消或等待当前任务完成再关闭";

export function useCompareExit(store: ExitStore, { editing, sides, home }: CompareExitUses) {
  const { desktop, busy, noticeText } = store;
  const { commitOpenEditors } = editing;
  const { confirmDiscardEdits } = sides;
  let closing = false;
  // Once the job has ended, the notice that the window waits for it no longer holds.
  watch(busy, (now) => {
    if (!now && noticeText.value === BUSY_CLOSE) store.showNotice("");
  });

  async function goHome() {
    if (busy.value) return;
    try {
      if (!(await commitOpenEditors())) return;
      if ((await confirmDiscardEdits("left")) && (await confirmDiscardEdits("right"))) home();
    } catch (error) {
      store.showError(error);
    }
  }

  async function onCloseRequest() {
    if (closing) return;
    if (busy.value) {
      store.showNotice(BUSY_CLOSE);
      return;
    }
    closing = true;
    try {
      if (!(await commitOpenEditors())) return;
      if ((await confirmDiscardEdits("left")) && (await confirmDiscardEdits("right"))) await destroyWindow();
    } catch (error) {
      store.showError(`关闭窗口失败：${textOf(error)}`);
    } finally {
      closing = false;
    }
  }

  if (desktop) {
    useHostSubscription(() =>
      currentWindow().watchCloseRequest((request) => {
        request.preventDefault();
        void onCloseRequest();
      }),
    );
  }

  return { goHome, onCloseRequest, closing: () => closing };
}

export type CompareExit = ReturnType<typeof useCompareExit>;
