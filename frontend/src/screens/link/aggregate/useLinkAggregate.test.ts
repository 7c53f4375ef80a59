import { afterEach, describe, expect, test } from "vitest";
import { nextTick } from "vue";
import { options, table } from "../../../engines/association/testTables";
import { useLinkChain } from "../chain/useLinkChain";
import { endLinkScopes, linkScope } from "../linkTesting";
import { useLinkReview } from "../review/useLinkReview";
import { useLinkAggregate } from "./useLinkAggregate";

afterEach(endLinkScopes);

const base = table(
  ["编号", "金额"],
  [
    ["A1", 1],
    ["B2", 2],
  ],
);
const source = table(
  ["编号", "部门", "级别", "预算"],
  [
    ["A1", "销售部", "L1", 10],
    ["B2", "财务部", "L1", 20],
  ],
);

// One left join that brings 部门, 级别 and 预算, aggregated.
function setUp() {
  const { scope, store, run } = linkScope();
  store.baseTable.value = base;
  store.nodes.splice(0, 1, { id: 1, table: source, path: "", header: 1, options: options({ fields: [1, 2, 3] }) });
  store.setAggregate(true);
  const chain = run(() => useLinkChain(store));
  const review = run(() => useLinkReview(store, chain));
  const a = run(() => useLinkAggregate(store, chain, review));
  const shown = () => [
    a.tableHeaders.value,
    ...Array.from({ length: a.rowCount.value }, (_, p) => a.cellsAt(p).map((c) => c.value)),
  ];
  return { store, scope, a, shown };
}

describe("useLinkAggregate", () => {
  test("groups and sums only while switched on over a complete chain; otherwise the view's rows", () => {
    const { store, a, shown, scope } = setUp();
    expect(a.aggregateResult.value?.error).toBe("请选择要汇总的数值字段");
    // A failed aggregation shows the rows of the view.
    expect(shown()).toEqual([
      ["编号", "金额", "部门", "级别", "预算"],
      ["A1", "1", "销售部", "L1", "10"],
      ["B2", "2", "财务部", "L1", "20"],
    ]);
    expect(a.linkRowAt(0)?.status).toBe("已匹配");
    a.groupColumn.value = 3;
    a.sumColumns.value = [4, 1];
    expect(shown()).toEqual([
      ["级别", "记录数", "预算合计", "金额合计"],
      ["L1", "2", "30", "3"],
    ]);
    expect(a.linkRowAt(0)).toBeNull();
    // While a job runs the chain is not complete.
    store.busy.value = true;
    expect(a.aggregateResult.value).toBeNull();
    store.busy.value = false;
    a.switchedOn.value = false;
    expect([store.aggregateOn.value, a.aggregateResult.value]).toEqual([false, null]);
    expect(a.rowCount.value).toBe(2);
    scope.stop();
  });

  test("keeps the group and sums on their columns when a field before them goes, and drops a sum whose column went", async () => {
    const { store, a, shown, scope } = setUp();
    a.groupColumn.value = 3;
    a.sumColumns.value = [4];
    // 部门 unticked: 级别 and 预算 move one column to the left.
    store.setFields([2, 3]);
    await nextTick();
    expect([a.groupColumn.value, a.sumColumns.value]).toEqual([2, [3]]);
    expect(shown()).toEqual([
      ["级别", "记录数", "预算合计"],
      ["L1", "2", "30"],
    ]);
    // 预算 unticked and ticked again: it does not come back among the sums.
    store.setFields([2]);
    await nextTick();
    store.setFields([2, 3]);
    await nextTick();
    expect(a.sumColumns.value).toEqual([]);
    // No stage (the chain stopped before the node) drops nothing.
    a.sumColumns.value = [3];
    const table = store.baseTable.value;
    store.baseTable.value = null;
    await nextTick();
    expect(store.sumColumnIds.value).toHaveLength(1);
    store.baseTable.value = table;
    // 级别 unticked: grouping by it says so.
    store.setFields([1]);
    await nextTick();
    expect(a.aggregateResult.value).toEqual({ rows: [], error: "分组字段“级别”已不在结果中，请重新选择分组" });
    scope.stop();
  });

  test("stops dropping sums once its scope ends", async () => {
    const { store, a, scope } = setUp();
    a.sumColumns.value = [4];
    scope.stop();
    store.setFields([1]);
    await nextTick();
    expect(store.sumColumnIds.value).toHaveLength(1);
  });
});
