// Leaving the screen: the home button and the window's close request, each after the questions about
// unsaved edits; a close is refused while a job runs.
import { watch } from "vue";
import { currentWindow, destroyWindow, errorText as textOf } from "../../bridge";
import type { Side } from "../../bridge";
import type { CompareState } from "./useCompareState";
import { useHostSubscription } from "../../shared/useScreenEvents";

export interface CompareExitHooks {
  /** Commits the panes' open cell editors; false when an edit was refused. */
  commitOpenEditors: (sides?: Side[]) => Promise<boolean>;
  /** Asks whether a side's unsaved edits may be dropped; true when there are none. */
  confirmDiscardEdits: (side: Side) => Promise<boolean>;
  home: () => void;
}

export function useCompareExit(state: CompareState, hooks: CompareExitHooks) {
  const { desktop, busy, errorText, noticeText, showError } = state;
  const { commitOpenEditors, confirmDiscardEdits } = hooks;
  let closing = false;
  const BUSY_CLOSE = "请先取消或等待当前任务完成再关闭";
  // Once the job has ended, the notice that the window waits for it no longer holds.
  watch(busy, (now) => {
    if (!now && noticeText.value === BUSY_CLOSE) noticeText.value = "";
  });

  async function goHome() {
    if (busy.value) return;
    try {
      if (!(await commitOpenEditors())) return;
      if ((await confirmDiscardEdits("left")) && (await confirmDiscardEdits("right"))) hooks.home();
    } catch (error) {
      showError(error);
    }
  }

  async function onCloseRequest() {
    if (closing) return;
    if (busy.value) {
      noticeText.value = BUSY_CLOSE;
      return;
    }
    closing = true;
    try {
      if (!(await commitOpenEditors())) return;
      if ((await confirmDiscardEdits("left")) && (await confirmDiscardEdits("right"))) await destroyWindow();
    } catch (error) {
      errorText.value = `关闭窗口失败：${textOf(error)}`;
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
