// The rules of the node shown: its join, field mode and fields, the switches that shape its keys, and
// its key pairs, each input column kept by identity so that it follows the column upstream. The
// controls write through the store, which clears the choices a change no longer fits (adding and
// removing pairs go to the store's actions at once).
import { computed } from "vue";
import type { FieldMode, JoinKind, KeyColumn } from "../../../engines/association";
import type { UseLinkChain } from "../chain/useLinkChain";
import type { KeySwitch, LinkStore } from "../linkStore";

export type LinkRulesStore = Pick<
  LinkStore,
  "node" | "setJoin" | "setFieldMode" | "setFields" | "setKeySwitch" | "setKeyLeft" | "setKeyRight"
>;

export function useLinkRules(store: LinkRulesStore, chain: Pick<UseLinkChain, "currentInputColumns">) {
  const options = () => store.node.value.options;
  const join = computed({ get: () => options().join, set: (value: JoinKind) => store.setJoin(value) });
  const fieldMode = computed({ get: () => options().fieldMode, set: (value: FieldMode) => store.setFieldMode(value) });
  const fields = computed({ get: () => options().fields, set: (value: number[]) => store.setFields(value) });
  const keySwitch = (name: KeySwitch) =>
    computed({ get: () => options()[name], set: (on: boolean) => store.setKeySwitch(name, on) });
  const switches = {
    trim: keySwitch("trim"),
    ignoreCase: keySwitch("ignoreCase"),
    aggregateSource: keySwitch("aggregateSource"),
  };

  /** The source column of each key pair, as a box the pair's select is bound to. */
  const sourceColumns = computed(() =>
    options().keys.map((pair, k) => ({
      get value() {
        return pair.right;
      },
      set value(right: number) {
        store.setKeyRight(k, right);
      },
    })),
  );

  /** Pair `k` keys on input column `column`, known by its identity in the input when there is one. */
  function chooseKeyColumn(k: number, column: number) {
    const input = chain.currentInputColumns.value;
    const known: KeyColumn | undefined = input
      ? { id: input.columns[column], header: input.table.headers[column] }
      : undefined;
    store.setKeyLeft(k, column, known);
  }

  return { join, fieldMode, fields, switches, sourceColumns, chooseKeyColumn };
}

export type UseLinkRules = ReturnType<typeof useLinkRules>;
