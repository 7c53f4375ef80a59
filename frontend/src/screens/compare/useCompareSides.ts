// The two sides and their files: opening a workbook (dialog, typed path, drop, another sheet), the
// example files, swapping the sides, reloading them from disk and reading their headers again.
import { commands, errorText as textOf, openFileDialog } from "../../bridge";
import type { Side } from "../../bridge";
import { askConfirm } from "../../shared/askConfirm";
import { discardEditsQuestion, reloadQuestion } from "./questions";
import { autoMapFields, otherSide, sideName } from "./compareLogic";
import { SIDES, type CompareState } from "./useCompareState";
import { useFileDrops } from "../../shared/fileDrops/fileDrops";

export interface CompareSideHooks {
  /** Commits the panes' open cell editors; false when an edit was refused. */
  commitOpenEditors: (sides?: Side[]) => Promise<boolean>;
  scheduleAutoCompare: () => void;
  /** Restarts the outside-change timer: a file was just read and fingerprinted. */
  schedulePoll: () => void;
  /** Runs the comparison without a source check. */
  startComparison: (force: boolean) => Promise<void>;
}

export function useCompareSides(state: CompareState, hooks: CompareSideHooks) {
  const { desktop, sideMeta, sidePath, fileSides, sideEditing, rules, busy, statusText, errorText, noticeText, activeSide } = state;
  const { selections, widthsTick, bothLoaded, grid, metaHeader, setMeta, showError, clearMessages, runJob, invalidateResult } = state;
  const { commitOpenEditors, scheduleAutoCompare, schedulePoll, startComparison } = hooks;

  function mapFields() {
    const left = sideMeta.left;
    const right = sideMeta.right;
    if (!left || !right) return;
    rules.mappings = autoMapFields(left, right);
    rules.columnLeft = left.columns[0]?.id ?? 0;
    rules.columnRight = right.columns[0]?.id ?? 0;
  }

  async function confirmDiscardEdits(side: Side): Promise<boolean> {
    if (!sideMeta[side]?.dirty) return true;
    const question = discardEditsQuestion(sideName(side));
    return askConfirm(question.message, question.options);
  }

  async function openBook(side: Side, path?: string, sheet?: string | null) {
    if (!desktop) {
      errorText.value = "浏览器仅展示界面，请使用桌面程序读取本地 Excel。";
      return;
    }
    if (busy.value) return;
    let chosen: string | null = path ?? "";
    try {
      if (!(await commitOpenEditors())) return;
      if (!(await confirmDiscardEdits(side))) return;
      if (chosen === "") {
        chosen = await openFileDialog({ multiple: false, filters: [{ name: "Excel 工作簿", extensions: ["xlsx"] }] });
        if (!chosen) return;
      }
    } catch (error) {
      showError(error);
      return;
    }
    busy.value = true;
    clearMessages();
    const before = statusText.value;
    statusText.value = "正在读取工作簿…";
    let loaded = false;
    try {
      setMeta(side, await commands.loadBook({ side, path: chosen, sheet: sheet ?? null }));
      loaded = true;
      // The box shows the file as it was opened (the answer's path), not the text as typed.
      fileSides[side].showLoaded();
      if (metaHeader(side) !== 1) setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
      sideEditing[side] = false;
      selections[side] = null;
      invalidateResult();
      mapFields();
      sideEditing.left = false;
      sideEditing.right = false;
      statusText.value = bothLoaded.value ? "文件已就绪，正在自动对比…" : "请选择另一侧文件";
      grid(side)?.jump(0);
      scheduleAutoCompare();
    } catch (error) {
      // A refused file leaves the side as it was, so the status goes back to what it said before
      // rather than going on saying the workbook is being read.
      if (!loaded) statusText.value = before;
      showError(error);
    } finally {
      busy.value = false;
      // The file was just read and fingerprinted.
      schedulePoll();
    }
  }

  function openTypedPath(side: Side, typed: string) {
    if (typed !== "") void openBook(side, typed);
  }

  // The first file dropped opens on the active side, a second one on the other side.
  async function openDropped([first, second]: string[]) {
    const side = activeSide.value;
    await openBook(side, first);
    if (second !== undefined) await openBook(otherSide(side), second);
  }

  if (desktop) useFileDrops((paths) => void openDropped(paths), { refuse: () => busy.value });

  async function loadExcelDemo() {
    if (!desktop) {
      noticeText.value = "请启动桌面版使用示例文件。";
      return;
    }
    if (busy.value) return;
    try {
      if (!(await commitOpenEditors())) return;
      if (!(await confirmDiscardEdits("left")) || !(await confirmDiscardEdits("right"))) return;
    } catch (error) {
      showError(error);
      return;
    }
    busy.value = true;
    clearMessages();
    try {
      const books = await commands.loadDemo();
      setMeta("left", books.left);
      setMeta("right", books.right);
      for (const side of SIDES) fileSides[side].showLoaded();
      sideEditing.left = false;
      sideEditing.right = false;
      invalidateResult();
      mapFields();
      statusText.value = "已载入示例，正在自动对比…";
      scheduleAutoCompare();
    } catch (error) {
      showError(error);
    } finally {
      busy.value = false;
    }
  }

  // ---- swap and reload -------------------------------------------------------------------------
  async function swapSides() {
    if (busy.value) return;
    if (!(await commitOpenEditors()) || busy.value) return;
    const swapped = await runJob(async () => {
      await commands.swap();
      const meta = { left: sideMeta.left, right: sideMeta.right };
      sideMeta.left = meta.right;
      sideMeta.right = meta.left;
      [sidePath.left, sidePath.right] = [sidePath.right, sidePath.left];
      [sideEditing.left, sideEditing.right] = [sideEditing.right, sideEditing.left];
      [rules.headerLeft, rules.headerRight] = [rules.headerRight, rules.headerLeft];
      [rules.startLeft, rules.startRight] = [rules.startRight, rules.startLeft];
      [rules.endLeft, rules.endRight] = [rules.endRight, rules.endLeft];
      [rules.columnLeft, rules.columnRight] = [rules.columnRight, rules.columnLeft];
      for (const m of rules.mappings) [m.left, m.right] = [m.right, m.left];
      widthsTick.value++;
      invalidateResult();
      return true;
    });
    if (swapped) scheduleAutoCompare();
  }

  async function refreshSides(sides: Side[], takePath: boolean) {
    for (const side of sides) {
      setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
      if (takePath) fileSides[side].showLoaded();
      sideEditing[side] = false;
      selections[side] = null;
      grid(side)?.clearSelection();
    }
  }

  async function reloadFiles() {
    if (busy.value) return;
    const sides = SIDES.filter((side) => sideMeta[side]);
    if (sides.length === 0) return;
    if (!(await commitOpenEditors()) || busy.value) return;
    try {
      const question = reloadQuestion();
      if (sides.some((side) => sideMeta[side]!.dirty) && !(await askConfirm(question.message, question.options))) {
        return;
      }
    } catch (error) {
      showError(error);
      return;
    }
    busy.value = true;
    clearMessages();
    try {
      await commands.reloadSources(sides);
      await refreshSides(sides, true);
      invalidateResult();
      busy.value = false;
      if (bothLoaded.value) await startComparison(true);
    } catch (error) {
      showError(error);
    } finally {
      busy.value = false;
    }
  }

  async function refreshMeta(side: Side) {
    try {
      setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
      mapFields();
      invalidateResult();
    } catch (error) {
      errorText.value = textOf(error);
    }
  }

  return { confirmDiscardEdits, openBook, openTypedPath, loadExcelDemo, swapSides, refreshSides, reloadFiles, refreshMeta };
}
