import { afterEach, describe, expect, test } from "vitest";
import { markRaw, nextTick } from "vue";
import { fileColumns, type LinkOptions, type LinkTable, type SourceNode } from "../../../engines/association";
import { options, table as plainTable } from "../../../engines/association/testTables";
import { endLinkScopes, linkScope } from "../linkTesting";
import { useLinkChain } from "./useLinkChain";

afterEach(endLinkScopes);

// Tables are held raw, as the screen holds them.
const table = (...args: Parameters<typeof plainTable>) => markRaw(plainTable(...args));
// Source 1 brings 补贴 and 级别; source 2 joins on 级别 as read in source 1's slot.
const base = table(
  ["员工编号", "姓名"],
  [
    ["E1", "甲"],
    ["E2", "乙"],
  ],
);
const staff = table(
  ["员工编号", "补贴", "级别"],
  [
    ["E1", "100", "L1"],
    ["E2", "200", "L2"],
  ],
);
const grades = table(
  ["级别", "津贴"],
  [
    ["L1", "10"],
    ["L2", "20"],
  ],
);
const node = (id: number, t: LinkTable | null, extra: Partial<LinkOptions> = {}): SourceNode => ({
  id,
  table: t,
  path: t?.path ?? "",
  header: 1,
  options: options(extra),
});
const onGrade = () => ({ left: 3, right: 0, column: { id: fileColumns(staff, "来源1")[2], header: "级别" } });

function setUp(list: SourceNode[]) {
  const { scope, store, run } = linkScope();
  store.baseTable.value = base;
  store.nodes.splice(0, store.nodes.length, ...list);
  const c = run(() => useLinkChain(store));
  const { baseTable, nodes, currentNode, busy } = store;
  return { baseTable, nodes, currentNode, busy, scope, c };
}

describe("useLinkChain", () => {
  test("follows the tables and options; the text of a path box changes no result", () => {
    const { nodes, baseTable, c, scope } = setUp([node(1, staff, { fields: [1, 2] })]);
    const first = c.chain.value;
    expect(first.stages).toHaveLength(1);
    nodes[0].path = "/d/typed.xlsx";
    expect(c.chain.value.stages[0].output).toBe(first.stages[0].output);
    nodes[0].options.fields = [1];
    expect(c.chain.value.stages[0].output.headers).toEqual(["员工编号", "姓名", "补贴"]);
    baseTable.value = null;
    expect(c.chain.value.stages).toEqual([]);
    expect(c.currentInput.value).toBeNull();
    scope.stop();
  });

  test("the stage, input and completeness of the node shown", () => {
    const { nodes, currentNode, busy, c, scope } = setUp([node(1, staff, { fields: [1, 2] }), node(2, null)]);
    currentNode.value = 1;
    expect(c.currentStage.value).toBeNull();
    expect(c.currentInput.value?.headers).toEqual(["员工编号", "姓名", "补贴", "级别"]);
    expect(c.chainComplete.value).toBe(false);
    nodes[1].table = grades;
    nodes[1].options.keys = [onGrade()];
    expect(c.currentStage.value?.output.rows.map((r) => r.status)).toEqual(["已匹配", "已匹配"]);
    expect(c.lastStage.value).toBe(c.currentStage.value);
    expect(c.chainComplete.value).toBe(true);
    busy.value = true;
    expect(c.chainComplete.value).toBe(false);
    busy.value = false;
    // Held duplicates stop the chain before the second node, with the alert's note.
    nodes[0].table = table(
      ["员工编号", "补贴", "级别"],
      [
        ["E1", "100", "L1"],
        ["E1", "300", "L3"],
      ],
    );
    expect(c.chainComplete.value).toBe(false);
    expect(c.currentInput.value).toBeNull();
    expect(c.chainAlert.value).toBe("来源表 1 有 1 条重复键待处理，下游暂停。 不自动取第一条，不展开主表金额。");
    scope.stop();
  });

  test("keeps a key's box on its column, clears a key whose column is gone, and stops doing so with its scope", async () => {
    const { nodes, c, scope } = setUp([node(1, staff, { fields: [1, 2] }), node(2, grades, { keys: [onGrade()] })]);
    await nextTick();
    expect(nodes[1].options.keys[0].left).toBe(3);
    // 补贴 unticked: 级别 moves one column to the left.
    nodes[0].options.fields = [2];
    await nextTick();
    expect(nodes[1].options.keys[0]).toMatchObject({ left: 2, column: { header: "级别" } });
    // 级别 unticked: the key is cleared, and stays cleared when the column comes back.
    nodes[0].options.fields = [1];
    await nextTick();
    expect(nodes[1].options.keys[0]).toEqual({ left: -1, right: 0, column: { id: "", header: "级别" } });
    expect(c.chain.value.failure).toBe("来源表 2 的关联字段“级别”已不在上游结果中，请重新选择关联字段。");
    nodes[0].options.fields = [1, 2];
    await nextTick();
    expect(nodes[1].options.keys[0].left).toBe(-1);

    nodes[1].options.keys = [onGrade()];
    await nextTick();
    expect(nodes[1].options.keys[0].left).toBe(3);
    scope.stop();
    nodes[0].options.fields = [2];
    await nextTick();
    expect(nodes[1].options.keys[0].left).toBe(3);
  });
});
