// Writing the result: the form the export selector offers (a copy of the main workbook with columns
// appended, or a workbook of its own), and the export of the whole result or of its exceptions.
import { computed, toRaw } from "vue";
import { saveDialogNear, shownPath } from "../../../bridge";
import { exportLinkedCopy, exportTables } from "../../../bridge/commands";
import {
  exportSheets,
  exportSources,
  linkedCopyBlocker,
  linkedCopyRequest,
  readSources,
} from "../../../engines/association";
import type { UseLinkAggregate } from "../aggregate/useLinkAggregate";
import type { UseLinkChain } from "../chain/useLinkChain";
import { EXCEL, exportFileName, exportRefusal, exportTarget } from "../linkLogic";
import type { LinkStore } from "../linkStore";

export type LinkExportStore = Pick<
  LinkStore,
  | "baseTable"
  | "nodes"
  | "currentNode"
  | "aggregateOn"
  | "exportMode"
  | "runJob"
  | "showError"
  | "showStatus"
  | "clearMessages"
>;

export function useLinkExport(
  store: LinkExportStore,
  { chain, lastStage, chainComplete }: Pick<UseLinkChain, "chain" | "lastStage" | "chainComplete">,
  { aggregateResult, tableHeaders }: Pick<UseLinkAggregate, "aggregateResult" | "tableHeaders">,
) {
  const { baseTable, nodes, currentNode, aggregateOn, exportMode } = store;

  const blocker = computed(() =>
    linkedCopyBlocker(
      baseTable.value,
      nodes.map((n) => n.options.join),
      lastStage.value?.output ?? null,
      aggregateOn.value,
    ),
  );
  const effectiveMode = computed(() => (blocker.value ? "data" : exportMode.value));

  // A refused export leaves no success of an earlier one beside its message.
  function refuseExport(error: unknown) {
    store.showError(error);
    store.showStatus("");
  }

  async function exportLinkResult(exceptionsOnly: boolean) {
    store.clearMessages();
    const result = chain.value;
    if (!result.stages.length) return;
    const refusal = exportRefusal(
      exceptionsOnly,
      chainComplete.value,
      aggregateOn.value,
      currentNode.value,
      nodes.length,
    );
    if (refusal) {
      refuseExport(refusal);
      return;
    }
    const copyForm = !exceptionsOnly && effectiveMode.value === "preserve";
    let chosen: string | null;
    try {
      chosen = await saveDialogNear(baseTable.value?.path, exportFileName(exceptionsOnly, copyForm), EXCEL);
    } catch (error) {
      refuseExport(error);
      return;
    }
    if (!chosen) return;
    const target = exportTarget(chosen, copyForm);
    // Taken before busy goes on: the aggregation is shown only while the chain is complete and idle.
    const agg = !exceptionsOnly && aggregateOn.value ? aggregateResult.value : null;
    const aggHeaders = tableHeaders.value;
    await store.runJob(
      async () => {
        const list = nodes.map((n) => toRaw(n));
        let aggregation = null;
        if (agg) {
          if (agg.error) throw agg.error;
          aggregation = { headers: aggHeaders, rows: agg.rows };
        }
        const sheets = exportSheets(result, list, exceptionsOnly, aggregation);
        const base = baseTable.value;
        if (copyForm && base) {
          if (!base.fingerprint || list.some((n) => !n.table?.fingerprint)) {
            throw new Error("请重新加载主表及来源表后再保留样式导出");
          }
          await exportLinkedCopy({
            path: target,
            request: linkedCopyRequest(base, result, list),
            sheets: sheets.slice(1),
          });
          store.showStatus(`已复制主工作簿并在右侧追加列，原文件未修改：${shownPath(target)}`);
        } else {
          // Every file read must be as it was read: the result is made of their contents.
          await exportTables({
            path: target,
            sources: exportSources(base, list),
            unchanged: readSources(base, list),
            sheets,
          });
          store.showStatus(`已导出独立结果表：${shownPath(target)}`);
        }
      },
      // The alert was cleared as the export started; a read started meanwhile may run beside it.
      { overlap: true, keepMessages: true, failed: refuseExport },
    );
  }

  return { blocker, effectiveMode, exportLinkResult };
}

export type UseLinkExport = ReturnType<typeof useLinkExport>;
