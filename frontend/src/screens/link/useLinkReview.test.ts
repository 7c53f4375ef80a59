import { describe, expect, test, vi } from "vitest";
import { effectScope, nextTick, ref, shallowRef } from "vue";
import { buildChain, type LinkStage } from "../../engines/association";
import { options, table } from "../../engines/association/testTables";
import { useLinkReview } from "./useLinkReview";

// A1 matched, B2 held with two hits, C3 unmatched.
const base = table(["编号", "名称"], [["A1", "甲"], ["B2", "乙"], ["C3", "丙"]]);
const source = table(["编号", "部门"], [["A1", "销售部"], ["B2", "财务部"], ["B2", "运营部"]]);
const stage = (join: "left" | "inner") =>
  buildChain(base, [{ id: 1, table: source, path: "", header: 1, options: options({ join }) }]).stages[0];

function setUp() {
  const currentStage = shallowRef<LinkStage | null>(stage("left"));
  const currentNode = ref(0);
  const aggregateOn = ref(false);
  const onSwitch = vi.fn();
  const scope = effectScope();
  const r = scope.run(() => useLinkReview({ currentStage, currentNode, aggregateOn, onSwitch }))!;
  return { currentStage, currentNode, aggregateOn, onSwitch, scope, r };
}

describe("useLinkReview", () => {
  test("a view's rows and the selected one, which follows the stage", () => {
    const { currentStage, r, scope } = setUp();
    r.selectedRow.value = 2;
    expect(r.selected.value?.status).toBe("未匹配");
    r.view.value = "conflicts";
    expect([...r.viewRows.value].map((row) => row.status)).toEqual(["重复键待处理"]);
    // An inner join drops C3 from the result; the review still lists it.
    currentStage.value = stage("inner");
    r.view.value = "unmatched";
    expect([...r.viewRows.value].map((row) => row.left)).toEqual([2]);
    r.selectedRow.value = 1;
    expect(r.selected.value).toBeNull();
    currentStage.value = null;
    expect([...r.viewRows.value]).toEqual([]);
    scope.stop();
  });

  test.each([
    ["another view", (s: ReturnType<typeof setUp>) => (s.r.view.value = "unmatched")],
    ["another node", (s: ReturnType<typeof setUp>) => (s.currentNode.value = 1)],
    ["the aggregation", (s: ReturnType<typeof setUp>) => (s.aggregateOn.value = true)],
  ])("%s selects the first row and sends the list to its top, until the scope ends", async (_, change) => {
    const s = setUp();
    s.r.selectedRow.value = 2;
    change(s);
    await nextTick();
    expect(s.r.selectedRow.value).toBe(0);
    expect(s.onSwitch).toHaveBeenCalledTimes(1);
    // A new stage (another join, a decision) keeps the selection where it is.
    s.r.selectedRow.value = 1;
    s.currentStage.value = stage("inner");
    await nextTick();
    expect(s.r.selectedRow.value).toBe(1);
    s.scope.stop();
    s.r.view.value = "conflicts";
    s.currentNode.value = 5;
    s.aggregateOn.value = false;
    await nextTick();
    expect(s.r.selectedRow.value).toBe(1);
    expect(s.onSwitch).toHaveBeenCalledTimes(1);
  });
});
