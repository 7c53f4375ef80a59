import { describe, expect, test } from "vitest";
import { aggregateGroups, aggregateHeaders } from "./aggregate";
import { linkedCopyBlocker } from "./blocker";
import { buildChain } from "./chain";
import { sumDecimals } from "./decimal";
import { exportSheets, exportSources, linkedCopyRequest, optionsJson } from "./exportSheets";
import { joinTables } from "./join";
import { similarCandidates } from "./similar";
import { cell, options, table } from "./testTables";
import type { JoinKind, LinkRow, SourceNode } from "./types";

describe("sumDecimals", () => {
  test.each([
    [["1.50", "2"], "3.50"],
    [["-0.5", "0.5"], "0.0"],
    [[], "0"],
    [["", "  "], "0"],
    [["007", "+1"], "8"],
    [["6000", "500.25"], "6500.25"],
    [["-1", "0.25"], "-0.75"],
    [["0.1", "0.2"], "0.3"],
    [["99999999999999999999", "1"], "100000000000000000000"],
    [["0.00000000000000000001", "1"], "1.00000000000000000001"],
    [[" 5"], "__fail"],
  ])("%j gives %s", (values, expected) => {
    if (expected === "__fail") expect(() => sumDecimals(values)).toThrow("汇总字段包含非数值，请先处理");
    else expect(sumDecimals(values)).toBe(expected);
  });
  test.each([["1e5"], ["1,000"], [".5"], ["5."], ["1 000"], ["-"], ["１"]])("%s is refused", (value) => {
    expect(() => sumDecimals([value])).toThrow("汇总字段包含非数值，请先处理");
  });
  test("more than 20 fraction digits", () => {
    expect(() => sumDecimals(["0." + "1".repeat(21)])).toThrow("数值精度超过20位");
  });
});

const row = (cells: (string | number)[], right: number[], left: number | null = 0): LinkRow => ({
  cells: cells.map(cell),
  left,
  right,
  key: "",
  status: "已匹配",
  relation: "一对一",
});

describe("aggregateGroups", () => {
  const rows = [
    row(["销售部", 10, "1.5"], [0]),
    row(["", 5, "2"], [1]),
    row(["销售部", 1, ""], [2]),
    row(["（空）", 2, "1"], [3]),
  ];
  test("groups in first-row order, counts and exact sums", () => {
    expect(aggregateGroups(rows, 0, [1, 2], 3).map((r) => r.map((c) => `${c.kind}:${c.value}`))).toEqual([
      ["text:销售部", "number:2", "number:11", "number:1.5"],
      ["text:（空）", "number:2", "number:7", "number:3"],
    ]);
    expect(aggregateHeaders(["部门", "金额", "x"], 0, [1, 2])).toEqual(["部门", "记录数", "金额合计", "x合计"]);
    expect(aggregateHeaders(["", "金额"], 0, [1])[0]).toBe("分组");
  });
  test("refusals", () => {
    expect(() => aggregateGroups(rows, 0, [])).toThrow("请选择要汇总的数值字段");
    const shared = [row(["a", 1, 5], [0]), row(["a", 2, 5], [0])];
    const message = "来源数值被多条主表记录引用，直接求和会重复计入；请改选主表数值或先按来源粒度汇总。";
    expect(() => aggregateGroups(shared, 0, [2], 2)).toThrow(message);
    expect(aggregateGroups(shared, 0, [1], 2)[0].map((c) => c.value)).toEqual(["a", "2", "3"]);
    expect(() => aggregateGroups([row(["a", "x"], [])], 0, [1])).toThrow("汇总字段包含非数值，请先处理");
  });
});

describe("similarCandidates", () => {
  const src = table(["名称"], [["abc "], ["abd"], ["xyz"], ["ab"], ["abcd"], ["bc"], ["abce"], ["abc"], ["zzzz"]]);
  test("ranks by score, equal scores in source order, at most five", () => {
    const got = similarCandidates(" ABC", src, 0).map((c) => [c.index, Math.round(c.score * 100)]);
    expect(got).toEqual([
      [0, 100],
      [7, 100],
      [4, 75],
      [6, 75],
      [1, 67],
    ]);
  });
  test("blank text gives nothing", () => {
    expect(similarCandidates("   ", src, 0)).toEqual([]);
  });
  test("pruning keeps the result of the plain computation", () => {
    const plain = (t: string, cells: string[]) => {
      const lev = (a: string, b: string) => {
        let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
        for (let i = 1; i <= a.length; i++) {
          const cur = [i];
          for (let j = 1; j <= b.length; j++)
            cur[j] = Math.min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
          prev = cur;
        }
        return prev[b.length];
      };
      const n = (s: string) => s.trim().toLowerCase().slice(0, 200);
      const tt = n(t);
      if (!tt) return [];
      return cells
        .map((c, index) => ({ index, score: 1 - lev(tt, n(c)) / Math.max(tt.length, n(c).length, 1) }))
        .filter((c) => c.score >= 0.3)
        .sort((a, b) => b.score - a.score)
        .slice(0, 5);
    };
    let seed = 7;
    const rnd = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const word = () => Array.from({ length: 1 + Math.floor(rnd() * 8) }, () => "abcA "[Math.floor(rnd() * 5)]).join("");
    for (let round = 0; round < 200; round++) {
      const cells = Array.from({ length: 30 }, word);
      const t = word();
      expect(
        similarCandidates(
          t,
          table(
            ["c"],
            cells.map((c) => [c]),
          ),
          0,
        ),
      ).toEqual(plain(t, cells));
    }
    const long = "x".repeat(300);
    expect(similarCandidates(long, table(["c"], [["x".repeat(250)]]), 0)).toEqual([{ index: 0, score: 1 }]);
  });
});

describe("linkedCopyBlocker", () => {
  const base = table(
    ["k", "v"],
    [
      ["A", 1],
      ["B", ""],
    ],
  );
  const src = table(
    ["k", "v", "w"],
    [
      ["A", 9, "wa"],
      ["B", 8, "wb"],
    ],
  );
  const left = (extra = {}) => joinTables(base, src, options({ fields: [2], ...extra })).rows;
  test.each<
    [string, ReturnType<typeof linkedCopyBlocker> | null, JoinKind[], LinkRow[] | null | "none", boolean, string]
  >([
    ["no base", null, ["left"], [], false, "请先载入主表"],
    ["aggregation", "", ["left"], null, true, "筛选、全连接和汇总结果使用独立结果表导出"],
    ["another join", "", ["left", "inner"], null, false, "筛选、全连接和汇总结果使用独立结果表导出"],
    ["fewer rows", "", ["left"], left().slice(1), false, "结果行数或顺序发生变化"],
    ["order", "", ["left"], left().reverse(), false, "结果行数或顺序发生变化"],
    [
      "filled",
      "",
      ["left"],
      joinTables(base, src, options({ fields: [1] })).rows,
      false,
      "已有字段被补空或覆盖，请选择“保留双方列”后追加新列",
    ],
    [
      "nothing new",
      "",
      ["left"],
      joinTables(base, src, options({ fields: [1], fieldMode: "overwrite" })).rows.slice(0, 0),
      false,
      "结果行数或顺序发生变化",
    ],
    ["ok", "", ["left", "left"], null, false, ""],
    // No field ticked, or no source yet: no rows changed, there is nothing to append.
    ["no chain step", "", ["left"], "none", false, "没有可追加的新字段"],
  ])("%s", (_, hasBase, joins, rows, aggregate, expected) => {
    const finalRows = rows === "none" ? null : (rows ?? left());
    expect(linkedCopyBlocker(hasBase === null ? null : base, joins, finalRows, aggregate)).toBe(expected);
  });
  test("no appended column", () => {
    const same = table(
      ["k", "v"],
      [
        ["A", 1],
        ["B", ""],
      ],
    );
    const rows = joinTables(same, table(["k", "v"], [["A", 1]]), options({ fields: [1], fieldMode: "empty" })).rows;
    expect(linkedCopyBlocker(same, ["left"], rows, false)).toBe("没有可追加的新字段");
    expect(linkedCopyBlocker(table(["k"], []), ["left"], [], false)).toBe("没有可追加的新字段");
  });
});

describe("chain and export sheets", () => {
  const base = table(
    ["员工编号", "奖金"],
    [
      ["E001", 1],
      ["E002", 2],
      ["E009", 3],
    ],
    { path: "/b.xlsx", fingerprint: "fb", header: 2 },
  );
  const staff = table(
    ["员工编号", "部门"],
    [
      ["e001", "销售部"],
      ["E002", "财务部"],
      ["E002", "运营部"],
    ],
    {
      path: "/s.xlsx",
      active: "员工",
      fingerprint: "fs",
    },
  );
  const sites = table(
    ["部门", "楼层"],
    [
      ["销售部", "3"],
      ["财务部", "5"],
      ["财务部", "6"],
    ],
    { path: "/f.xlsx", fingerprint: "ff" },
  );
  // The path box holds another text than the file the table came from: the sheets name the file.
  const node = (t: SourceNode["table"], extra = {}): SourceNode => ({
    table: t,
    path: "typed.xlsx",
    header: 1,
    options: options(extra),
  });

  test("stops at the first node with pending duplicates; the exceptions cover every stage that ran", () => {
    const nodes = [
      node(staff, { ignoreCase: true, decisions: new Map([['["e002"]', 1]]) }),
      node(sites, { keys: [{ left: 2, right: 0 }] }),
    ];
    const chain = buildChain(base, nodes);
    expect(chain.failure).toBe("来源表 2 有 1 条重复键待处理，下游暂停。");
    expect(chain.stages).toHaveLength(2);
    expect(chain.stages[1].input.active).toBe("节点1");
    const [exceptions, rules] = exportSheets(chain, nodes, true, null);
    expect(exceptions.headers).toEqual(["关联节点", "主表行", "关联键", "状态", "关系", "来源行"]);
    expect(exceptions.rows.map((r) => r.map((c) => c.value))).toEqual([
      ["1", "5", '["e009"]', "未匹配", "—", ""],
      ["2", "2", '["财务部"]', "重复键待处理", "一对多", "3,4"],
      ["2", "3", "", "空键", "—", ""],
    ]);
    expect(rules.rows.map((r) => r.map((c) => c.value))).toEqual([
      [
        "1",
        "/s.xlsx",
        "员工",
        '{"fieldMode":"empty","keys":[{"left":0,"right":0}],"fields":[1],"join":"left","trim":true,"ignoreCase":true,"aggregateSource":false,"decisions":{"[\\"e002\\"]":1},"manual":{}}',
      ],
      [
        "2",
        "/f.xlsx",
        "Sheet1",
        '{"fieldMode":"empty","keys":[{"left":2,"right":0}],"fields":[1],"join":"left","trim":true,"ignoreCase":false,"aggregateSource":false,"decisions":{},"manual":{}}',
      ],
    ]);
  });

  test("a complete chain: result, trace with lineage, the copy request", () => {
    const nodes = [
      node(staff, {
        ignoreCase: true,
        decisions: new Map([['["e002"]', 2]]),
        manual: new Map([
          [2, 0],
          [0, 1],
        ]),
      }),
      node(sites, { keys: [{ left: 2, right: 0 }], aggregateSource: true }),
    ];
    const chain = buildChain(base, nodes);
    expect(chain.failure).toBe("");
    const sheets = exportSheets(chain, nodes, false, { headers: ["h"], rows: [[cell("x")]] });
    expect(sheets.map((s) => s.name)).toEqual(["关联结果", "分组汇总", "来源追溯", "异常明细", "关联规则"]);
    expect(sheets[0].headers).toEqual(["员工编号", "奖金", "部门", "楼层"]);
    expect(sheets[0].rows.map((r) => r.map((c) => c.value))).toEqual([
      ["E001", "1", "销售部", "3"],
      ["E002", "2", "运营部", ""],
      ["E009", "3", "销售部", "3"],
    ]);
    expect(sheets[2].rows.map((r) => r.map((c) => c.value))).toEqual([
      ["2", "1", "已匹配", "多对一", "/b.xlsx / Sheet1 / 第3行\n/s.xlsx / 员工 / 第2行\n/f.xlsx / Sheet1 / 第2行"],
      ["3", "2", "未匹配", "—", "/b.xlsx / Sheet1 / 第4行\n/s.xlsx / 员工 / 第4行"],
      ["4", "3", "已匹配", "多对一", "/b.xlsx / Sheet1 / 第5行\n/s.xlsx / 员工 / 第2行\n/f.xlsx / Sheet1 / 第2行"],
    ]);
    expect(sheets[1].rows[0][0].value).toBe("x");
    expect(JSON.parse(sheets[4].rows[0][3].value).manual).toEqual({ "0": 1, "2": 0 });
    expect(sheets[4].rows[0][3].value).toContain('"manual":{"0":1,"2":0}}');
    const request = linkedCopyRequest(base, chain, nodes);
    expect(request).toMatchObject({ source: "/b.xlsx", sheet: "Sheet1", header: 2, columns: ["部门", "楼层"] });
    expect(request.rows.map((r) => r.map((c) => c.value))).toEqual([
      ["销售部", "3"],
      ["运营部", ""],
      ["销售部", "3"],
    ]);
    expect(request.sources).toEqual([
      { path: "/b.xlsx", fingerprint: "fb" },
      { path: "/s.xlsx", fingerprint: "fs" },
      { path: "/f.xlsx", fingerprint: "ff" },
    ]);
    expect(
      exportSources(
        base,
        [...nodes, node(null, {})].map((n, i) => (i === 2 ? { ...n, path: "" } : n)),
      ),
    ).toEqual(["/b.xlsx", "/s.xlsx", "/f.xlsx"]);
  });

  test("a failing join ends the chain with its text; the stages before stay", () => {
    const chain = buildChain(base, [
      node(staff, { ignoreCase: true, aggregateSource: true }),
      node(sites, { fields: [] }),
    ]);
    expect(chain.stages).toHaveLength(1);
    expect(chain.failure).toBe("至少选择一个关联字段和一个补充字段");
  });

  test("the left join's review is its output", () => {
    const chain = buildChain(base, [node(staff, { join: "left" })]);
    expect(chain.stages[0].review).toBe(chain.stages[0].output);
    expect(optionsJson(options({ fieldMode: "append", join: "bothAnti" }))).toBe(
      '{"fieldMode":"append","keys":[{"left":0,"right":0}],"fields":[1],"join":"bothAnti","trim":true,"ignoreCase":false,"aggregateSource":false,"decisions":{},"manual":{}}',
    );
  });
});

describe("chain memo", () => {
  test("a change downstream reuses the joins upstream; a change upstream redoes the rest", () => {
    const base = table(["k"], [["A"], ["B"]]);
    const one = table(
      ["k", "x"],
      [
        ["A", "a"],
        ["B", "b"],
      ],
    );
    const two = table(
      ["x", "y"],
      [
        ["a", "1"],
        ["b", "2"],
      ],
    );
    const memo: import("./chain").ChainMemo = [];
    const nodes: SourceNode[] = [
      { table: one, path: "", header: 1, options: options() },
      { table: two, path: "", header: 1, options: options({ keys: [{ left: 1, right: 0 }] }) },
    ];
    const first = buildChain(base, nodes, memo);
    nodes[1] = { ...nodes[1], options: options({ keys: [{ left: 1, right: 0 }], join: "inner" }) };
    const second = buildChain(base, nodes, memo);
    expect(second.stages[0].output).toBe(first.stages[0].output);
    expect(second.stages[1].output).not.toBe(first.stages[1].output);
    nodes[0] = { ...nodes[0], options: options({ fieldMode: "append" }) };
    const third = buildChain(base, nodes, memo);
    expect(third.stages[0].output).not.toBe(first.stages[0].output);
    expect(third.stages[1].input.headers).toEqual(["k", "x"]);
  });
});
