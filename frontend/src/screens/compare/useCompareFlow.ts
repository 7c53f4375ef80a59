// The sequences of the comparison screen that cross its concerns: what starts a run and when. A run
// checks the sources first (unless forced), compares and goes to the first difference; a change of the
// sides, the rules or the edit switches invalidates the result and sets the automatic run 250 ms
// later, which waits while the rules panel is open or a side is being edited; a reload runs at once.
import { watch } from "vue";
import type { Side } from "../../bridge";
import { useFileDrops } from "../../shared/fileDrops/fileDrops";
import { otherSide } from "../../shared/sides/sides";
import type { CompareStore } from "./compareStore";
import type { WorkingCopy } from "./editing/useWorkingCopy";
import type { CompareRun } from "./run/useCompareRun";
import type { OutsideChanges } from "./run/useOutsideChanges";
import type { CompareSides } from "./sides/useCompareSides";

export type CompareFlowStore = Pick<
  CompareStore,
  "desktop" | "busy" | "rulesOpen" | "hasResult" | "bothLoaded" | "anyEditing" | "activeSide" | "invalidateResult"
>;

export interface CompareFlowUses {
  editing: Pick<WorkingCopy, "toggleEditMode">;
  sides: Pick<CompareSides, "openBook" | "loadExcelDemo" | "swapSides" | "reloadFiles">;
  run: Pick<CompareRun, "setAutoTimer" | "clearAutoTimer" | "startComparison">;
  outside: Pick<OutsideChanges, "checkingSources" | "checkChangedSources" | "afterRun" | "schedulePoll">;
}

export function useCompareFlow(store: CompareFlowStore, { editing, sides, run, outside }: CompareFlowUses) {
  const { desktop, busy, rulesOpen, hasResult, bothLoaded, anyEditing } = store;

  // ---- the run and the automatic run -----------------------------------------------------------
  /** Checks the sources (unless forced), compares and goes to the first difference. */
  async function startComparison(force = false) {
    const check = force ? undefined : () => outside.checkChangedSources(true);
    outside.afterRun(await run.startComparison(check));
  }

  /**
   * The automatic run, 250 ms from now: only in the desktop host with both sides loaded, never while
   * the rules panel is open or a side is being edited (a later change sets it again). While a job or a
   * source check runs when it is due, it waits another 250 ms.
   */
  function scheduleAutoCompare() {
    run.clearAutoTimer();
    if (!desktop || !bothLoaded.value || rulesOpen.value || anyEditing.value) return;
    run.setAutoTimer(() => {
      if (busy.value || outside.checkingSources.value) scheduleAutoCompare();
      else void startComparison();
    });
  }

  /** A rule or the mode changed: the result no longer holds, and the run follows. */
  function rulesChanged() {
    store.invalidateResult();
    scheduleAutoCompare();
  }

  // Closing the rules panel with no current result lets the run held back meanwhile go.
  watch(rulesOpen, (open) => {
    if (!open && !hasResult.value) scheduleAutoCompare();
  });

  // ---- the sides -------------------------------------------------------------------------------
  async function openBook(side: Side, path?: string, sheet?: string | null) {
    const outcome = await sides.openBook(side, path, sheet);
    // The file was just read and fingerprinted.
    if (outcome !== "none") outside.schedulePoll();
    if (outcome === "loaded") scheduleAutoCompare();
  }

  function openTypedPath(side: Side, typed: string) {
    if (typed !== "") void openBook(side, typed);
  }

  // The first file dropped opens on the active side, a second one on the other side.
  async function openDropped([first, second]: string[]) {
    const side = store.activeSide.value;
    await openBook(side, first);
    if (second !== undefined) await openBook(otherSide(side), second);
  }

  if (desktop) useFileDrops((paths) => void openDropped(paths), { refuse: () => busy.value });

  async function loadExcelDemo() {
    if (await sides.loadExcelDemo()) scheduleAutoCompare();
  }

  async function swapSides() {
    if (await sides.swapSides()) scheduleAutoCompare();
  }

  /** The files read again from disk are compared at once, without another source check. */
  async function reloadFiles() {
    if ((await sides.reloadFiles()) && bothLoaded.value) await startComparison(true);
  }

  // ---- editing ---------------------------------------------------------------------------------
  /** An edit switch flipped while no result is current: the run follows once no side is edited. */
  async function toggleEditMode(side: Side) {
    if ((await editing.toggleEditMode(side)) && !hasResult.value) scheduleAutoCompare();
  }

  return {
    startComparison,
    scheduleAutoCompare,
    rulesChanged,
    modeChanged: rulesChanged,
    openBook,
    openTypedPath,
    openDropped,
    loadExcelDemo,
    swapSides,
    reloadFiles,
    toggleEditMode,
  };
}

export type CompareFlow = ReturnType<typeof useCompareFlow>;
