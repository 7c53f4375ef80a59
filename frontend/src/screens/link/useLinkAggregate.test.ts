import { describe, expect, test } from "vitest";
import { computed, effectScope, nextTick, ref, shallowRef } from "vue";
import { buildChain, type LinkStage } from "../../engines/association";
import { options, table } from "../../engines/association/testTables";
import { viewRowsOf } from "./linkLogic";
import { useLinkAggregate } from "./useLinkAggregate";

const base = table(["编号", "金额"], [["A1", 1], ["B2", 2]]);
const source = table(["编号", "部门", "级别", "预算"], [["A1", "销售部", "L1", 10], ["B2", "财务部", "L1", 20]]);
/** The stage of one left join that brings these source fields. */
const stage = (fields: number[]) =>
  buildChain(base, [{ id: 1, table: source, path: "", header: 1, options: options({ fields }) }]).stages[0];

function setUp() {
  const currentStage = shallowRef<LinkStage | null>(stage([1, 2, 3]));
  const chainComplete = ref(true);
  const aggregateOn = ref(true);
  const viewRows = computed(() => viewRowsOf(currentStage.value, "all"));
  const scope = effectScope();
  const a = scope.run(() => useLinkAggregate({ currentStage, chainComplete, viewRows, aggregateOn }))!;
  const shown = () => [a.tableHeaders.value, ...Array.from({ length: a.rowCount.value }, (_, p) => a.cellsAt(p).map((c) => c.value))];
  return { currentStage, chainComplete, aggregateOn, scope, a, shown };
}

describe("useLinkAggregate", () => {
  test("groups and sums only while switched on over a complete chain; otherwise the view's rows", () => {
    const { chainComplete, aggregateOn, a, shown, scope } = setUp();
    expect(a.aggregateResult.value?.error).toBe("请选择要汇总的数值字段");
    // A failed aggregation shows the rows of the view.
    expect(shown()).toEqual([["编号", "金额", "部门", "级别", "预算"], ["A1", "1", "销售部", "L1", "10"], ["B2", "2", "财务部", "L1", "20"]]);
    expect(a.linkRowAt(0)?.status).toBe("已匹配");
    a.groupColumn.value = 3;
    a.sumColumns.value = [4, 1];
    expect(shown()).toEqual([["级别", "记录数", "预算合计", "金额合计"], ["L1", "2", "30", "3"]]);
    expect(a.linkRowAt(0)).toBeNull();
    chainComplete.value = false;
    expect(a.aggregateResult.value).toBeNull();
    chainComplete.value = true;
    aggregateOn.value = false;
    expect(a.aggregateResult.value).toBeNull();
    expect(a.rowCount.value).toBe(2);
    scope.stop();
  });

  test("keeps the group and sums on their columns when a field before them goes, and drops a sum whose column went", async () => {
    const { currentStage, a, shown, scope } = setUp();
    a.groupColumn.value = 3;
    a.sumColumns.value = [4];
    // 部门 unticked: 级别 and 预算 move one column to the left.
    currentStage.value = stage([2, 3]);
    await nextTick();
    expect([a.groupColumn.value, a.sumColumns.value]).toEqual([2, [3]]);
    expect(shown()).toEqual([["级别", "记录数", "预算合计"], ["L1", "2", "30"]]);
    // 预算 unticked and ticked again: it does not come back among the sums.
    currentStage.value = stage([2]);
    await nextTick();
    currentStage.value = stage([2, 3]);
    await nextTick();
    expect(a.sumColumns.value).toEqual([]);
    // No stage (the chain stopped before the node) drops nothing.
    a.sumColumns.value = [3];
    currentStage.value = null;
    await nextTick();
    expect(a.sumColumnIds.value).toHaveLength(1);
    // 级别 unticked: grouping by it says so.
    currentStage.value = stage([1]);
    await nextTick();
    expect(a.aggregateResult.value).toEqual({ rows: [], error: "分组字段“级别”已不在结果中，请重新选择分组" });
    scope.stop();
  });

  test("stops dropping sums once its scope ends", async () => {
    const { currentStage, a, scope } = setUp();
    a.sumColumns.value = [4];
    scope.stop();
    currentStage.value = stage([1]);
    await nextTick();
    expect(a.sumColumnIds.value).toHaveLength(1);
  });
});
