import { describe, expect, test } from "vitest";
import { buildChain } from "./chain";
import { BASE_SLOT, fileColumns } from "./columns";
import { optionsJson } from "./exportSheets";
import { options, reread, table } from "./testTables";
import type { KeyPair, LinkOptions, LinkTable, SourceNode } from "./types";

// A base, a source that brings 补贴 and 级别, one keyed on 级别 that brings 津贴, and one keyed on
// 津贴 that brings 说明: each later node joins on a column an earlier one added.
const base = table(
  ["员工编号", "姓名"],
  [
    ["E1", "甲"],
    ["E2", "乙"],
  ],
);
const staff = table(
  ["员工编号", "补贴", "级别", "姓名"],
  [
    ["E1", "100", "L1", "甲"],
    ["E2", "200", "L2", "乙"],
  ],
);
const grades = table(
  ["级别", "津贴"],
  [
    ["L1", "10"],
    ["L2", "20"],
  ],
);
const notes = table(
  ["津贴", "说明"],
  [
    ["10", "低"],
    ["20", "高"],
  ],
);

const slot = (id: number) => `来源${id}`;
/** A key on the column of that header as read in that slot; its position is left stale on purpose. */
function keyOn(t: LinkTable, where: string, header: string, right = 0): KeyPair {
  return { left: 99, right, column: { id: fileColumns(t, where)[t.headers.indexOf(header)], header } };
}
const node = (id: number, t: LinkTable, extra: Partial<LinkOptions>): SourceNode => ({
  id,
  table: t,
  path: t.path,
  header: 1,
  options: options(extra),
});
const chainOf = () => [
  node(1, staff, { fields: [1, 2] }),
  node(2, grades, { keys: [keyOn(staff, slot(1), "级别")], fields: [1] }),
  node(3, notes, { keys: [keyOn(grades, slot(2), "津贴")], fields: [1] }),
];
/** Per stage: the header its first key is on, then the statuses of its rows. */
const keyed = (nodes: SourceNode[]) => {
  const chain = buildChain(base, nodes);
  const stages = chain.stages.map((s) =>
    [s.input.headers[s.keys[0].left], ...s.output.rows.map((r) => r.status)].join(" "),
  );
  return { stages, failure: chain.failure, lost: chain.lost };
};
const LOST = (n: number, header: string) => `来源表 ${n} 的关联字段“${header}”已不在上游结果中，请重新选择关联字段。`;

describe("keys follow their columns along a chain", () => {
  test.each<
    [string, (nodes: SourceNode[]) => SourceNode[], string[], string, { node: number; pairs: number[] } | null]
  >([
    ["as set up", (n) => n, ["员工编号 已匹配 已匹配", "级别 已匹配 已匹配", "津贴 已匹配 已匹配"], "", null],
    [
      "a field before the key's column unticked",
      (n) => [node(1, staff, { fields: [2] }), n[1], n[2]],
      ["员工编号 已匹配 已匹配", "级别 已匹配 已匹配", "津贴 已匹配 已匹配"],
      "",
      null,
    ],
    [
      "the key's own column unticked",
      (n) => [node(1, staff, { fields: [1] }), n[1], n[2]],
      ["员工编号 已匹配 已匹配"],
      LOST(2, "级别"),
      { node: 1, pairs: [0] },
    ],
    [
      // 姓名 fills the base's column under "empty" and gets a column of its own under "append".
      "a field mode that adds a column before it",
      (n) => [node(1, staff, { fields: [3, 1, 2], fieldMode: "append" }), n[1], n[2]],
      ["员工编号 已匹配 已匹配", "级别 已匹配 已匹配", "津贴 已匹配 已匹配"],
      "",
      null,
    ],
    [
      "the middle source removed: a key on its column",
      (n) => [n[0], n[2]],
      ["员工编号 已匹配 已匹配"],
      LOST(2, "津贴"),
      { node: 1, pairs: [0] },
    ],
    [
      "the middle source removed: a key on an earlier source's column",
      (n) => [n[0], node(3, notes, { keys: [keyOn(staff, slot(1), "补贴")], fields: [1] })],
      ["员工编号 已匹配 已匹配", "补贴 未匹配 未匹配"],
      "",
      null,
    ],
    [
      "a key on a base column while an earlier source fills it",
      () => [
        node(1, staff, { fields: [3, 2] }),
        node(2, grades, { keys: [keyOn(base, BASE_SLOT, "姓名")], fields: [1] }),
      ],
      ["员工编号 已匹配 已匹配", "姓名 未匹配 未匹配"],
      "",
      null,
    ],
    [
      "the source reread: the same columns by their headers",
      (n) => [node(1, reread(staff), { fields: [1, 2] }), n[1], n[2]],
      ["员工编号 已匹配 已匹配", "级别 已匹配 已匹配", "津贴 已匹配 已匹配"],
      "",
      null,
    ],
    [
      "a cleared key",
      (n) => [
        n[0],
        node(2, grades, { keys: [{ left: -1, right: 0, column: { id: "", header: "级别" } }], fields: [1] }),
      ],
      ["员工编号 已匹配 已匹配"],
      LOST(2, "级别"),
      { node: 1, pairs: [0] },
    ],
  ])("%s", (_, change, stages, failure, lost) => {
    const got = keyed(change(chainOf()));
    expect(got.stages).toEqual(stages);
    expect(got.failure).toBe(failure);
    expect(got.lost).toEqual(lost);
  });

  test("the appended column of a field that now fills a base column is gone", () => {
    // Under "append" 姓名 is a column of its own (Sheet1.姓名); under "empty" it goes into the base's.
    const appended = node(1, staff, { fields: [3], fieldMode: "append" });
    const next = node(2, grades, { keys: [keyOn(staff, slot(1), "姓名")], fields: [1] });
    expect(keyed([appended, next]).failure).toBe("");
    expect(buildChain(base, [appended, next]).stages[1].input.headers).toEqual(["员工编号", "姓名", "Sheet1.姓名"]);
    const filled = { ...appended, options: { ...appended.options, fieldMode: "empty" as const } };
    expect(keyed([filled, next]).failure).toBe(LOST(2, "姓名"));
  });

  test("a cleared key is written to the rules with no column", () => {
    const cleared = options({ keys: [{ left: -1, right: 1, column: { id: "", header: "级别" } }] });
    expect(optionsJson(cleared)).toContain('"keys":[{"left":null,"right":1}]');
  });

  test("the node after the last stage gets its input with its columns", () => {
    const chain = buildChain(base, [node(1, staff, { fields: [1, 2] }), { ...node(2, grades, {}), table: null }]);
    expect(chain.next?.table.headers).toEqual(["员工编号", "姓名", "补贴", "级别"]);
    expect(chain.next?.columns).toEqual(chain.stages[0].outputColumns);
    expect(chain.stages[0].outputColumns.slice(2)).toEqual(fileColumns(staff, slot(1)).slice(1, 3));
    // Held duplicates give the next node no input.
    const held = buildChain(base, [
      node(
        1,
        table(
          ["员工编号", "x"],
          [
            ["E1", "a"],
            ["E1", "b"],
          ],
        ),
        {},
      ),
      node(2, grades, {}),
    ]);
    expect(held.next).toBeNull();
  });

  test("a full join's source-only row is matched by its key at the next node", () => {
    const first = table(
      ["员工编号", "级别"],
      [
        ["E1", "L1"],
        ["E099", "L9"],
      ],
    );
    const second = table(["员工编号", "部门"], [["E099", "审计部"]]);
    const chain = buildChain(base, [node(1, first, { join: "full" }), node(2, second, {})]);
    expect(chain.stages[1].output.rows.map((r) => [r.status, ...r.cells.map((c) => c.value)].join(" "))).toEqual([
      "未匹配 E1 甲 L1 ",
      "未匹配 E2 乙  ",
      "已匹配 E099  L9 审计部",
    ]);
  });
});
