import { describe, expect, test } from "vitest";
import { joinTables, keyText } from "./join";
import { options, table } from "./testTables";
import type { JoinKind, LinkOptions } from "./types";

const values = (cells: { value: string }[]) => cells.map((c) => c.value);
const summary = (result: ReturnType<typeof joinTables>) =>
  result.rows.map((r) => [String(r.left), r.right.join("|"), r.status, r.relation, ...values(r.cells)].join(" "));

describe("key texts", () => {
  test.each([
    [["E001"], true, false, '["E001"]'],
    [["E001"], true, true, '["e001"]'],
    [[" \t\u00a0\u3000\ufeff\u2028x\u2029\r\n\v\f"], true, false, '["x"]'],
    [["  "], true, false, ""],
    [["  "], false, false, '["  "]'],
    [["a", ""], true, false, ""],
    [["a", "bc"], true, false, '["a","bc"]'],
    [["ab", "c"], true, false, '["ab","c"]'],
    [['q"\\'], true, false, '["q\\"\\\\"]'],
    [["ÄΣİ"], true, true, JSON.stringify(["ÄΣİ".toLowerCase()])],
    [["ÄΣA"], true, true, '["äσa"]'],
  ])("%j trim=%s ignoreCase=%s", (parts, trim, ignoreCase, expected) => {
    expect(keyText(parts, trim, ignoreCase)).toBe(expected);
  });
});

// The screen's in-memory example: E001 twice in the base, E002 twice in the source.
const base = table(
  ["员工编号", "姓名", "月份", "基本工资", "奖金"],
  [
    ["E001", "甲", "2026-09", 6000, 1000],
    ["E001", "甲", "2026-10", 6100, 900],
    ["E002", "乙", "2026-10", 7000, 500],
    ["E003", "丙", "2026-10", 5000, 800],
    ["E004", "丁", "2026-10", 5600, 400],
  ],
  { path: "工资明细.xlsx" },
);
const staff = table(
  ["员工编号", "姓名", "部门"],
  [
    ["E001", "甲", "销售部"],
    ["E002", "乙", "财务部"],
    ["E002", "乙", "运营部"],
    ["E003", "丙", "行政部"],
    ["E005", "戊", "技术部"],
  ],
  { path: "员工基础信息.xlsx" },
);
const dept = (extra: Partial<LinkOptions> = {}) => options({ fields: [2], ...extra });

describe("joinTables", () => {
  test("refuses without a key or a field", () => {
    expect(() => joinTables(base, staff, dept({ keys: [] }))).toThrow("至少选择一个关联字段和一个补充字段");
    expect(() => joinTables(base, staff, dept({ fields: [] }))).toThrow("至少选择一个关联字段和一个补充字段");
  });

  const E = {
    e001a: "0 0 已匹配 多对一 E001 甲 2026-09 6000 1000 销售部",
    e001b: "1 0 已匹配 多对一 E001 甲 2026-10 6100 900 销售部",
    e002held: "2 1|2 重复键待处理 一对多 E002 乙 2026-10 7000 500 ",
    e002chosen: "2 2 已匹配 一对多 E002 乙 2026-10 7000 500 运营部",
    e003: "3 3 已匹配 一对一 E003 丙 2026-10 5000 800 行政部",
    e004: "4  未匹配 — E004 丁 2026-10 5600 400 ",
    e005: "null 4 仅来源 — E005     技术部",
    e002src1: "null 1 仅来源 — E002     财务部",
  };
  const decided = new Map([['["E002"]', 2]]);
  test.each<[JoinKind, Map<string, number>, string[], number]>([
    ["left", new Map(), [E.e001a, E.e001b, E.e002held, E.e003, E.e004], 1],
    ["inner", new Map(), [E.e001a, E.e001b, E.e002held, E.e003], 1],
    ["full", new Map(), [E.e001a, E.e001b, E.e002held, E.e003, E.e004, E.e005], 1],
    ["anti", new Map(), [E.e004], 0],
    ["sourceAnti", new Map(), [E.e005], 0],
    ["bothAnti", new Map(), [E.e004, E.e005], 0],
    ["left", decided, [E.e001a, E.e001b, E.e002chosen, E.e003, E.e004], 0],
    ["full", decided, [E.e001a, E.e001b, E.e002chosen, E.e003, E.e004, E.e002src1, E.e005], 0],
    ["sourceAnti", decided, [E.e002src1, E.e005], 0],
  ])("%s join, decisions %j", (join, decisions, rows, pending) => {
    const result = joinTables(base, staff, dept({ join, decisions }));
    expect(result.headers).toEqual(["员工编号", "姓名", "月份", "基本工资", "奖金", "部门"]);
    expect(summary(result)).toEqual(rows);
    expect(result.pending).toBe(pending);
    for (const r of result.rows) expect(r.cells).toHaveLength(result.headers.length);
  });

  test("a decision for a row that is no longer a hit is ignored; it applies to every row of its key", () => {
    const stale = joinTables(base, staff, dept({ decisions: new Map([['["E002"]', 4]]) }));
    expect(stale.rows[2].status).toBe("重复键待处理");
    const twice = table(["k"], [["E002"], ["E002"]]);
    const result = joinTables(twice, staff, options({ fields: [2], decisions: decided }));
    expect(summary(result)).toEqual(["0 2 已匹配 多对多 E002 运营部", "1 2 已匹配 多对多 E002 运营部"]);
  });

  test("aggregateSource merges numbers exactly and texts distinct in order", () => {
    const src = table(
      ["k", "amount", "dept"],
      [
        ["A", 6000, "销售部"],
        ["A", { value: "500.25", kind: "number", formula: null }, "销售部"],
        ["B", "", "销售部"],
        ["B", "", "财务部"],
        ["C", "", ""],
        ["C", "", ""],
      ],
    );
    const inp = table(["k"], [["A"], ["B"], ["C"]]);
    const result = joinTables(inp, src, options({ fields: [1, 2], aggregateSource: true }));
    expect(result.rows.map((r) => r.cells.slice(1).map((c) => `${c.kind}:${c.value}`))).toEqual([
      ["number:6500.25", "text:销售部"],
      ["number:0", "text:销售部、财务部"],
      ["number:0", "number:0"],
    ]);
    expect(result.rows.map((r) => [r.status, r.relation, r.right.join("|")])).toEqual([
      ["已匹配", "一对多", "0|1"],
      ["已匹配", "一对多", "2|3"],
      ["已匹配", "一对多", "4|5"],
    ]);
    expect(result.pending).toBe(0);
    const bad = table(
      ["k", "n"],
      [
        ["A", 1],
        ["A", { value: "x", kind: "number", formula: null }],
      ],
    );
    expect(() => joinTables(inp, bad, options({ aggregateSource: true }))).toThrow("汇总字段包含非数值，请先处理");
  });

  test("empty keys never match; blanks are a key without trim", () => {
    const inp = table(
      ["k", "v"],
      [
        ["", "a"],
        ["  ", "b"],
        ["  ", "c"],
      ],
    );
    const src = table(
      ["k", "f"],
      [
        ["", "x"],
        ["  ", "y"],
      ],
    );
    expect(summary(joinTables(inp, src, options({ join: "full" })))).toEqual([
      "0  空键 —  a ",
      "1  空键 —    b ",
      "2  空键 —    c ",
      "null 0 仅来源 —   x",
      "null 1 仅来源 —     y",
    ]);
    const off = joinTables(inp, src, options({ trim: false, join: "full" }));
    expect(off.rows.map((r) => [r.status, r.relation, r.key])).toEqual([
      ["空键", "—", ""],
      ["已匹配", "多对一", '["  "]'],
      ["已匹配", "多对一", '["  "]'],
      ["仅来源", "—", ""],
    ]);
  });

  test("one-column key texts are the JSON of the value, whatever characters it holds", () => {
    const texts = ['a"b', "c\\d", "tab\tx", "\u0001", "😀", "lone\ud800", "a\u2028b", "plain", "中文"];
    const inp = table(
      ["k"],
      texts.map((t) => [t]),
    );
    const src = table(
      ["k", "f"],
      texts.map((t, i) => [t, `v${i}`]),
    );
    const result = joinTables(inp, src, options({ fields: [1], join: "full" }));
    expect(result.rows.map((r) => r.key)).toEqual(texts.map((t) => JSON.stringify([t])));
    expect(result.rows.map((r) => r.cells[1].value)).toEqual(texts.map((_, i) => `v${i}`));
  });

  test("compound keys compare part by part", () => {
    const inp = table(
      ["a", "b"],
      [
        ["a", "bc"],
        ["ab", "c"],
      ],
    );
    const src = table(["a", "b", "f"], [["ab", "c", "second"]]);
    const result = joinTables(
      inp,
      src,
      options({
        keys: [
          { left: 0, right: 0 },
          { left: 1, right: 1 },
        ],
        fields: [2],
      }),
    );
    expect(result.rows.map((r) => [r.status, r.key, r.cells[2].value])).toEqual([
      ["未匹配", '["a","bc"]', ""],
      ["已匹配", '["ab","c"]', "second"],
    ]);
  });

  test("manual confirmations link unmatched rows only", () => {
    const manual = new Map([
      [4, 4],
      [3, 0],
      [0, 99],
    ]);
    const result = joinTables(base, staff, dept({ manual }));
    expect(result.rows.map((r) => `${r.status}|${r.relation}|${r.right.join(",")}|${r.cells[5].value}`)).toEqual([
      "已匹配|多对一|0|销售部",
      "已匹配|多对一|0|销售部",
      "重复键待处理|一对多|1,2|",
      "已匹配|一对一|3|行政部",
      "人工确认|一对一|4|技术部",
    ]);
    const emptyKey = joinTables(table(["k"], [[""]]), staff, dept({ manual: new Map([[0, 3]]) }));
    expect(emptyKey.rows.map((r) => [r.status, r.cells[1].value])).toEqual([["空键", "行政部"]]);
  });

  describe("field modes and header naming", () => {
    const inp = table(
      ["k", "部门", "姓名"],
      [
        ["A", "", "x"],
        ["B", " ", "y"],
        ["C", "旧", "z"],
        ["D", "旧", "w"],
        ["E", "", "v"],
      ],
    );
    const src = table(
      ["k", "部门", "姓名", ""],
      [
        ["A", "新A", "n"],
        ["B", "新B", "n"],
        ["C", "", "n"],
        ["E", "", "n"],
        ["E", "e2", "n"],
        ["F", "新F", "nf", "q"],
      ],
      { active: "员工" },
    );
    test.each<[LinkOptions["fieldMode"], string[], string[]]>([
      ["empty", ["k", "部门", "姓名", "列4"], ["A 新A x ", "B   y ", "C 旧 z ", "D 旧 w ", "E  v ", "F 新F nf q"]],
      ["overwrite", ["k", "部门", "姓名", "列4"], ["A 新A n ", "B 新B n ", "C  n ", "D 旧 w ", "E  v ", "F 新F nf q"]],
      [
        "append",
        ["k", "部门", "姓名", "员工.部门", "员工.姓名", "列4"],
        ["A  x 新A n ", "B   y 新B n ", "C 旧 z  n ", "D 旧 w   ", "E  v   ", "F   新F nf q"],
      ],
    ])("%s", (fieldMode, headers, rows) => {
      const result = joinTables(inp, src, options({ fieldMode, fields: [1, 2, 3], join: "full" }));
      expect(result.headers).toEqual(headers);
      expect(result.rows.map((r) => values(r.cells).join(" "))).toEqual(rows);
    });
    test("source-only rows fill input columns only from chosen fields and their key", () => {
      const result = joinTables(inp, src, options({ fieldMode: "empty", fields: [3], join: "sourceAnti" }));
      expect(result.rows.map((r) => values(r.cells).join(" "))).toEqual(["F   q"]);
    });
  });

  // A source-only row carries its own key in the key columns, ticked as a field or not, so that it is
  // listed with its key and a later node can join it.
  describe("source-only rows keep their keys", () => {
    const inp = table(
      ["名称", "工号", "月份"],
      [
        ["甲", "E1", "9"],
        ["乙", "E2", "9"],
      ],
    );
    const src = table(
      ["编号", "月份", "级别"],
      [
        ["E1", "9", "A"],
        [{ value: "E9", kind: "text", formula: "X1" }, " 10", "B"],
        ["E2", "8", "C"],
        ["E7", "", "D"],
      ],
    );
    const one = [{ left: 1, right: 0 }];
    const two = [
      { left: 1, right: 0 },
      { left: 2, right: 1 },
    ];
    const k9 = '["E9"]';
    const k7 = '["E7"]';
    test.each<[string, JoinKind, LinkOptions["keys"], LinkOptions["fieldMode"], number[], string[], string[]]>([
      ["full join", "full", one, "empty", [2], ["甲 E1 9 A", "乙 E2 9 C", " E9  B", " E7  D"], [k9, k7]],
      ["source anti join", "sourceAnti", one, "empty", [2], [" E9  B", " E7  D"], [k9, k7]],
      ["both anti join", "bothAnti", one, "empty", [2], [" E9  B", " E7  D"], [k9, k7]],
      [
        "key also a field",
        "full",
        one,
        "append",
        [0, 2],
        ["甲 E1 9 E1 A", "乙 E2 9 E2 C", " E9  E9 B", " E7  E7 D"],
        [k9, k7],
      ],
      // The part " 10" as in the source cell; the row whose second part is empty has an empty key.
      [
        "compound key",
        "full",
        two,
        "empty",
        [2],
        ["甲 E1 9 A", "乙 E2 9 ", " E9  10 B", " E2 8 C", " E7  D"],
        ['["E9","10"]', '["E2","8"]', ""],
      ],
    ])("%s", (_, join, keys, fieldMode, fields, rows, onlyKeys) => {
      const result = joinTables(inp, src, options({ keys, fields, fieldMode, join }));
      expect(result.rows.map((r) => values(r.cells).join(" "))).toEqual(rows);
      const only = result.rows.filter((r) => r.left === null);
      expect(only.map((r) => r.key)).toEqual(onlyKeys);
      for (const r of only) expect(r.cells.every((c) => c.formula === null)).toBe(true);
    });
    test.each<JoinKind>(["left", "inner", "anti"])("a %s join adds none", (join) => {
      expect(joinTables(inp, src, options({ keys: one, fields: [2], join })).rows.every((r) => r.left !== null)).toBe(
        true,
      );
    });
  });

  test("no formula travels into a result", () => {
    const inp = table(["k", "v"], [["A", { value: "1", kind: "number", formula: "B1" }]]);
    const src = table(["k", "f"], [["A", { value: "2", kind: "number", formula: "SUM(X1)" }]]);
    const result = joinTables(inp, src, options({ join: "full" }));
    expect(result.rows[0].cells.map((c) => c.formula)).toEqual([null, null, null]);
    expect(values(result.rows[0].cells)).toEqual(["A", "1", "2"]);
  });
});
