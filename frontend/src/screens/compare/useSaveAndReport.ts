// Save-as of a side's working copy and the export of the comparison report, each after the checks
// that keep what is written true to what the screen shows.
import { commands, errorText as textOf, saveDialogNear, shownPath } from "../../bridge";
import type { Side } from "../../bridge";
import { askConfirm } from "../../shared/askConfirm";
import { saveDataQuestion } from "./questions";
import { saveNameFor } from "./compareLogic";
import type { CompareState } from "./useCompareState";
import type { CheckOutcome } from "./useOutsideChanges";

export interface SaveAndReportHooks {
  /** Commits the panes' open cell editors; false when an edit was refused. */
  commitOpenEditors: (sides?: Side[]) => Promise<boolean>;
  /** The source check, with its outcome. */
  sourceCheck: (forced: boolean) => Promise<CheckOutcome>;
  /** The source check under way, if any. */
  runningCheck: () => Promise<CheckOutcome> | null;
  checkChangedSources: (forced?: boolean) => Promise<boolean>;
}

export function useSaveAndReport(state: CompareState, hooks: SaveAndReportHooks) {
  const { sideMeta, busy, statusText, errorText, noticeText, hasResult, filter, appliedSearch, metaHeader, setMeta, showError } = state;
  const { commitOpenEditors, sourceCheck, checkChangedSources } = hooks;

  async function saveSideData(side: Side) {
    if (!sideMeta[side] || busy.value) return;
    // What is typed in the side's open cell goes into the saved copy.
    if (!(await commitOpenEditors([side])) || busy.value) return;
    const meta = sideMeta[side];
    if (!meta) return;
    let path: string | null;
    try {
      const question = saveDataQuestion();
      const agreed = await askConfirm(question.message, question.options);
      if (!agreed) return;
      path = await saveDialogNear(meta.path, saveNameFor(meta.name), [{ name: "Excel", extensions: ["xlsx"] }]);
    } catch (error) {
      showError(error);
      return;
    }
    if (!path) return;
    busy.value = true;
    state.clearMessages();
    statusText.value = "正在另存数据…";
    try {
      await commands.saveData({ side, path });
      setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
      noticeText.value = `数据已保存：${shownPath(path)}`;
      statusText.value = "数据已另存";
    } catch (error) {
      statusText.value = "数据未另存";
      showError(error);
    } finally {
      busy.value = false;
    }
  }

  async function exportCompareReport() {
    if (!hasResult.value || busy.value) return;
    // A check already under way (focus, timer) is waited for, then this export asks for itself.
    const running = hooks.runningCheck();
    if (running) await running;
    const outcome = await sourceCheck(false);
    if (outcome !== "ok") {
      if (outcome === "declined") noticeText.value = "源文件已在磁盘上变化，报告未导出；请重新加载文件并对比后再导出。";
      return;
    }
    if (!hasResult.value) {
      if (!errorText.value) noticeText.value = "对比结果已变化，报告未导出；请在对比完成后再导出。";
      return;
    }
    let path: string | null;
    try {
      path = await saveDialogNear(sideMeta.left?.path, "衡镜_对比报告.xlsx", [{ name: "Excel报告", extensions: ["xlsx"] }]);
    } catch (error) {
      showError(error);
      return;
    }
    if (!path) return;
    busy.value = true;
    state.clearMessages();
    statusText.value = "正在生成报告…";
    try {
      await commands.exportReport({ path, filter: filter.value, search: appliedSearch.value });
      noticeText.value = `报告已导出：${shownPath(path)}`;
      statusText.value = "报告已导出";
    } catch (error) {
      const text = textOf(error);
      if (text.includes("已被外部修改")) {
        statusText.value = "报告未导出：源文件已被外部修改";
        busy.value = false;
        setTimeout(() => void checkChangedSources(), 0);
      } else {
        statusText.value = "报告未导出";
        showError(error);
      }
    } finally {
      busy.value = false;
    }
  }

  return { saveSideData, exportCompareReport };
}
