// The rules of the node shown and the choices made on its rows: its key pairs and their columns, its
// join, the source row taken for a duplicated key and the similar source row confirmed by hand for an
// unmatched record.
import { computed, markRaw, toRaw, type Ref } from "vue";
// A failure is shown as it stands: the back end's message, or a refusal of the page.
import { errorText as failureText } from "../../bridge";
import type { ColumnId, KeyPair, LinkRow, LinkStage, LinkTable, SourceNode } from "../../engines/association";
import { askConfirm } from "../../shared";
import { candidatesFor } from "./linkLogic";

export interface LinkRulesSource {
  nodes: SourceNode[];
  node: Readonly<Ref<SourceNode>>;
  currentNode: Readonly<Ref<number>>;
  currentStage: Readonly<Ref<LinkStage | null>>;
  /** The table the node joins, with the identities of its columns. */
  currentInputColumns: Readonly<Ref<{ table: LinkTable; columns: ColumnId[] } | null>>;
  /** The row selected in the result area. */
  selected: Readonly<Ref<LinkRow | null>>;
  errorText: Ref<string>;
  /** Clears the choices of the nodes from one on (their keys now mean something else). */
  resetDecisions: (from?: number) => void;
  /** Clears the choices of the nodes after one (its rows may change). */
  clearAfter: (index: number) => void;
}

export function useLinkRules(source: LinkRulesSource) {
  const { nodes, node, currentNode, currentStage, currentInputColumns, selected, errorText, resetDecisions, clearAfter } =
    source;

  function chooseKeyColumn(pair: KeyPair, column: number) {
    const input = currentInputColumns.value;
    pair.left = column;
    pair.column = input ? { id: input.columns[column], header: input.table.headers[column] } : undefined;
    resetDecisions(currentNode.value);
  }

  function onJoinChange() {
    clearAfter(currentNode.value);
  }

  function addKeyPair() {
    node.value.options.keys.push({ left: 0, right: 0 });
    resetDecisions(currentNode.value);
  }
  function removeKeyPair(index: number) {
    if (node.value.options.keys.length < 2) return;
    node.value.options.keys.splice(index, 1);
    resetDecisions(currentNode.value);
  }

  const candidates = computed(() => candidatesFor(selected.value, currentStage.value, node.value?.table));

  function chooseDuplicate(sourceRow: number) {
    const row = selected.value;
    if (!row) return;
    const options = node.value.options;
    options.decisions = markRaw(new Map(options.decisions).set(row.key, sourceRow));
    clearAfter(currentNode.value);
  }

  async function confirmCandidate(sourceRow: number) {
    const row = selected.value;
    if (!row || row.left === null) return;
    const target = node.value;
    const ok = await askConfirm("确认将当前主表记录关联到该候选？请先核对下方原始字段，名称相似度不能证明是同一主体。", {
      title: "人工确认近似关联",
      okLabel: "确认关联",
      cancelLabel: "取消",
      // Confirming a candidate throws nothing away.
      defaultButton: "ok",
    }).catch((error) => {
      errorText.value = failureText(error);
      return false;
    });
    if (!ok) return;
    const index = nodes.findIndex((n) => toRaw(n) === toRaw(target));
    if (index < 0) return;
    target.options.manual = markRaw(new Map(target.options.manual).set(row.left, sourceRow));
    clearAfter(index);
  }

  return { chooseKeyColumn, onJoinChange, addKeyPair, removeKeyPair, candidates, chooseDuplicate, confirmCandidate };
}
