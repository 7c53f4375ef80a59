// Source files changed on disk: the check (on focus, every 4 seconds, before a run and before a
// report), the question whether to reload them, and the reload with a new run.
import { onScopeDispose } from "vue";
import { commands, currentWindow, errorText as textOf } from "../../bridge";
import type { Side } from "../../bridge";
import { askConfirm } from "../../shared/askConfirm";
import { changedSourcesQuestion } from "./questions";
import { SOURCE_POLL_MS, changeSetKey, sideName } from "./compareLogic";
import type { CompareState } from "./useCompareState";
import { useHostSubscription, useWindowListener, whenMounted } from "../../shared/useScreenEvents";

export type CheckOutcome = "ok" | "skipped" | "declined" | "failed";

export interface OutsideChangeHooks {
  /** Runs the comparison without another source check. */
  startComparison: (force: boolean) => Promise<void>;
  /** Reads the reloaded sides' metadata again. */
  refreshSides: (sides: Side[], takePath: boolean) => Promise<void>;
  /** The window is being closed: no check is started. */
  closing: () => boolean;
}

export function useOutsideChanges(state: CompareState, hooks: OutsideChangeHooks) {
  const { desktop, sideMeta, busy, statusText, errorText, checkingSources, bothLoaded, grid, invalidateResult } = state;
  const { startComparison, refreshSides } = hooks;

  let refusedChangeSet = "";
  let runningCheck: Promise<CheckOutcome> | null = null;
  let active = false;
  let pollTimer: ReturnType<typeof setTimeout> | null = null;

  /** The source check: true when the caller may go on with the files as they are loaded. */
  async function checkChangedSources(forced = false): Promise<boolean> {
    return (await sourceCheck(forced)) === "ok";
  }

  function sourceCheck(forced: boolean): Promise<CheckOutcome> {
    if (!desktop || checkingSources.value || hooks.closing() || busy.value) return Promise.resolve("skipped");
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
    let setBusy = false;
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
        statusText.value = "源文件已变化，保留当前数据；可点击重新加载文件";
        return "declined";
      }
      busy.value = true;
      setBusy = true;
      const sides = changes.map((c) => c.side);
      await commands.reloadSources(sides);
      await refreshSides(sides, false);
      invalidateResult();
      refusedChangeSet = "";
      busy.value = false;
      setBusy = false;
      if (!forced && bothLoaded.value) await startComparison(true);
      return "ok";
    } catch (error) {
      errorText.value = `源文件检查或重新加载失败：${textOf(error)}`;
      return "failed";
    } finally {
      checkingSources.value = false;
      if (setBusy) busy.value = false;
      schedulePoll();
    }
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
    checkChangedSources,
    sourceCheck,
    /** The check under way, if any. */
    runningCheck: () => runningCheck,
    schedulePoll,
  };
}
