// Reading the main table and the sources: by a typed path, the dialog, another sheet or header row;
// and the file sides that show each box against the table its side holds.
import { computed, markRaw, toRaw } from "vue";
import { isDesktopHost, openFileDialog } from "../../../bridge";
import { readTable } from "../../../bridge/commands";
import type { SourceNode } from "../../../engines/association";
import { useFileSide, useLatestAnswer } from "../../../shared";
import { EXCEL, validHeader } from "../linkLogic";
import type { LinkStore } from "../linkStore";

const BROWSER_OPEN = "请在桌面程序打开本地工作簿；浏览器可以载入示例。";

export type TableRole = "base" | "source";

export type LinkTablesStore = Pick<
  LinkStore,
  | "baseTable"
  | "basePath"
  | "baseHeader"
  | "node"
  | "currentNode"
  | "indexOfNode"
  | "runJob"
  | "showError"
  | "showStatus"
  | "setBase"
  | "setSource"
  | "setBasePath"
  | "setBaseHeader"
  | "setNodePath"
  | "setNodeHeader"
>;

export function useLinkTables(store: LinkTablesStore) {
  // The file sides: the main table's (shown with the first node) and the current node's source, each
  // box against the file its side holds. The boxes write through the store.
  const baseFile = {
    role: "base" as const,
    name: "主表",
    placeholder: "选择或输入主表路径",
    file: useFileSide({
      loaded: () => store.baseTable.value,
      text: computed({ get: () => store.basePath.value, set: store.setBasePath }),
    }),
    header: computed({ get: () => store.baseHeader.value, set: store.setBaseHeader }),
  };
  const sourceFile = {
    role: "source" as const,
    name: "来源表",
    placeholder: "选择或输入来源路径",
    file: useFileSide({
      loaded: () => store.node.value.table,
      text: computed({
        get: () => store.node.value.path,
        set: (text) => store.setNodePath(store.currentNode.value, text),
      }),
    }),
    header: computed({
      get: () => store.node.value.header,
      set: (h) => store.setNodeHeader(store.currentNode.value, h),
    }),
  };
  const fileSides = computed(() => {
    const source = { ...sourceFile, table: store.node.value.table, owner: store.node.value };
    return store.currentNode.value === 0
      ? [{ ...baseFile, table: store.baseTable.value, owner: undefined }, source]
      : [source];
  });

  // A later read for the same table (a path typed again while one runs) overtakes an earlier one; no
  // answer counts once the screen is gone.
  const screenShown = useLatestAnswer().take();
  const BASE = {};
  let readSerial = 0;
  const latestRead = new WeakMap<object, number>();
  function takeRead(owner: SourceNode | null): () => boolean {
    const key = owner ? toRaw(owner) : BASE;
    const ticket = ++readSerial;
    latestRead.set(key, ticket);
    return () => screenShown() && latestRead.get(key) === ticket;
  }

  // The previous table stays after a refused read: its header row goes back into the box, so the box
  // shows the row the table was read with and the next sheet switch does not read with the refused number.
  function keepHeader(owner: SourceNode | null) {
    if (!owner) {
      if (store.baseTable.value) store.setBaseHeader(store.baseTable.value.header);
      return;
    }
    const index = store.indexOfNode(owner);
    if (index >= 0 && owner.table) store.setNodeHeader(index, owner.table.header);
  }

  async function openLinkTable(role: TableRole, path?: string, sheet?: string, target?: SourceNode) {
    if (!isDesktopHost()) {
      store.showError(BROWSER_OPEN);
      return;
    }
    const owner = role === "source" ? (target ?? store.node.value) : null;
    let chosen = path?.trim() ? path.trim() : "";
    if (!chosen) {
      try {
        const answer = await openFileDialog({ multiple: false, filters: EXCEL });
        if (typeof answer !== "string" || !answer) return;
        chosen = answer;
      } catch (error) {
        store.showError(error);
        return;
      }
    }
    const current = takeRead(owner);
    await store.runJob(
      async () => {
        // The status bar no longer speaks of what was shown before (the example, an earlier export),
        // whether this read succeeds or is refused.
        store.showStatus("");
        const header = owner ? owner.header : store.baseHeader.value;
        const table = markRaw(await readTable({ path: chosen, sheet: sheet ?? null, header }));
        if (!current()) return;
        if (!owner) {
          store.setBase(table);
          return;
        }
        // The answer belongs to the node that asked; a node removed meanwhile takes nothing.
        const index = store.indexOfNode(owner);
        if (index >= 0) store.setSource(index, table);
      },
      {
        overlap: true,
        failed: (error) => {
          store.showError(error);
          if (current()) keepHeader(owner);
        },
      },
    );
  }

  // Another sheet or header row is read from the loaded file, whatever the box holds now (a path typed
  // and refused, or not opened yet).
  function reopen(role: TableRole, sheet?: string) {
    const n = store.node.value;
    const table = role === "base" ? store.baseTable.value : n.table;
    if (table) void openLinkTable(role, table.path, sheet ?? table.active, role === "base" ? undefined : n);
  }
  function onHeader(role: TableRole) {
    const header = role === "base" ? baseFile.header : sourceFile.header;
    if (!validHeader(header.value)) header.value = 1;
    reopen(role);
  }

  return { fileSides, openLinkTable, reopen, onHeader };
}

export type UseLinkTables = ReturnType<typeof useLinkTables>;
