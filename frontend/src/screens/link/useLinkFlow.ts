// The sequences of the association screen that cross its concerns: the example read as the main table
// and one source, with the aggregation off and the review from its start; and, whenever another view,
// node or the aggregation is shown, the review at its first row and the result area at its top.
import { watch } from "vue";
import { isDesktopHost } from "../../bridge";
import { examplePaths, readTable } from "../../bridge/commands";
import { useLatestAnswer } from "../../shared";
import type { UseRowWindow } from "./grid/useRowWindow";
import type { LinkStore } from "./linkStore";
import { inMemoryExample } from "./tables/example";

export type LinkFlowStore = Pick<
  LinkStore,
  | "view"
  | "currentNode"
  | "aggregateOn"
  | "runJob"
  | "clearMessages"
  | "showStatus"
  | "showExample"
  | "setBaseHeader"
  | "setAggregate"
  | "resetDecisions"
  | "selectRow"
>;

export function useLinkFlow(store: LinkFlowStore, { rows }: { rows: Pick<UseRowWindow, "toTop"> }) {
  watch([store.view, store.currentNode, store.aggregateOn], () => {
    store.selectRow(0);
    rows.toTop();
  });

  // The example files answered after the screen is gone show nothing.
  const screenShown = useLatestAnswer().take();

  async function loadLinkExample() {
    // Without the desktop host the example is built in the page; what was chosen stays as it was.
    if (!isDesktopHost()) {
      const { base, source } = inMemoryExample();
      store.showExample(base, source);
      store.clearMessages();
      store.showStatus("示例已加载，E002来源重复，请在下方选择记录或显式先汇总来源。");
      return;
    }
    await store.runJob(
      async () => {
        store.showStatus("");
        const paths = await examplePaths("linkmatch");
        const [base, source] = await Promise.all([
          readTable({ path: paths.base, sheet: null, header: 1 }),
          readTable({ path: paths.source, sheet: null, header: 1 }),
        ]);
        if (!screenShown()) return;
        store.showExample(base, source);
        store.setBaseHeader(1);
        store.setAggregate(false);
        store.resetDecisions(0);
        store.showStatus("已载入Excel示例文件：E002来源重复，请选择来源或先汇总。");
      },
      { overlap: true },
    );
  }

  return { loadLinkExample };
}

export type UseLinkFlow = ReturnType<typeof useLinkFlow>;
