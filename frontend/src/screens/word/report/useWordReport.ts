// The difference report: every changed pair (filter and search aside) and the scope of the
// comparison, written as a new HTML file or xlsx workbook next to the documents. Never replaces a file.
import { commands, saveDialogNear } from "../../../bridge";
import { htmlReport, reportRows, reportSheets, scopeRows } from "../../../engines/word";
import type { WordStore } from "../wordStore";

export type WordReportStore = Pick<
  WordStore,
  "documents" | "pairs" | "ignoreEdgeWhitespace" | "coverageWarnings" | "runJob" | "showError"
>;

export function useWordReport(store: WordReportStore) {
  /** Asks where to write the report, as HTML or as xlsx, and writes it there. */
  async function exportWordReport(html: boolean) {
    let path: string | null;
    try {
      path = await saveDialogNear(
        (store.documents.value.left ?? store.documents.value.right)?.path,
        html ? "Word差异报告.html" : "Word差异报告.xlsx",
        [{ name: "差异报告", extensions: [html ? "html" : "xlsx"] }],
      );
    } catch (error) {
      store.showError(error);
      return;
    }
    if (!path) return;
    const target = path;
    // The alert of an earlier action goes as the export starts: it does not stay beside this one's outcome.
    await store.runJob(async () => {
      const rows = reportRows(store.pairs.value);
      const { left, right } = store.documents.value;
      const scope = scopeRows(left, right, store.ignoreEdgeWhitespace.value, store.coverageWarnings.value);
      if (html) {
        await commands.textWrite({
          path: target,
          text: htmlReport(scope, rows),
          encoding: "UTF-8",
          bom: false,
          fingerprint: null,
        });
      } else {
        await commands.exportTables({
          path: target,
          sources: [left?.path ?? "", right?.path ?? ""],
          sheets: reportSheets(scope, rows),
        });
      }
    });
  }

  return { exportWordReport };
}

export type UseWordReport = ReturnType<typeof useWordReport>;
