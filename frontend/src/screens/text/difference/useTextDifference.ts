// The difference on show and the display filters: the line changes the difference editor last
// reported, whether a newer one is awaited, and each side's hidden lines under "diff" and under
// "same" (where the plain editors show the sides). The missing-lines overlay, a waiting copy and the
// copy arrows follow each new difference.
import { nextTick } from "vue";
import { coversAll, hiddenRanges, sideEnd } from "../../../engines/text/textChanges";
import type { DisplayFilter } from "../../../shared/displayFilter/displayFilter";
import { SIDES, type Side } from "../../../shared/sides/sides";
import { whenMounted } from "../../../shared/useScreenEvents";
import { holdAlignment, monaco, setHiddenLines } from "../editorSetup";
import { useScopedTimers } from "../scopedTimers";
import type { TextStore } from "../textStore";
import { filterSteps } from "../textWorkbenchLogic";
import type { CopyArrows } from "../copying/useCopyArrows";
import type { MissingLines } from "../copying/useMissingLines";
import type { TextCopying } from "../copying/useTextCopying";
import type { TextEditors } from "../editors/useTextEditors";

interface DiffComputation {
  changes: monaco.editor.ILineChange[] | null;
  quitEarly: boolean;
}

// How long a difference waits at most for the frame that draws it: a window that is not shown draws
// no frames.
export const FRAME_WAIT_MS = 250;

export type TextDifferenceStore = Pick<
  TextStore,
  | "displayFilter"
  | "changes"
  | "awaitDifference"
  | "takeChanges"
  | "clearChanges"
  | "showFilterCover"
  | "setFilterSwitching"
  | "showFilter"
  | "refreshDetails"
  | "showStatus"
>;

export interface TextDifferenceParts {
  arrows: CopyArrows;
  gap: MissingLines;
  copying: TextCopying;
}

export function useTextDifference(store: TextDifferenceStore, editors: TextEditors, parts: TextDifferenceParts) {
  const { displayFilter, changes } = store;
  const { arrows, gap, copying } = parts;
  const { timeout, cancelTimeout, frame, cancelFrame, nextTask } = useScopedTimers();
  // Where the plain editors stood when they last gave up their models (they hold one only under "same").
  const plainViewStates: Record<Side, monaco.editor.ICodeEditorViewState | null> = { left: null, right: null };

  // Counts new differences, content changes and swaps: a difference taken a task later is dropped when
  // anything newer came meanwhile.
  let diffSerial = 0;

  /** The difference on show is going out of date or the filter changes: the overlay and a waiting copy go. */
  function dropOutdated(): void {
    gap.closeGap();
    copying.dropPendingCopy();
  }

  /** The texts changed or swapped: the difference on show is outdated until the library sends a new one. */
  function awaitNewDifference(): void {
    dropOutdated();
    diffSerial++;
    store.awaitDifference();
  }

  /**
   * The library applies a new difference to both editors in one task, and the page's next frame draws it,
   * which is long too. Under "all" nothing on screen waits for the screen's own reading of the difference:
   * it runs in a task of its own after that frame, so that the page gets a turn in between. Under the
   * other filters the hidden lines follow at once, so that no frame shows the new difference with the
   * old filter.
   */
  function onDiffUpdated(): void {
    if (!editors.diff()) return;
    const serial = ++diffSerial;
    if (displayFilter.value !== "all") {
      takeDifference();
      return;
    }
    let drawn = 0;
    const take = () => {
      cancelTimeout(fallback);
      cancelFrame(drawn);
      if (!editors.isGone() && serial === diffSerial) takeDifference();
    };
    const fallback = timeout(take, FRAME_WAIT_MS);
    drawn = frame(() => {
      cancelTimeout(fallback);
      timeout(take, 0);
    });
  }

  function takeDifference(): void {
    const diffEditor = editors.diff();
    if (!diffEditor) return;
    // One reading gives the line changes and whether the library's time limit cut the difference short.
    const result = (diffEditor as { getDiffComputationResult?(): DiffComputation | null }).getDiffComputationResult?.();
    const list = (result ? result.changes : diffEditor.getLineChanges()) ?? [];
    store.takeChanges(
      list.map((c) => ({
        originalStartLineNumber: c.originalStartLineNumber,
        originalEndLineNumber: c.originalEndLineNumber,
        modifiedStartLineNumber: c.modifiedStartLineNumber,
        modifiedEndLineNumber: c.modifiedEndLineNumber,
      })),
    );
    refreshDisplayFilter();
    // An overlay opened meanwhile takes the change now at its place; the details follow after it.
    gap.followDifference();
    store.refreshDetails();
    // The library stops a difference that runs past its time limit and shows what it has by then.
    if (result?.quitEarly) {
      store.showStatus("差异计算超过 5 秒已停止，显示的差异段可能多于实际差异。");
    }
    copying.copyPendingChange();
  }

  /** The sides were swapped: no difference is shown until the library compares them again. */
  function clearDifference(): void {
    awaitNewDifference();
    store.clearChanges();
  }

  function refreshDisplayFilter(): void {
    if (!editors.diff()) return;
    for (const side of SIDES) {
      if (displayFilter.value === "same") setHiddenLines(editors.diffSide(side), []);
      filterSide(side, displayFilter.value);
    }
  }

  /** Hides the lines of one side that a filter leaves out, in the editor that shows the side under it. */
  function filterSide(side: Side, filter: DisplayFilter): void {
    const editor = filter === "same" ? editors.plain[side]! : editors.diffSide(side);
    const lineCount = editor.getModel()?.getLineCount() ?? 1;
    const ranges = hiddenRanges(changes.value, side, lineCount, filter);
    setHiddenLines(editor, ranges);
    const allHidden = coversAll(ranges, lineCount);
    const gapOnly = allHidden && filter === "diff" && changes.value.some((c) => sideEnd(c, side) === 0);
    store.showFilterCover(side, gapOnly, allHidden && !gapOnly);
    arrows.refreshArrows(side, true);
  }

  /** The plain editors hold the models only under "same": each editor showing a model costs on every new text. */
  function attachPlainEditor(side: Side, attach: boolean): void {
    const editor = editors.plain[side]!;
    const model = attach ? editors.slots[side] : null;
    if (editor.getModel() === model) return;
    if (!attach) plainViewStates[side] = editor.saveViewState();
    editor.setModel(model);
    if (attach && plainViewStates[side]) editor.restoreViewState(plainViewStates[side]);
  }

  // Counts filter changes: a change still under way stops when a newer one starts.
  let filterTicket = 0;

  /**
   * Switches the display filter. On large texts each step (a plain editor taking its model, one
   * side's hidden lines) takes a while, so each runs in a task of its own and the page stays
   * responsive; the new filter is shown once all are done.
   */
  async function setDisplayFilter(filter: DisplayFilter): Promise<void> {
    dropOutdated();
    const ticket = ++filterTicket;
    const list = changes.value;
    store.setFilterSwitching(true);
    // Each side's hidden lines would have the difference editor align both sides again; it does so
    // once, after the last of them.
    const editor = editors.diff();
    let holding = editor !== null;
    if (editor) holdAlignment(editor, true);
    const release = () => {
      if (!editor || !holding || ticket !== filterTicket) return;
      holding = false;
      holdAlignment(editor, false);
    };
    try {
      for (const [i, step] of filterSteps(filter).entries()) {
        if (i > 0) await nextTask();
        if (editors.isGone() || !editors.diff() || ticket !== filterTicket) return;
        if (step.kind === "attach" || step.kind === "detach") attachPlainEditor(step.side, step.kind === "attach");
        else if (step.kind === "unhide") setHiddenLines(editors.diffSide(step.side), []);
        else if (step.kind === "filter") filterSide(step.side, filter);
        else {
          release();
          store.showFilter(filter);
          // A difference that came meanwhile was filtered for the filter then shown.
          if (changes.value !== list) refreshDisplayFilter();
        }
      }
    } finally {
      release();
      if (ticket === filterTicket) store.setFilterSwitching(false);
    }
    void nextTick(() => {
      if (editors.isGone() || !editors.diff()) return;
      for (const side of SIDES) {
        const sideEditor = editors.sideEditor(side);
        sideEditor.layout();
        sideEditor.setScrollTop(0);
      }
    });
  }

  whenMounted(() => editors.track(editors.diff()!.onDidUpdateDiff(onDiffUpdated)));

  return { awaitNewDifference, clearDifference, setDisplayFilter };
}

export type TextDifference = ReturnType<typeof useTextDifference>;
