import { describe, expect, test } from "vitest";
import { options, table } from "../../engines/association/testTables";
import { createLinkStore, type LinkStore } from "./linkStore";

const base = table(["编号", "名称"], [["A1", "甲"]], { path: "/d/base.xlsx" });
const source = table(["编号", "部门", "级别"], [["A1", "销售部", "L1"]], { path: "/d/source.xlsx" });

// Three nodes, each holding a decision, a confirmation and a second key pair; the review on its third
// row with one column summed.
function chosen() {
  const store = createLinkStore();
  store.addSourceNode();
  store.addSourceNode();
  for (const n of store.nodes) {
    n.options.decisions = new Map([['["A1"]', 0]]);
    n.options.manual = new Map([[0, 0]]);
    n.options.keys.push({ left: 1, right: 1 });
  }
  store.showNode(1);
  store.selectRow(2);
  store.setSumColumns(["x"]);
  return store;
}
const choices = (store: LinkStore) => store.nodes.map((n) => n.options.decisions.size + n.options.manual.size);
const keyPairs = (store: LinkStore) => store.nodes.map((n) => n.options.keys.length);
const review = (store: LinkStore) => [store.selectedRow.value, store.sumColumnIds.value.length];

describe("createLinkStore", () => {
  test("starts with one empty node and nothing loaded", () => {
    const store = createLinkStore();
    expect([store.baseTable.value, store.basePath.value, store.baseHeader.value, store.currentNode.value]).toEqual([
      null,
      "",
      1,
      0,
    ]);
    // One node without a table, keyed on the first columns, bringing nothing over yet.
    expect(store.nodes).toEqual([{ id: 1, table: null, path: "", header: 1, options: options({ fields: [] }) }]);
    expect([store.view.value, store.aggregateOn.value, store.exportMode.value, store.busy.value]).toEqual([
      "all",
      false,
      "preserve",
      false,
    ]);
  });

  // What each change clears: the choices of which nodes, the key pairs of which, and whether the review
  // starts again at its first row with nothing summed.
  test.each<[string, (s: LinkStore) => void, number[], number[], boolean]>([
    ["a main table read", (s) => s.setBase(base), [0, 0, 0], [1, 1, 1], true],
    ["a source read for the second node", (s) => s.setSource(1, source), [2, 0, 0], [2, 1, 2], true],
    ["another join", (s) => s.setJoin("inner"), [2, 2, 0], [2, 2, 2], false],
    ["another field mode", (s) => s.setFieldMode("append"), [2, 2, 2], [2, 2, 2], false],
    ["other fields", (s) => s.setFields([2]), [2, 2, 2], [2, 2, 2], false],
    ["trim", (s) => s.setKeySwitch("trim", false), [2, 0, 0], [2, 2, 2], true],
    ["ignoreCase", (s) => s.setKeySwitch("ignoreCase", true), [2, 0, 0], [2, 2, 2], true],
    ["aggregateSource", (s) => s.setKeySwitch("aggregateSource", true), [2, 0, 0], [2, 2, 2], true],
    ["a key's input column", (s) => s.setKeyLeft(0, 1, undefined), [2, 0, 0], [2, 2, 2], true],
    ["a key's source column", (s) => s.setKeyRight(0, 1), [2, 0, 0], [2, 2, 2], true],
    ["a key pair added", (s) => s.addKeyPair(), [2, 0, 0], [2, 3, 2], true],
    ["a key pair removed", (s) => s.removeKeyPair(0), [2, 0, 0], [2, 1, 2], true],
    ["a duplicate decided", (s) => s.decide('["B2"]', 1), [2, 3, 0], [2, 2, 2], false],
    ["a candidate confirmed on the first node", (s) => s.confirmMatch(0, 4, 1), [3, 0, 0], [2, 2, 2], false],
    ["the node shown removed", (s) => s.removeCurrentNode(), [2, 0], [2, 2], false],
  ])("%s", (_, change, kept, pairs, reviewAgain) => {
    const store = chosen();
    change(store);
    expect(choices(store)).toEqual(kept);
    expect(keyPairs(store)).toEqual(pairs);
    expect(review(store)).toEqual(reviewAgain ? [0, 0] : [2, 1]);
  });

  test("a table read takes its path into the box; a source read brings every field but the first", () => {
    const store = chosen();
    store.setBasePath("/d/typed.xlsx");
    store.setBase(base);
    store.setSource(2, source);
    expect([store.basePath.value, store.nodes[2].path, store.nodes[2].options.fields]).toEqual([
      "/d/base.xlsx",
      "/d/source.xlsx",
      [1, 2],
    ]);
    expect(store.nodes[2].options.keys).toEqual([{ left: 0, right: 0 }]);
    // The decision maps are replaced whole, never changed in place.
    const before = store.nodes[0].options.decisions;
    store.showNode(0);
    store.decide('["A1"]', 0);
    expect(store.nodes[0].options.decisions).not.toBe(before);
    expect(before.size).toBe(0);
  });

  test("nodes: added after the last and shown, removed to the one before, never the last one; ids stay with them", () => {
    const store = createLinkStore();
    store.addSourceNode();
    store.addSourceNode();
    expect([store.currentNode.value, store.nodes.map((n) => n.id)]).toEqual([2, [1, 2, 3]]);
    store.showNode(1);
    store.removeCurrentNode();
    expect([store.currentNode.value, store.nodes.map((n) => n.id)]).toEqual([0, [1, 3]]);
    store.removeCurrentNode();
    expect([store.currentNode.value, store.nodes.map((n) => n.id)]).toEqual([0, [3]]);
    store.removeCurrentNode();
    expect(store.nodes.map((n) => n.id)).toEqual([3]);
    expect(store.indexOfNode(store.nodes[0])).toBe(0);
  });

  test("the example: one node of its own, shown, its third column brought over; the review and sums as they were", () => {
    const store = chosen();
    const gone = store.nodes[1];
    store.showExample(base, source);
    expect([store.baseTable.value?.path, store.basePath.value, store.currentNode.value]).toEqual([
      "/d/base.xlsx",
      "/d/base.xlsx",
      0,
    ]);
    expect(store.nodes.map((n) => [n.id, n.table?.path, n.path, n.options.fields, n.options.keys])).toEqual([
      [4, "/d/source.xlsx", "/d/source.xlsx", [2], [{ left: 0, right: 0 }]],
    ]);
    expect(store.indexOfNode(gone)).toBe(-1);
    expect(review(store)).toEqual([2, 1]);
  });

  test("a key follows its column, and one whose column is gone is cleared once, naming its header", () => {
    const store = createLinkStore();
    store.setKeyLeft(0, 2, { id: "c", header: "级别" });
    store.moveKey(0, 0, 1);
    expect(store.nodes[0].options.keys[0]).toEqual({ left: 1, right: 0, column: { id: "c", header: "级别" } });
    store.loseKey(0, 0);
    expect(store.nodes[0].options.keys[0]).toEqual({ left: -1, right: 0, column: { id: "", header: "级别" } });
    // A cleared key stays cleared; a pair that keys by position alone, or is not there, is left alone.
    store.moveKey(0, 0, -1);
    store.loseKey(0, 0);
    store.addKeyPair();
    store.loseKey(0, 1);
    store.loseKey(0, 5);
    store.moveKey(3, 0, 1);
    expect(store.nodes[0].options.keys).toEqual([
      { left: -1, right: 0, column: { id: "", header: "级别" } },
      { left: 0, right: 0 },
    ]);
  });
});
