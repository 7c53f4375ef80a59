// Writing the result: the form the export selector offers (a copy of the main workbook with columns
// appended, or a workbook of its own), and the export of the whole result or of its exceptions.
import { computed, ref, toRaw, type Ref } from "vue";
import {
  // A failure is shown as it stands: the back end's message, or a refusal of the page.
  errorText as failureText,
  saveDialogNear,
  shownPath,
} from "../../bridge";
import type { Cell } from "../../bridge/records";
import { exportLinkedCopy, exportTables } from "../../bridge/commands";
import {
  exportSheets,
  exportSources,
  linkedCopyBlocker,
  linkedCopyRequest,
  readSources,
  type LinkChain,
  type LinkStage,
  type LinkTable,
  type SourceNode,
} from "../../engines/association";
import { EXCEL, exportFileName, exportRefusal, exportTarget } from "./linkLogic";
import type { LinkStatus } from "./useLinkTables";

export interface LinkExportSource {
  status: LinkStatus;
  baseTable: Readonly<Ref<LinkTable | null>>;
  nodes: SourceNode[];
  currentNode: Readonly<Ref<number>>;
  chain: Readonly<Ref<LinkChain>>;
  lastStage: Readonly<Ref<LinkStage | null>>;
  chainComplete: Readonly<Ref<boolean>>;
  aggregateOn: Readonly<Ref<boolean>>;
  /** The groups shown (with their failure), and the headers of the table that shows them. */
  aggregateResult: Readonly<Ref<{ rows: Cell[][]; error: string } | null>>;
  tableHeaders: Readonly<Ref<string[]>>;
}

export function useLinkExport(source: LinkExportSource) {
  const { status, baseTable, nodes, currentNode, chain, lastStage, chainComplete, aggregateOn } = source;
  const { aggregateResult, tableHeaders } = source;
  const { outstanding, errorText, statusText } = status;

  const exportMode = ref<"preserve" | "data">("preserve");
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
    errorText.value = failureText(error);
    statusText.value = "";
  }

  async function exportLinkResult(exceptionsOnly: boolean) {
    errorText.value = "";
    const result = chain.value;
    if (!result.stages.length) return;
    const refusal = exportRefusal(exceptionsOnly, chainComplete.value, aggregateOn.value, currentNode.value, nodes.length);
    if (refusal) {
      refuseExport(refusal);
      return;
    }
    const copyForm = !exceptionsOnly && effectiveMode.value === "preserve";
    let target: string | null;
    try {
      target = await saveDialogNear(baseTable.value?.path, exportFileName(exceptionsOnly, copyForm), EXCEL);
    } catch (error) {
      refuseExport(error);
      return;
    }
    if (!target) return;
    target = exportTarget(target, copyForm);
    // Taken before busy goes on: the aggregation is shown only while the chain is complete and idle.
    const agg = !exceptionsOnly && aggregateOn.value ? aggregateResult.value : null;
    const aggHeaders = tableHeaders.value;
    outstanding.value++;
    try {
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
        await exportLinkedCopy({ path: target, request: linkedCopyRequest(base, result, list), sheets: sheets.slice(1) });
        statusText.value = `已复制主工作簿并在右侧追加列，原文件未修改：${shownPath(target)}`;
      } else {
        // Every file read must be as it was read: the result is made of their contents.
        await exportTables({ path: target, sources: exportSources(base, list), unchanged: readSources(base, list), sheets });
        statusText.value = `已导出独立结果表：${shownPath(target)}`;
      }
    } catch (error) {
      refuseExport(error);
    } finally {
      outstanding.value--;
    }
  }

  return { exportMode, blocker, effectiveMode, exportLinkResult };
}
