// The two sides and their files: opening a workbook (dialog, typed path, another sheet), the example
// files, swapping the sides, reloading them from disk and reading their headers again. Each action
// answers what it did; what runs after it (the automatic comparison) is the flow's.
import { commands, openFileDialog } from "../../../bridge";
import type { Side } from "../../../bridge";
import { askConfirm } from "../../../shared/askConfirm";
import { SIDES } from "../../../shared/sides/sides";
import { sideName } from "../compareLogic";
import type { CompareStore } from "../compareStore";
import type { WorkingCopy } from "../editing/useWorkingCopy";
import { discardEditsQuestion, reloadQuestion } from "../questions";

export type CompareSidesStore = Pick<
  CompareStore,
  | "desktop"
  | "sideMeta"
  | "fileSides"
  | "busy"
  | "statusText"
  | "bothLoaded"
  | "grid"
  | "metaHeader"
  | "runJob"
  | "showError"
  | "showNotice"
  | "showStatus"
  | "setMeta"
  | "setEditing"
  | "endEditing"
  | "setSelection"
  | "mapFields"
  | "swapSides"
  | "invalidateResult"
>;

export interface CompareSidesUses {
  editing: Pick<WorkingCopy, "commitOpenEditors">;
}

/** What an open did: nothing (refused before reading, or cancelled), a failed read, or a loaded side. */
export type OpenOutcome = "none" | "failed" | "loaded";

export function useCompareSides(store: CompareSidesStore, { editing }: CompareSidesUses) {
  const { desktop, sideMeta, fileSides, busy, bothLoaded, grid, metaHeader } = store;
  const { commitOpenEditors } = editing;

  async function confirmDiscardEdits(side: Side): Promise<boolean> {
    if (!sideMeta[side]?.dirty) return true;
    const question = discardEditsQuestion(sideName(side));
    return askConfirm(question.message, question.options);
  }

  /** The edits in the open cell editors are committed and every dirty side of `sides` may drop its edits. */
  async function mayReplace(sides: readonly Side[]): Promise<boolean> {
    if (!(await commitOpenEditors())) return false;
    for (const side of sides) if (!(await confirmDiscardEdits(side))) return false;
    return true;
  }

  /** Reads a workbook (the file dialog when no path is given) into a side. */
  async function openBook(side: Side, path?: string, sheet?: string | null): Promise<OpenOutcome> {
    if (!desktop) {
      store.showError("浏览器仅展示界面，请使用桌面程序读取本地 Excel。");
      return "none";
    }
    if (busy.value) return "none";
    let chosen: string | null = path ?? "";
    try {
      if (!(await mayReplace([side]))) return "none";
      if (chosen === "") {
        chosen = await openFileDialog({ multiple: false, filters: [{ name: "Excel 工作簿", extensions: ["xlsx"] }] });
        if (!chosen) return "none";
      }
    } catch (error) {
      store.showError(error);
      return "none";
    }
    const file = chosen;
    const before = store.statusText.value;
    let started = false;
    let loaded = false;
    const done = await store.runJob(
      async () => {
        started = true;
        store.showStatus("正在读取工作簿…");
        store.setMeta(side, await commands.loadBook({ side, path: file, sheet: sheet ?? null }));
        loaded = true;
        // The box shows the file as it was opened (the answer's path), not the text as typed.
        fileSides[side].showLoaded();
        if (metaHeader(side) !== 1) store.setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
        store.setSelection(side, null);
        store.invalidateResult();
        store.mapFields();
        store.endEditing();
        store.showStatus(bothLoaded.value ? "文件已就绪，正在自动对比…" : "请选择另一侧文件");
        grid(side)?.jump(0);
        return true;
      },
      {
        failed: (error) => {
          // A refused file leaves the side as it was, so the status goes back to what it said before
          // rather than going on saying the workbook is being read.
          if (!loaded) store.showStatus(before);
          store.showError(error);
        },
      },
    );
    return done ? "loaded" : started ? "failed" : "none";
  }

  async function loadExcelDemo(): Promise<boolean> {
    if (!desktop) {
      store.showNotice("请启动桌面版使用示例文件。");
      return false;
    }
    if (busy.value) return false;
    try {
      if (!(await mayReplace(SIDES))) return false;
    } catch (error) {
      store.showError(error);
      return false;
    }
    const loaded = await store.runJob(async () => {
      const books = await commands.loadDemo();
      store.setMeta("left", books.left);
      store.setMeta("right", books.right);
      for (const side of SIDES) fileSides[side].showLoaded();
      store.endEditing();
      store.invalidateResult();
      store.mapFields();
      store.showStatus("已载入示例，正在自动对比…");
      return true;
    });
    return loaded === true;
  }

  // ---- swap and reload -------------------------------------------------------------------------
  async function swapSides(): Promise<boolean> {
    if (busy.value) return false;
    if (!(await commitOpenEditors()) || busy.value) return false;
    const swapped = await store.runJob(async () => {
      await commands.swap();
      store.swapSides();
      store.invalidateResult();
      return true;
    });
    return swapped === true;
  }

  /** Reads the sides' metadata again after their files were reloaded. */
  async function refreshSides(sides: readonly Side[], takePath: boolean) {
    for (const side of sides) {
      store.setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
      if (takePath) fileSides[side].showLoaded();
      store.setEditing(side, false);
      store.setSelection(side, null);
      grid(side)?.clearSelection();
    }
  }

  /** Reads every loaded side from disk again; answers whether they were reloaded. */
  async function reloadFiles(): Promise<boolean> {
    if (busy.value) return false;
    const sides = SIDES.filter((side) => sideMeta[side]);
    if (sides.length === 0) return false;
    if (!(await commitOpenEditors()) || busy.value) return false;
    try {
      const question = reloadQuestion();
      if (sides.some((side) => sideMeta[side]!.dirty) && !(await askConfirm(question.message, question.options))) {
        return false;
      }
    } catch (error) {
      store.showError(error);
      return false;
    }
    const reloaded = await store.runJob(async () => {
      await commands.reloadSources(sides);
      await refreshSides(sides, true);
      store.invalidateResult();
      return true;
    });
    return reloaded === true;
  }

  /** A header row of the rules changed: the side's headers are read at it and the fields mapped again. */
  async function refreshMeta(side: Side) {
    try {
      store.setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
      store.mapFields();
      store.invalidateResult();
    } catch (error) {
      store.showError(error);
    }
  }

  return { confirmDiscardEdits, openBook, loadExcelDemo, swapSides, refreshSides, reloadFiles, refreshMeta };
}

export type CompareSides = ReturnType<typeof useCompareSides>;
