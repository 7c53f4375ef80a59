import { afterEach, describe, expect, test } from "vitest";
import type { SourceNode } from "../../../engines/association";
import { options } from "../../../engines/association/testTables";
import { useLinkChain } from "../chain/useLinkChain";
import { base, endLinkScopes, linkScope, newNode } from "../linkTesting";
import { useLinkRules } from "./useLinkRules";

afterEach(endLinkScopes);

// The chain over the shared tables stops at the first node (B2 is held).

// Two nodes, each holding a decision and a confirmation.
function setUp() {
  const { store, run } = linkScope();
  store.baseTable.value = base;
  store.nodes.splice(0, store.nodes.length, newNode(1), newNode(2));
  for (const n of store.nodes) {
    n.options.decisions = new Map([['["A1"]', 0]]);
    n.options.manual = new Map([[0, 0]]);
  }
  const kept = () => store.nodes.map((n) => n.options.decisions.size + n.options.manual.size);
  const chain = run(() => useLinkChain(store));
  const r = run(() => useLinkRules(store, chain));
  return { store, r, kept };
}

describe("useLinkRules", () => {
  test("a key's input column is kept by identity, its source column set through its box; each clears the node's choices", () => {
    const { store, r, kept } = setUp();
    r.sourceColumns.value[0].value = 1;
    expect([store.nodes[0].options.keys[0].right, r.sourceColumns.value[0].value, kept()]).toEqual([1, 1, [0, 0]]);
    store.nodes[0].options.manual = new Map([[0, 0]]);
    r.chooseKeyColumn(0, 1);
    expect(store.nodes[0].options.keys[0]).toEqual({
      left: 1,
      right: 1,
      column: { id: JSON.stringify(["主表", "名称", 0]), header: "名称" },
    });
    expect(kept()).toEqual([0, 0]);
    r.sourceColumns.value[0].value = 0;
    // Behind held duplicates the second node has no input: the key keeps its position alone.
    r.chooseKeyColumn(0, 0);
    store.showNode(1);
    r.chooseKeyColumn(0, 2);
    expect(store.nodes[1].options.keys[0]).toEqual({ left: 2, right: 0, column: undefined });
  });

  test.each<[string, (r: ReturnType<typeof setUp>["r"]) => void, Partial<SourceNode["options"]>, number[]]>([
    ["the join", (r) => (r.join.value = "full"), { join: "full" }, [2, 2]],
    ["the field mode", (r) => (r.fieldMode.value = "append"), { fieldMode: "append" }, [2, 2]],
    ["the fields", (r) => (r.fields.value = [0, 1]), { fields: [0, 1] }, [2, 2]],
    ["trim", (r) => (r.switches.trim.value = false), { trim: false }, [2, 0]],
    ["ignoreCase", (r) => (r.switches.ignoreCase.value = true), { ignoreCase: true }, [2, 0]],
    ["aggregateSource", (r) => (r.switches.aggregateSource.value = true), { aggregateSource: true }, [2, 0]],
  ])("%s is set on the node shown, clearing what it no longer fits", (_, change, set, choices) => {
    const { store, r, kept } = setUp();
    store.showNode(1);
    change(r);
    expect(store.nodes[1].options).toMatchObject(set);
    expect(store.nodes[0].options).toEqual(
      options({ decisions: store.nodes[0].options.decisions, manual: store.nodes[0].options.manual }),
    );
    expect(kept()).toEqual(choices);
    // The control reads back what it set.
    const shown = { join: r.join, fieldMode: r.fieldMode, fields: r.fields, ...r.switches };
    for (const [name, value] of Object.entries(set)) expect(shown[name as keyof typeof shown].value).toEqual(value);
  });
});
