// The chain of joins, recomputed whenever the main table or a node changes: its stages, the stage and
// input of the node shown, its alert and whether it is complete; and the key boxes kept on the columns
// the chain found their keys on.
import { computed, markRaw, toRaw, watch } from "vue";
import { buildChain, type ChainMemo, type LinkTable } from "../../../engines/association";
import { chainAlertText, joinedInput } from "../linkLogic";
import type { LinkStore } from "../linkStore";

export type LinkChainStore = Pick<LinkStore, "baseTable" | "nodes" | "currentNode" | "busy" | "moveKey" | "loseKey">;

export function useLinkChain(store: LinkChainStore) {
  const { baseTable, nodes, currentNode, busy } = store;
  const memo: ChainMemo = [];

  // Reads every node field the joins depend on (so the chain follows them) and hands the engine plain
  // records. The path box's text is not among them: typing a path changes no result.
  const chain = computed(() => {
    const plain = nodes.map((node) => {
      const o = node.options;
      return {
        id: node.id,
        table: node.table,
        path: node.path,
        header: node.header,
        options: {
          fieldMode: o.fieldMode,
          keys: o.keys.map((k) => ({
            left: k.left,
            right: k.right,
            column: k.column ? { id: k.column.id, header: k.column.header } : undefined,
          })),
          fields: [...o.fields],
          join: o.join,
          trim: o.trim,
          ignoreCase: o.ignoreCase,
          aggregateSource: o.aggregateSource,
          decisions: toRaw(o.decisions),
          manual: toRaw(o.manual),
        },
      };
    });
    return markRaw(buildChain(baseTable.value, plain, memo));
  });

  const currentStage = computed(() => chain.value.stages[currentNode.value] ?? null);
  const chainAlert = computed(() => chainAlertText(chain.value));
  const lastStage = computed(() => chain.value.stages[chain.value.stages.length - 1] ?? null);
  const currentInputColumns = computed(() => joinedInput(chain.value, currentNode.value, baseTable.value));
  const currentInput = computed<LinkTable | null>(() => currentInputColumns.value?.table ?? null);

  // Keys follow their columns: the chain finds each key's column again in its input. The boxes show
  // where it is now, and a key whose column is gone is cleared (the chain stops there and says why);
  // it does not come back by itself should the column return.
  watch(chain, (result) => {
    result.stages.forEach((stage, n) => stage.keys.forEach((pair, k) => store.moveKey(n, k, pair.left)));
    const lost = result.lost;
    if (lost) for (const k of lost.pairs) store.loseKey(lost.node, k);
  });

  const chainComplete = computed(
    () => !!lastStage.value && chain.value.stages.length === nodes.length && chain.value.failure === "" && !busy.value,
  );

  return { chain, currentStage, chainAlert, lastStage, currentInputColumns, currentInput, chainComplete };
}

export type UseLinkChain = ReturnType<typeof useLinkChain>;
