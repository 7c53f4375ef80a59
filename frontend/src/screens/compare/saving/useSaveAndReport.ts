// Save-as of a side's working copy and the export of the comparison report, each after the checks
// that keep what is written true to what the screen shows.
import { commands, errorText as textOf, saveDialogNear, shownPath } from "../../../bridge";
import type { Side } from "../../../bridge";
import { askConfirm } from "../../../shared/askConfirm";
import { saveNameFor } from "../compareLogic";
import type { CompareStore } from "../compareStore";
import type { WorkingCopy } from "../editing/useWorkingCopy";
import { saveDataQuestion } from "../questions";
import type { OutsideChanges } from "../run/useOutsideChanges";

export type SaveAndReportStore = Pick<
  CompareStore,
  | "sideMeta"
  | "busy"
  | "errorText"
  | "hasResult"
  | "filter"
  | "appliedSearch"
  | "metaHeader"
  | "runJob"
  | "showError"
  | "showNotice"
  | "showStatus"
  | "setMeta"
>;

export interface SaveAndReportUses {
  editing: Pick<WorkingCopy, "commitOpenEditors">;
  outside: Pick<OutsideChanges, "sourceCheck" | "runningCheck" | "checkChangedSources">;
}

export function useSaveAndReport(store: SaveAndReportStore, { editing, outside }: SaveAndReportUses) {
  const { sideMeta, busy, hasResult, filter, appliedSearch, metaHeader } = store;

  async function saveSideData(side: Side) {
    if (!sideMeta[side] || busy.value) return;
    // What is typed in the side's open cell goes into the saved copy.
    if (!(await editing.commitOpenEditors([side])) || busy.value) return;
    const meta = sideMeta[side];
    if (!meta) return;
    let path: string | null;
    try {
      const question = saveDataQuestion();
      const agreed = await askConfirm(question.message, question.options);
      if (!agreed) return;
      path = await saveDialogNear(meta.path, saveNameFor(meta.name), [{ name: "Excel", extensions: ["xlsx"] }]);
    } catch (error) {
      store.showError(error);
      return;
    }
    if (!path) return;
    const target = path;
    await store.runJob(
      async () => {
        store.showStatus("正在另存数据…");
        await commands.saveData({ side, path: target });
        store.setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
        store.showNotice(`数据已保存：${shownPath(target)}`);
        store.showStatus("数据已另存");
      },
      {
        failed: (error) => {
          store.showStatus("数据未另存");
          store.showError(error);
        },
      },
    );
  }

  async function exportCompareReport() {
    if (!hasResult.value || busy.value) return;
    // A check already under way (focus, timer) is waited for, then this export asks for itself.
    const running = outside.runningCheck();
    if (running) await running;
    const outcome = await outside.sourceCheck(false);
    if (outcome !== "ok") {
      if (outcome === "declined") store.showNotice("源文件已在磁盘上变化，报告未导出；请重新加载文件并对比后再导出。");
      return;
    }
    if (!hasResult.value) {
      if (!store.errorText.value) store.showNotice("对比结果已变化，报告未导出；请在对比完成后再导出。");
      return;
    }
    let path: string | null;
    try {
      path = await saveDialogNear(sideMeta.left?.path, "衡镜_对比报告.xlsx", [
        { name: "Excel报告", extensions: ["xlsx"] },
      ]);
    } catch (error) {
      store.showError(error);
      return;
    }
    if (!path) return;
    const target = path;
    let changedOnDisk = false;
    await store.runJob(
      async () => {
        store.showStatus("正在生成报告…");
        await commands.exportReport({ path: target, filter: filter.value, search: appliedSearch.value });
        store.showNotice(`报告已导出：${shownPath(target)}`);
        store.showStatus("报告已导出");
      },
      {
        failed: (error) => {
          if (textOf(error).includes("已被外部修改")) {
            changedOnDisk = true;
            store.showStatus("报告未导出：源文件已被外部修改");
          } else {
            store.showStatus("报告未导出");
            store.showError(error);
          }
        },
      },
    );
    // The source check asks about the changed file once the export's job has ended.
    if (changedOnDisk) setTimeout(() => void outside.checkChangedSources(), 0);
  }

  return { saveSideData, exportCompareReport };
}

export type SaveAndReport = ReturnType<typeof useSaveAndReport>;
