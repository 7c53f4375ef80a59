import { afterEach, describe, expect, test, vi } from "vitest";
import { nextTick } from "vue";
import type { DataTable } from "../../bridge/records";
import { record } from "../../engines/association/testTables";
import { installFakeHost, settle } from "../../testing/fakeHost";
import type { LinkStore } from "./linkStore";
import { endLinkScopes, linkScope } from "./linkTesting";
import { useLinkFlow } from "./useLinkFlow";

const base = record(["编号", "名称"], [["A1", "甲"]], { path: "/ex/base.xlsx" });
const source = record(["编号", "部门", "级别"], [["A1", "销售部", "L1"]], { path: "/ex/source.xlsx" });

afterEach(endLinkScopes);

// Two nodes, the second shown, the review on its third row with a column summed and the aggregation on.
function setUp() {
  const { scope, store, run } = linkScope();
  const rows = { toTop: vi.fn() };
  const flow = run(() => useLinkFlow(store, { rows }));
  store.addSourceNode();
  store.setAggregate(true);
  store.setBaseHeader(4);
  store.showStatus("已导出独立结果表：/o.xlsx");
  const chosen = async () => {
    await nextTick();
    store.selectRow(2);
    store.setSumColumns(["x"]);
    rows.toTop.mockClear();
  };
  return { store, rows, flow, scope, chosen };
}
const review = (store: LinkStore) => [store.selectedRow.value, store.sumColumnIds.value.length];

describe("useLinkFlow", () => {
  test.each<[string, (s: LinkStore) => void]>([
    ["another view", (s) => s.showView("unmatched")],
    ["another node", (s) => s.showNode(0)],
    ["the aggregation", (s) => s.setAggregate(false)],
  ])(
    "%s shows the review from its first row and the list from its top, until the screen is gone",
    async (_, change) => {
      const { store, rows, scope, chosen } = setUp();
      await chosen();
      change(store);
      await nextTick();
      expect([store.selectedRow.value, rows.toTop.mock.calls.length]).toEqual([0, 1]);
      // Anything else (a new stage, a choice) keeps the selection where it is.
      store.selectRow(1);
      store.setJoin("inner");
      store.setFields([1]);
      await nextTick();
      expect([store.selectedRow.value, rows.toTop.mock.calls.length]).toEqual([1, 1]);
      scope.stop();
      store.showView("conflicts");
      store.showNode(1);
      store.setAggregate(true);
      await nextTick();
      expect([store.selectedRow.value, rows.toTop.mock.calls.length]).toEqual([1, 1]);
    },
  );

  test("the example without the desktop host: built in the page, what was chosen left as it was", async () => {
    const { store, flow, chosen } = setUp();
    await chosen();
    store.showError("请在桌面程序打开本地工作簿；浏览器可以载入示例。");
    await flow.loadLinkExample();
    expect(store.errorText.value).toBe("");
    expect(store.statusText.value).toBe("示例已加载，E002来源重复，请在下方选择记录或显式先汇总来源。");
    expect([
      store.baseTable.value?.path,
      store.nodes.length,
      store.nodes[0].table?.path,
      store.nodes[0].options.fields,
    ]).toEqual(["工资明细.xlsx", 1, "员工基础信息.xlsx", [2]]);
    expect([store.aggregateOn.value, store.baseHeader.value, store.currentNode.value]).toEqual([true, 4, 0]);
    // Node 2 went, so the node shown changed: the review starts at its first row, but nothing summed goes.
    await nextTick();
    expect(review(store)).toEqual([0, 1]);
  });

  test("the example files: read together, the aggregation off, the header row back to 1, the review from its start", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    installFakeHost({
      invoke: (name, args) => {
        calls.push([name, args]);
        if (name === "example_paths") return { base: "/ex/base.xlsx", source: "/ex/source.xlsx" };
        return args.path === "/ex/base.xlsx" ? base : source;
      },
    });
    const { store, flow, chosen } = setUp();
    await chosen();
    await flow.loadLinkExample();
    expect(calls).toEqual([
      ["example_paths", { tool: "linkmatch" }],
      ["read_table", { path: "/ex/base.xlsx", sheet: null, header: 1 }],
      ["read_table", { path: "/ex/source.xlsx", sheet: null, header: 1 }],
    ]);
    expect([
      store.baseTable.value?.path,
      store.baseHeader.value,
      store.nodes.length,
      store.currentNode.value,
      store.nodes[0].options.fields,
    ]).toEqual(["/ex/base.xlsx", 1, 1, 0, [2]]);
    expect([store.aggregateOn.value, ...review(store)]).toEqual([false, 0, 0]);
    expect(store.statusText.value).toBe("已载入Excel示例文件：E002来源重复，请选择来源或先汇总。");

    // A failure says why and keeps the tables; no success is left beside it.
    installFakeHost({
      invoke: () => {
        throw "示例文件不存在";
      },
    });
    await flow.loadLinkExample();
    expect([store.errorText.value, store.statusText.value, store.jobs.value, store.baseTable.value?.path]).toEqual([
      "示例文件不存在",
      "",
      0,
      "/ex/base.xlsx",
    ]);
  });

  test("example files answered after the screen is gone show nothing", async () => {
    let answer: (t: DataTable) => void = () => {};
    installFakeHost({
      invoke: (name, args) => {
        if (name === "example_paths") return { base: "/ex/base.xlsx", source: "/ex/source.xlsx" };
        return args.path === "/ex/base.xlsx" ? new Promise<DataTable>((resolve) => (answer = resolve)) : source;
      },
    });
    const { store, flow, scope } = setUp();
    const loading = flow.loadLinkExample();
    await settle();
    scope.stop();
    answer(base);
    await loading;
    expect([store.baseTable.value, store.nodes.length, store.aggregateOn.value, store.jobs.value]).toEqual([
      null,
      2,
      true,
      0,
    ]);
  });
});
