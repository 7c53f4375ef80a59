// The run: the automatic comparison 250 ms after sides or rules change, the run itself with its
// check of the source files first, and the cancel.
import { markRaw, onScopeDispose, watch } from "vue";
import { commands, errorText as textOf } from "../../bridge";
import type { Side } from "../../bridge";
import { AUTO_COMPARE_DELAY_MS, autoCompareAllowed, autoCompareOnFire, copyRules, rowRulesProblem, runDoneText } from "./compareLogic";
import type { CompareState } from "./useCompareState";

export const CANCELLING = "正在取消…";

export interface CompareRunHooks {
  /** Commits the panes' open cell editors; false when an edit was refused. */
  commitOpenEditors: (sides?: Side[]) => Promise<boolean>;
  /** The source check; true when the run may go on with the files as they are loaded. */
  checkChangedSources: (forced?: boolean) => Promise<boolean>;
  /** Goes to the first difference of the new result, as part of the run's own job. */
  gotoFirstDifference: () => Promise<void>;
  /** Restarts the outside-change timer: the run has just hashed both files. */
  schedulePoll: () => void;
}

export function useCompareRun(state: CompareState, hooks: CompareRunHooks) {
  const { desktop, sideEditing, rules, busy, statusText, errorText, rulesOpen, summary, hasResult, currentRecord } = state;
  const { filter, revision, bothLoaded, anyEditing, checkingSources, invalidateResult } = state;
  const { commitOpenEditors, checkChangedSources, schedulePoll } = hooks;

  let autoTimer: ReturnType<typeof setTimeout> | null = null;

  function clearAutoTimer() {
    if (autoTimer !== null) clearTimeout(autoTimer);
    autoTimer = null;
  }

  function scheduleAutoCompare() {
    clearAutoTimer();
    const allowed = autoCompareAllowed({
      desktop,
      bothLoaded: bothLoaded.value,
      rulesOpen: rulesOpen.value,
      editing: anyEditing.value,
    });
    if (!allowed) return;
    autoTimer = setTimeout(() => {
      autoTimer = null;
      if (autoCompareOnFire({ busy: busy.value, checkingSources: checkingSources.value }) === "again") {
        scheduleAutoCompare();
      } else {
        void startComparison();
      }
    }, AUTO_COMPARE_DELAY_MS);
  }

  function rulesChanged() {
    invalidateResult();
    scheduleAutoCompare();
  }

  watch(rulesOpen, (open) => {
    if (!open && !hasResult.value) scheduleAutoCompare();
  });

  async function startComparison(force = false) {
    if (!bothLoaded.value || busy.value) return;
    clearAutoTimer();
    // The run ends editing: what is typed in a cell goes into the working copy first.
    if (!(await commitOpenEditors())) return;
    if (busy.value) return;
    if (!force && !(await checkChangedSources(true))) return;
    if (!bothLoaded.value || busy.value) return;
    busy.value = true;
    // Notices about the rules or edits before this run (check the header rows, the template just
    // loaded) no longer hold once it runs.
    state.clearMessages();
    sideEditing.left = false;
    sideEditing.right = false;
    statusText.value = "正在对比，请稍候…";
    try {
      const problem = rowRulesProblem(rules);
      if (problem) throw problem;
      summary.value = markRaw(await commands.runCompare(copyRules(rules)));
      hasResult.value = true;
      currentRecord.value = null;
      filter.value = "all";
      revision.value++;
      const done = runDoneText(summary.value);
      statusText.value = done;
      await hooks.gotoFirstDifference();
      // A cancel pressed while the screen went to the first difference came after the run had ended:
      // nothing was cancelled, and the status says so again.
      if (statusText.value === CANCELLING) statusText.value = done;
    } catch (error) {
      invalidateResult();
      const text = textOf(error);
      if (text.includes("已被外部修改")) {
        statusText.value = "检测到源文件变化，正在确认重新加载…";
        setTimeout(() => void checkChangedSources(), 0);
      } else {
        // The status must not go on saying the run is under way.
        statusText.value = "对比未完成";
        errorText.value = text;
      }
    } finally {
      busy.value = false;
      // The run has just hashed both files to check them.
      schedulePoll();
    }
  }

  async function cancelComparison() {
    try {
      // The status follows the request at once, not its answer: the run can end first, and its own
      // closing status must not be overwritten.
      const sent = commands.cancel();
      if (busy.value) statusText.value = CANCELLING;
      await sent;
    } catch (error) {
      errorText.value = textOf(error);
    }
  }

  onScopeDispose(clearAutoTimer);

  return { scheduleAutoCompare, clearAutoTimer, rulesChanged, modeChanged: rulesChanged, startComparison, cancelComparison };
}
