// The run: the comparison of both sides under the rules as they stand, going on to the first
// difference while still busy, its cancel, and the timer that holds an automatic run back 250 ms.
import { onScopeDispose } from "vue";
import { commands, errorText as textOf } from "../../../bridge";
import { AUTO_COMPARE_DELAY_MS, copyRules, rowRulesProblem, runDoneText } from "../compareLogic";
import type { CompareStore } from "../compareStore";
import type { WorkingCopy } from "../editing/useWorkingCopy";
import type { DiffNavigation } from "../navigation/useDiffNavigation";

export const CANCELLING = "正在取消…";

export type CompareRunStore = Pick<
  CompareStore,
  | "rules"
  | "busy"
  | "statusText"
  | "bothLoaded"
  | "runJob"
  | "showError"
  | "showStatus"
  | "endEditing"
  | "takeResult"
  | "invalidateResult"
>;

export interface CompareRunUses {
  editing: Pick<WorkingCopy, "commitOpenEditors">;
  navigation: Pick<DiffNavigation, "gotoDifference">;
}

/**
 * What became of a run: it did not start, it ended with a result, it failed, or the back end refused
 * it because a source file changed on disk (that calls for the source check).
 */
export type RunOutcome = "skipped" | "done" | "failed" | "sourcesChanged";

export function useCompareRun(store: CompareRunStore, { editing, navigation }: CompareRunUses) {
  const { rules, busy, bothLoaded } = store;

  // ---- the automatic run's timer ---------------------------------------------------------------
  let autoTimer: ReturnType<typeof setTimeout> | null = null;

  function clearAutoTimer() {
    if (autoTimer !== null) clearTimeout(autoTimer);
    autoTimer = null;
  }

  /** `fire` runs 250 ms from now, unless another timer is set or a run starts first. */
  function setAutoTimer(fire: () => void) {
    clearAutoTimer();
    autoTimer = setTimeout(() => {
      autoTimer = null;
      fire();
    }, AUTO_COMPARE_DELAY_MS);
  }

  // ---- the run ---------------------------------------------------------------------------------
  /**
   * Runs the comparison. What is typed in a cell goes into the working copy first; `check` (the
   * source check) is asked after that and may stop the run.
   */
  async function startComparison(check?: () => Promise<boolean>): Promise<RunOutcome> {
    if (!bothLoaded.value || busy.value) return "skipped";
    clearAutoTimer();
    if (!(await editing.commitOpenEditors())) return "skipped";
    if (busy.value) return "skipped";
    if (check && !(await check())) return "skipped";
    if (!bothLoaded.value || busy.value) return "skipped";
    let outcome: RunOutcome = "done";
    // The job empties the toast: notices about the rules or edits before this run (check the header
    // rows, the template just loaded) no longer hold once it runs.
    await store.runJob(
      async () => {
        store.endEditing();
        store.showStatus("正在对比，请稍候…");
        const problem = rowRulesProblem(rules);
        if (problem) throw problem;
        const summary = await commands.runCompare(copyRules(rules));
        store.takeResult(summary);
        const done = runDoneText(summary);
        store.showStatus(done);
        await navigation.gotoDifference("first", true);
        // A cancel pressed while the screen went to the first difference came after the run had ended:
        // nothing was cancelled, and the status says so again.
        if (store.statusText.value === CANCELLING) store.showStatus(done);
      },
      {
        failed: (error) => {
          store.invalidateResult();
          if (textOf(error).includes("已被外部修改")) {
            outcome = "sourcesChanged";
            store.showStatus("检测到源文件变化，正在确认重新加载…");
          } else {
            outcome = "failed";
            // The status must not go on saying the run is under way.
            store.showStatus("对比未完成");
            store.showError(error);
          }
        },
      },
    );
    return outcome;
  }

  async function cancelComparison() {
    try {
      // The status follows the request at once, not its answer: the run can end first, and its own
      // closing status must not be overwritten.
      const sent = commands.cancel();
      if (busy.value) store.showStatus(CANCELLING);
      await sent;
    } catch (error) {
      store.showError(error);
    }
  }

  onScopeDispose(clearAutoTimer);

  return { setAutoTimer, clearAutoTimer, startComparison, cancelComparison };
}

export type CompareRun = ReturnType<typeof useCompareRun>;
