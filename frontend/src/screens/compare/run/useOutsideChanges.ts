// Source files changed on disk: the check (on focus, every 4 seconds, before a run and before a
// report), the question whether to reload them, and the reload with a new run.
import { onScopeDispose, readonly, ref } from "vue";
import { commands, currentWindow, errorText as textOf } from "../../../bridge";
import { askConfirm } from "../../../shared/askConfirm";
import { useHostSubscription, useWindowListener, whenMounted } from "../../../shared/useScreenEvents";
import { SOURCE_POLL_MS, changeSetKey, sideName } from "../compareLogic";
import type { CompareStore } from "../compareStore";
import { changedSourcesQuestion } from "../questions";
import type { CompareSides } from "../sides/useCompareSides";
import type { CompareExit } from "../window/useCompareExit";
import type { CompareRun, RunOutcome } from "./useCompareRun";

export type CheckOutcome = "ok" | "skipped" | "declined" | "failed";

export type OutsideChangesStore = Pick<
  CompareStore,
  "desktop" | "sideMeta" | "busy" | "bothLoaded" | "grid" | "runJob" | "showError" | "showStatus" | "invalidateResult"
>;

export interface OutsideChangesUses {
  sides: Pick<CompareSides, "refreshSides">;
  run: Pick<CompareRun, "startComparison">;
  exit: Pick<CompareExit, "closing">;
}

export function useOutsideChanges(store: OutsideChangesStore, { sides, run, exit }: OutsideChangesUses) {
  const { desktop, sideMeta, busy, bothLoaded, grid } = store;

  /** A source check is running; a second one does not start, and the automatic run waits for it. */
  const checkingSources = ref(false);
  let refusedChangeSet = "";
  let runningCheck: Promise<CheckOutcome> | null = null;
  let active = false;
  let pollTimer: ReturnType<typeof setTimeout> | null = null;

  /** The source check: true when the caller may go on with the files as they are loaded. */
  async function checkChangedSources(forced = false): Promise<boolean> {
    return (await sourceCheck(forced)) === "ok";
  }

  /**
   * The source check with its outcome. In its normal form a reload the user agrees to is followed by
   * a run; the forced form (before a run) leaves the run to its caller.
   */
  function sourceCheck(forced: boolean): Promise<CheckOutcome> {
    if (!desktop || checkingSources.value || exit.closing() || busy.value) return Promise.resolve("skipped");
    runningCheck = runSourceCheck(forced).finally(() => {
      runningCheck = null;
    });
    return runningCheck;
  }

  async function runSourceCheck(forced: boolean): Promise<CheckOutcome> {
    checkingSources.value = true;
    // Every check hashes both workbooks whole; the timer counts its 4 seconds from the last check, so
    // a check that a run or a focus has just made is not repeated at once.
    schedulePoll();
    const failed = (error: unknown) => store.showError(`源文件检查或重新加载失败：${textOf(error)}`);
    try {
      // A side the back end still holds from an earlier visit of the screen is not shown here: its file
      // is neither asked about nor reloaded into view.
      const changes = (await commands.changedSources()).filter((c) => sideMeta[c.side]);
      if (changes.length === 0) {
        refusedChangeSet = "";
        return "ok";
      }
      const key = changeSetKey(changes, { left: sideMeta.left?.path ?? null, right: sideMeta.right?.path ?? null });
      if (!forced && key === refusedChangeSet) return "declined";
      // Text typed in an open cell editor is an unsaved edit too: a reload would drop it.
      const question = changedSourcesQuestion(
        changes.map((c) => sideName(c.side)),
        changes.some((c) => sideMeta[c.side]?.dirty || grid(c.side)?.hasEditor()),
      );
      if (!(await askConfirm(question.message, question.options))) {
        refusedChangeSet = key;
        store.showStatus("源文件已变化，保留当前数据；可点击重新加载文件");
        return "declined";
      }
      const changed = changes.map((c) => c.side);
      // The reload holds the screen busy; the question's answer may come while another job runs.
      const reloaded = await store.runJob(
        async () => {
          await commands.reloadSources(changed);
          await sides.refreshSides(changed, false);
          store.invalidateResult();
          return true;
        },
        { overlap: true, keepMessages: true, failed },
      );
      if (!reloaded) return "failed";
      refusedChangeSet = "";
      if (!forced && bothLoaded.value) afterRun(await run.startComparison());
      return "ok";
    } catch (error) {
      failed(error);
      return "failed";
    } finally {
      checkingSources.value = false;
      schedulePoll();
    }
  }

  /**
   * What follows a run that started: the poll counts from now, since the run has just hashed both
   * files; a run refused over a changed source asks about it once the run's work has ended.
   */
  function afterRun(outcome: RunOutcome) {
    if (outcome === "skipped") return;
    schedulePoll();
    if (outcome === "sourcesChanged") setTimeout(() => void checkChangedSources(), 0);
  }

  function onWindowFocus() {
    void checkChangedSources();
  }

  // The outside-change timer: one check every 4 seconds while a side is loaded, counted from the end
  // of the last check (whoever ran it).
  function schedulePoll() {
    if (pollTimer !== null) clearTimeout(pollTimer);
    pollTimer = null;
    if (!active) return;
    pollTimer = setTimeout(() => {
      pollTimer = null;
      if (sideMeta.left || sideMeta.right) void checkChangedSources();
      if (pollTimer === null) schedulePoll();
    }, SOURCE_POLL_MS);
  }

  useWindowListener("focus", onWindowFocus);
  whenMounted(() => {
    active = true;
    schedulePoll();
  });
  if (desktop) useHostSubscription(() => currentWindow().watchWindowFocus((focused) => focused && onWindowFocus()));
  onScopeDispose(() => {
    active = false;
    if (pollTimer !== null) clearTimeout(pollTimer);
    pollTimer = null;
  });

  return {
    checkingSources: readonly(checkingSources),
    checkChangedSources,
    sourceCheck,
    /** The check under way, if any. */
    runningCheck: () => runningCheck,
    afterRun,
    schedulePoll,
  };
}

export type OutsideChanges = ReturnType<typeof useOutsideChanges>;
