// The association screen's state and the named actions that change it: the main table and the chain
// of source nodes with their rules and choices, the view of the result and its selected row, the
// aggregation and the export form. Each action keeps the choices consistent with what changed: a
// choice is keyed by a key text or a row position of its node's input, so whatever changes those
// clears the choices it no longer fits.
import { computed, markRaw, reactive, ref, shallowRef, toRaw } from "vue";
import type { ColumnId, FieldMode, JoinKind, KeyColumn, LinkTable, SourceNode } from "../../engines/association";
import { useScreenStatus } from "../../shared";
import type { LinkView } from "./linkLogic";

export type ExportMode = "preserve" | "data";
/** The options whose change gives the node's keys another meaning. */
export type KeySwitch = "trim" | "ignoreCase" | "aggregateSource";

export function createLinkStore() {
  // One alert and one status bar. Reads, the example load and exports may overlap (a read overtaken
  // by a later one still finishes): the screen is busy while any of them is outstanding.
  const status = useScreenStatus();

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
  /** The node being configured. */
  const node = computed(() => nodes[currentNode.value]);

  const view = ref<LinkView>("all");
  /** Position of the selected row within the view. */
  const selectedRow = ref(0);

  const aggregateOn = ref(false);
  // The group and sum columns by identity, so that they stay on their columns when others go: null
  // groups by the first column.
  const groupColumnId = ref<ColumnId | null>(null);
  const sumColumnIds = ref<ColumnId[]>([]);

  const exportMode = ref<ExportMode>("preserve");

  /** The place of a node in the chain, -1 once it is gone. */
  const indexOfNode = (target: SourceNode) => nodes.findIndex((n) => toRaw(n) === toRaw(target));

  function clearChoices(from: number) {
    for (let n = Math.max(0, from); n < nodes.length; n++) {
      nodes[n].options.decisions = markRaw(new Map());
      nodes[n].options.manual = markRaw(new Map());
    }
  }

  /** The keys of the nodes from `from` on mean something else: their choices go, the review starts again at its first row, nothing is summed. */
  function resetDecisions(from = 0) {
    clearChoices(from);
    selectedRow.value = 0;
    sumColumnIds.value = [];
  }

  // Decisions and confirmations are keyed by row position of a node's input: once a node's rows can
  // change, those of the nodes after it would attach to other records.
  /** The rows of node `index` may change: the choices of the nodes after it go. */
  function clearAfter(index: number) {
    clearChoices(index + 1);
  }

  // ---- tables and files ------------------------------------------------------------------------

  /** The main table read: the box shows the path read, and every node's keys start again on the first columns. */
  function setBase(table: LinkTable) {
    baseTable.value = markRaw(table);
    basePath.value = table.path;
    for (const n of nodes) n.options.keys = [{ left: 0, right: 0 }];
    resetDecisions(0);
  }

  /** Node `index` holds `table` now: its keys start again and every field but the first is brought over. */
  function setSource(index: number, table: LinkTable) {
    const n = nodes[index];
    n.table = markRaw(table);
    n.path = table.path;
    n.options.keys = [{ left: 0, right: 0 }];
    n.options.fields = table.headers.map((_, c) => c).filter((c) => c > 0);
    resetDecisions(index);
  }

  const setBasePath = (text: string) => void (basePath.value = text);
  const setBaseHeader = (header: number) => void (baseHeader.value = header);
  const setNodePath = (index: number, text: string) => void (nodes[index].path = text);
  const setNodeHeader = (index: number, header: number) => void (nodes[index].header = header);

  /** The example's two tables as the main table and the one source node, its third column brought over. */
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

  // ---- nodes -----------------------------------------------------------------------------------

  function addSourceNode() {
    nodes.push(newSourceNode());
    currentNode.value = nodes.length - 1;
  }

  /** The node shown goes; the one before it is shown (the first when it was the first). */
  function removeCurrentNode() {
    if (nodes.length < 2) return;
    const index = currentNode.value;
    nodes.splice(index, 1);
    // The node now in its place joins another input; its position-keyed choices no longer hold.
    clearAfter(index - 1);
    currentNode.value = Math.max(0, index - 1);
  }

  const showNode = (index: number) => void (currentNode.value = index);

  // ---- the rules of the node shown ---------------------------------------------------------------

  /** Another join changes the node's rows: the later nodes' choices go, the node's own stay. */
  function setJoin(join: JoinKind) {
    node.value.options.join = join;
    clearAfter(currentNode.value);
  }
  const setFieldMode = (mode: FieldMode) => void (node.value.options.fieldMode = mode);
  const setFields = (fields: number[]) => void (node.value.options.fields = fields);

  function setKeySwitch(name: KeySwitch, on: boolean) {
    node.value.options[name] = on;
    resetDecisions(currentNode.value);
  }

  /** Pair `k` of the node shown keys on input column `left`, known as `column` (absent: by position alone). */
  function setKeyLeft(k: number, left: number, column: KeyColumn | undefined) {
    const pair = node.value.options.keys[k];
    pair.left = left;
    pair.column = column;
    resetDecisions(currentNode.value);
  }
  function setKeyRight(k: number, right: number) {
    node.value.options.keys[k].right = right;
    resetDecisions(currentNode.value);
  }
  function addKeyPair() {
    node.value.options.keys.push({ left: 0, right: 0 });
    resetDecisions(currentNode.value);
  }
  /** The last pair stays: a key needs one. */
  function removeKeyPair(k: number) {
    if (node.value.options.keys.length < 2) return;
    node.value.options.keys.splice(k, 1);
    resetDecisions(currentNode.value);
  }

  // The chain finds each key's column again in its input; these keep the boxes on what it found.
  /** Pair `k` of node `n` sits on input column `left` now. */
  function moveKey(n: number, k: number, left: number) {
    const pair = nodes[n]?.options.keys[k];
    if (pair && pair.left !== left) pair.left = left;
  }
  /**
   * The column of pair `k` of node `n` is gone: the pair is cleared, naming the header it had. It does
   * not come back by itself should the column return.
   */
  function loseKey(n: number, k: number) {
    const pair = nodes[n]?.options.keys[k];
    if (!pair?.column || pair.column.id === "") return;
    pair.column = { id: "", header: pair.column.header };
    pair.left = -1;
  }

  // ---- the review of the result ------------------------------------------------------------------

  const showView = (next: LinkView) => void (view.value = next);
  const selectRow = (position: number) => void (selectedRow.value = position);

  /** Source row `sourceRow` is taken for key `key` at the node shown, for every input row with that key. */
  function decide(key: string, sourceRow: number) {
    const options = node.value.options;
    options.decisions = markRaw(new Map(options.decisions).set(key, sourceRow));
    clearAfter(currentNode.value);
  }

  /** Node `index` links its input row `inputRow` to `sourceRow` by hand. */
  function confirmMatch(index: number, inputRow: number, sourceRow: number) {
    const options = nodes[index].options;
    options.manual = markRaw(new Map(options.manual).set(inputRow, sourceRow));
    clearAfter(index);
  }

  // ---- aggregation and export ----------------------------------------------------------------------

  const setAggregate = (on: boolean) => void (aggregateOn.value = on);
  const setGroupColumn = (id: ColumnId | null) => void (groupColumnId.value = id);
  const setSumColumns = (ids: ColumnId[]) => void (sumColumnIds.value = ids);
  const setExportMode = (mode: ExportMode) => void (exportMode.value = mode);

  return {
    ...status,
    baseTable,
    basePath,
    baseHeader,
    nodes,
    currentNode,
    node,
    view,
    selectedRow,
    aggregateOn,
    groupColumnId,
    sumColumnIds,
    exportMode,
    indexOfNode,
    resetDecisions,
    clearAfter,
    setBase,
    setSource,
    setBasePath,
    setBaseHeader,
    setNodePath,
    setNodeHeader,
    showExample,
    addSourceNode,
    removeCurrentNode,
    showNode,
    setJoin,
    setFieldMode,
    setFields,
    setKeySwitch,
    setKeyLeft,
    setKeyRight,
    addKeyPair,
    removeKeyPair,
    moveKey,
    loseKey,
    showView,
    selectRow,
    decide,
    confirmMatch,
    setAggregate,
    setGroupColumn,
    setSumColumns,
    setExportMode,
  };
}

export type LinkStore = ReturnType<typeof createLinkStore>;
