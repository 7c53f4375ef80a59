// The main table and the chain of source nodes with their files: reading a table (by path, dialog,
// another sheet or header row), the example, adding and removing nodes, and clearing the choices
// that a changed input no longer fits.
import { computed, markRaw, reactive, ref, shallowRef, toRaw, type Ref } from "vue";
import {
  // A failure is shown as it stands: the back end's message, or a refusal of the page.
  errorText as failureText,
  isDesktopHost,
  openFileDialog,
} from "../../bridge";
import { examplePaths, readTable } from "../../bridge/commands";
import { useFileSide } from "../../shared/fileSide/useFileSide";
import type { LinkTable, SourceNode } from "../../engines/association";
import { inMemoryExample } from "./example";
import { EXCEL, validHeader } from "./linkLogic";

const BROWSER_OPEN = "请在桌面程序打开本地工作簿；浏览器可以载入示例。";

/** The screen's one alert and status bar, and the count of actions it is busy with. */
export interface LinkStatus {
  outstanding: Ref<number>;
  busy: Readonly<Ref<boolean>>;
  errorText: Ref<string>;
  statusText: Ref<string>;
}

export type TableRole = "base" | "source";

export interface LinkTablesOptions {
  status: LinkStatus;
  /** The 关联后汇总 switch, off again once the example files are read. */
  aggregateOn: Ref<boolean>;
  /** The choices were cleared: the screen selects its first row again and sums nothing. */
  onReset: () => void;
}

export function useLinkTables({ status, aggregateOn, onReset }: LinkTablesOptions) {
  const { outstanding, errorText, statusText } = status;

  let nodeSerial = 0;
  function newSourceNode(): SourceNode {
    return {
      id: ++nodeSerial,
      table: null,
      path: "",
      header: 1,
      options: {
        fieldMode: "empty",
        keys: [{ left: 0, right: 0 }],
        fields: [],
        join: "left",
        trim: true,
        ignoreCase: false,
        aggregateSource: false,
        decisions: markRaw(new Map()),
        manual: markRaw(new Map()),
      },
    };
  }

  // Tables and decision maps are held raw and replaced whole; only the small option records are reactive.
  const baseTable = shallowRef<LinkTable | null>(null);
  const basePath = ref("");
  const baseHeader = ref(1);
  const nodes = reactive<SourceNode[]>([newSourceNode()]);
  const currentNode = ref(0);
  const node = computed(() => nodes[currentNode.value]);

  // The file sides: the main table's (shown with the first node) and the current node's source, each
  // box against the file its side holds.
  const nodeField = <K extends "path" | "header">(key: K) =>
    computed({
      get: () => node.value[key],
      set: (value: SourceNode[K]) => {
        node.value[key] = value;
      },
    });
  const baseFile = {
    role: "base" as const,
    name: "主表",
    placeholder: "选择或输入主表路径",
    file: useFileSide({ loaded: () => baseTable.value, text: basePath }),
    header: baseHeader,
  };
  const sourcePath = nodeField("path");
  const sourceFile = {
    role: "source" as const,
    name: "来源表",
    placeholder: "选择或输入来源路径",
    file: useFileSide({ loaded: () => node.value.table, text: sourcePath }),
    header: nodeField("header"),
  };
  const fileSides = computed(() => {
    const source = { ...sourceFile, table: node.value.table, owner: node.value };
    return currentNode.value === 0 ? [{ ...baseFile, table: baseTable.value, owner: undefined }, source] : [source];
  });

  function resetDecisions(from = 0) {
    for (let n = from; n < nodes.length; n++) {
      nodes[n].options.decisions = markRaw(new Map());
      nodes[n].options.manual = markRaw(new Map());
    }
    onReset();
  }

  // Decisions and confirmations are keyed by row position of a node's input: once an upstream node's
  // rows can change, those of the nodes after it would attach to other records.
  function clearAfter(index: number) {
    for (let n = index + 1; n < nodes.length; n++) {
      nodes[n].options.decisions = markRaw(new Map());
      nodes[n].options.manual = markRaw(new Map());
    }
  }

  let readSerial = 0;
  const BASE = {};
  const latestRead = new WeakMap<object, number>();

  async function openLinkTable(role: TableRole, path?: string, sheet?: string, target?: SourceNode) {
    if (!isDesktopHost()) {
      errorText.value = BROWSER_OPEN;
      return;
    }
    const owner = role === "source" ? (target ?? node.value) : null;
    let chosen = path?.trim() ? path.trim() : "";
    if (!chosen) {
      try {
        const answer = await openFileDialog({ multiple: false, filters: EXCEL });
        if (typeof answer !== "string" || !answer) return;
        chosen = answer;
      } catch (error) {
        errorText.value = failureText(error);
        return;
      }
    }
    outstanding.value++;
    errorText.value = "";
    // The status bar no longer speaks of what was shown before (the example, an earlier export),
    // whether this read succeeds or is refused.
    statusText.value = "";
    // A later read for the same table (a path typed again while one runs) overtakes this one.
    const ticket = ++readSerial;
    latestRead.set(owner ? toRaw(owner) : BASE, ticket);
    try {
      const header = role === "base" ? baseHeader.value : owner!.header;
      const table = markRaw(await readTable({ path: chosen, sheet: sheet ?? null, header }));
      if (latestRead.get(owner ? toRaw(owner) : BASE) !== ticket) return;
      if (role === "base") {
        baseTable.value = table;
        // The box shows the file read (a pasted, quoted or file:// path comes back as the path itself).
        basePath.value = table.path;
        for (const n of nodes) n.options.keys = [{ left: 0, right: 0 }];
        resetDecisions(0);
      } else {
        // The answer belongs to the node that asked; a node removed meanwhile takes nothing.
        const index = nodes.findIndex((n) => toRaw(n) === toRaw(owner!));
        if (index < 0) return;
        const n = nodes[index];
        n.table = table;
        n.path = table.path;
        n.options.keys = [{ left: 0, right: 0 }];
        n.options.fields = table.headers.map((_, c) => c).filter((c) => c > 0);
        resetDecisions(index);
      }
    } catch (error) {
      errorText.value = failureText(error);
      // The previous table stays: its header row goes back into the box, so the box shows the row the
      // table was read with and the next sheet switch does not read with the refused number.
      if (latestRead.get(owner ? toRaw(owner) : BASE) === ticket) {
        if (role === "base") {
          if (baseTable.value) baseHeader.value = baseTable.value.header;
        } else if (owner!.table) {
          owner!.header = owner!.table.header;
        }
      }
    } finally {
      outstanding.value--;
    }
  }

  // Another sheet or header row is read from the loaded file, whatever the box holds now (a path typed
  // and refused, or not opened yet).
  function reopen(role: TableRole, sheet?: string) {
    const n = node.value;
    const table = role === "base" ? baseTable.value : n.table;
    if (table) void openLinkTable(role, table.path, sheet ?? table.active, role === "base" ? undefined : n);
  }
  function onHeader(role: TableRole) {
    const header = role === "base" ? baseFile.header : sourceFile.header;
    if (!validHeader(header.value)) header.value = 1;
    reopen(role);
  }

  function addSourceNode() {
    nodes.push(newSourceNode());
    currentNode.value = nodes.length - 1;
  }

  function removeCurrentNode() {
    if (nodes.length < 2) return;
    const index = currentNode.value;
    nodes.splice(index, 1);
    // The node now in its place joins another input; its position-keyed choices no longer hold.
    clearAfter(index - 1);
    currentNode.value = Math.max(0, index - 1);
  }

  // The example's two tables as the main table and the one source node, its third column brought over.
  function showExample(base: LinkTable, source: LinkTable) {
    baseTable.value = markRaw(base);
    basePath.value = base.path;
    const n = newSourceNode();
    n.table = markRaw(source);
    n.path = source.path;
    n.options.fields = [2];
    nodes.splice(0, nodes.length, n);
    currentNode.value = 0;
  }

  async function loadLinkExample() {
    if (!isDesktopHost()) {
      const { base, source } = inMemoryExample();
      showExample(base, source);
      errorText.value = "";
      statusText.value = "示例已加载，E002来源重复，请在下方选择记录或显式先汇总来源。";
      return;
    }
    outstanding.value++;
    errorText.value = "";
    statusText.value = "";
    try {
      const paths = await examplePaths("linkmatch");
      const [base, source] = await Promise.all([
        readTable({ path: paths.base, sheet: null, header: 1 }),
        readTable({ path: paths.source, sheet: null, header: 1 }),
      ]);
      showExample(base, source);
      baseHeader.value = 1;
      aggregateOn.value = false;
      resetDecisions(0);
      statusText.value = "已载入Excel示例文件：E002来源重复，请选择来源或先汇总。";
    } catch (error) {
      errorText.value = failureText(error);
    } finally {
      outstanding.value--;
    }
  }

  return {
    baseTable,
    basePath,
    baseHeader,
    nodes,
    currentNode,
    node,
    fileSides,
    resetDecisions,
    clearAfter,
    openLinkTable,
    reopen,
    onHeader,
    addSourceNode,
    removeCurrentNode,
    loadLinkExample,
  };
}
