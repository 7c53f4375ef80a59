import { describe, expect, test } from "vitest";
import { BASE_SLOT, buildChain, fileColumns, type LinkOptions, type SourceNode } from "../../engines/association";
import { options, table } from "../../engines/association/testTables";
import { MAX_CANVAS_HEIGHT } from "../compare/grid/gridLogic";
import {
  candidatesFor,
  chainAlertText,
  exportFileName,
  exportRefusal,
  exportTarget,
  joinedInput,
  rowWindow,
  validHeader,
  viewRowsOf,
  WINDOW,
} from "./linkLogic";

const base = table(
  ["编号", "名称"],
  [
    ["A1", "甲"],
    ["B2", "乙"],
    ["C3", "丙"],
    [" ", "丁"],
  ],
);
const source = table(
  ["编号", "部门"],
  [
    ["A1", "销售部"],
    ["B2", "财务部"],
    ["B2", "运营部"],
    ["C4", "行政部"],
  ],
);
const grades = table(["部门", "级别"], [["销售部", "L1"]]);
const node = (id: number, t: SourceNode["table"], extra: Partial<LinkOptions> = {}): SourceNode => ({
  id,
  table: t,
  path: t?.path ?? "",
  header: 1,
  options: options(extra),
});
// A left join of the base on 编号: A1 matched, B2 held with two hits, C3 unmatched, the blank key empty.
const held = buildChain(base, [node(1, source), node(2, grades)]);
const decided = buildChain(base, [node(1, source, { aggregateSource: true }), node(2, grades)]);
const statuses = (rows: Iterable<{ status: string }>) => [...rows].map((r) => r.status);

describe("the rows of a view", () => {
  test.each([
    { view: "all", shown: ["已匹配", "重复键待处理", "未匹配", "空键"] },
    { view: "conflicts", shown: ["重复键待处理"] },
    { view: "unmatched", shown: ["未匹配", "空键"] },
  ] as const)("$view", ({ view, shown }) => {
    expect(statuses(viewRowsOf(held.stages[0], view))).toEqual(shown);
  });

  test("unmatched rows come from the left-join review whatever the join, and no stage shows nothing", () => {
    const inner = buildChain(base, [node(1, source, { join: "inner", aggregateSource: true })]).stages[0];
    expect(statuses(viewRowsOf(inner, "all"))).toEqual(["已匹配", "已匹配"]);
    expect(statuses(viewRowsOf(inner, "unmatched"))).toEqual(["未匹配", "空键"]);
    expect([...viewRowsOf(null, "all")]).toEqual([]);
  });
});

describe("the chain alert", () => {
  test.each([
    {
      what: "held duplicates add the note",
      chain: held,
      text: "来源表 1 有 1 条重复键待处理，下游暂停。 不自动取第一条，不展开主表金额。",
    },
    {
      what: "another failure stands alone",
      chain: buildChain(base, [node(1, source, { fields: [] })]),
      text: "至少选择一个关联字段和一个补充字段",
    },
    { what: "a complete chain has none", chain: decided, text: "" },
  ])("$what", ({ chain, text }) => {
    expect(chainAlertText(chain)).toBe(text);
  });
});

describe("the table a node joins", () => {
  const headers = (input: ReturnType<typeof joinedInput>) => input?.table.headers ?? null;
  test.each([
    {
      what: "the first node without a stage joins the base",
      chain: buildChain(base, [node(1, null)]),
      at: 0,
      headers: ["编号", "名称"],
    },
    { what: "no base, no input", chain: buildChain(null, [node(1, source)]), at: 0, headers: null, without: true },
    { what: "a node with a stage joins its stage's input", chain: decided, at: 1, headers: ["编号", "名称", "部门"] },
    {
      what: "the node after the last stage joins its result",
      chain: buildChain(base, [node(1, source, { aggregateSource: true }), node(2, null)]),
      at: 1,
      headers: ["编号", "名称", "部门"],
    },
    { what: "behind held duplicates nothing", chain: held, at: 1, headers: null },
    {
      what: "two nodes behind the last stage nothing",
      chain: buildChain(base, [node(1, source, { aggregateSource: true }), node(2, null), node(3, null)]),
      at: 2,
      headers: null,
    },
  ])("$what", ({ chain, at, headers: expected, without }) => {
    expect(headers(joinedInput(chain, at, without ? null : base))).toEqual(expected);
  });

  test("the base's columns are known by their identities in the base", () => {
    expect(joinedInput(buildChain(base, []), 0, base)?.columns).toEqual(fileColumns(base, BASE_SLOT));
  });
});

describe("similar candidates", () => {
  const stage = held.stages[0];
  const unmatched = stage.output.rows[2];
  test.each([
    { what: "an unmatched row on a single key", row: unmatched, stage, table: source, count: 1 },
    { what: "no row selected", row: null, stage, table: source, count: 0 },
    { what: "a row with source rows", row: stage.output.rows[0], stage, table: source, count: 0 },
    { what: "a blank key", row: stage.output.rows[3], stage, table: source, count: 0 },
    { what: "a source-only row", row: { ...unmatched, left: null }, stage, table: source, count: 0 },
    { what: "no table on the node", row: unmatched, stage, table: null, count: 0 },
    { what: "no stage", row: unmatched, stage: null, table: source, count: 0 },
    {
      what: "two key pairs",
      row: unmatched,
      stage: { ...stage, keys: [...stage.keys, { left: 1, right: 1 }] },
      table: source,
      count: 0,
    },
  ])("$what", ({ row, stage: at, table: t, count }) => {
    expect(candidatesFor(row, at, t)).toHaveLength(count);
  });

  test("C3 is close to C4, the fourth source row", () => {
    expect(candidatesFor(unmatched, stage, source)).toEqual([{ index: 3, score: 0.5 }]);
  });
});

describe("exports", () => {
  test.each([
    { what: "a complete chain", exceptions: false, complete: true, aggregate: false, at: 0, nodes: 2, refusal: "" },
    {
      what: "an incomplete chain",
      exceptions: false,
      complete: false,
      aggregate: false,
      at: 1,
      nodes: 2,
      refusal: "请先完成全部来源表关联，并处理重复键",
    },
    {
      what: "exceptions of an incomplete chain",
      exceptions: true,
      complete: false,
      aggregate: false,
      at: 0,
      nodes: 2,
      refusal: "",
    },
    {
      what: "aggregated on the last node",
      exceptions: false,
      complete: true,
      aggregate: true,
      at: 1,
      nodes: 2,
      refusal: "",
    },
    {
      what: "aggregated on an earlier node",
      exceptions: false,
      complete: true,
      aggregate: true,
      at: 0,
      nodes: 2,
      refusal: "请切换到最后一个来源节点配置汇总，再导出完整关联结果",
    },
    {
      what: "exceptions aggregated on an earlier node",
      exceptions: true,
      complete: true,
      aggregate: true,
      at: 0,
      nodes: 2,
      refusal: "请切换到最后一个来源节点配置汇总，再导出完整关联结果",
    },
  ])("may start: $what", ({ exceptions, complete, aggregate, at, nodes, refusal }) => {
    expect(exportRefusal(exceptions, complete, aggregate, at, nodes)).toBe(refusal);
  });

  test.each([
    { exceptions: true, copy: false, name: "关联异常明细.xlsx", typed: "/o/a", target: "/o/a.xlsx" },
    { exceptions: false, copy: true, name: "主表_关联补全.xlsx", typed: "/o/a", target: "/o/a" },
    { exceptions: false, copy: false, name: "关联补全结果.xlsx", typed: "/o/a.XLSX", target: "/o/a.XLSX" },
    { exceptions: false, copy: false, name: "关联补全结果.xlsx", typed: "/o/a.xlsx.bak", target: "/o/a.xlsx.bak.xlsx" },
  ])("names $name, and $typed is written as $target", ({ exceptions, copy, name, typed, target }) => {
    expect(exportFileName(exceptions, copy)).toBe(name);
    expect(exportTarget(typed, copy)).toBe(target);
  });
});

test.each([
  [3, true],
  [1, true],
  [0, false],
  [-4, false],
  [2.5, false],
  [Number.NaN, false],
  [1e20, false],
])("a header row of %d is valid: %s", (value, valid) => {
  expect(validHeader(value)).toBe(valid);
});

describe("the window of rows", () => {
  const H = 23;
  // rows in the list, height of the view, scroll offset → first row in the page, rows, spacers
  test.each([
    {
      what: "the top of a long list",
      rows: 1000,
      view: 400,
      top: 0,
      first: 0,
      count: WINDOW,
      above: 0,
      below: (1000 - WINDOW) * H,
    },
    {
      what: "50 rows down: 8 rows above the view in the page",
      rows: 1000,
      view: 400,
      top: 50 * H,
      first: 42,
      count: WINDOW,
      above: 42 * H,
      below: 893 * H,
    },
    { what: "a short list is all in the page", rows: 5, view: 400, top: 0, first: 0, count: 5, above: 0, below: 0 },
    { what: "an empty list", rows: 0, view: 400, top: 300, first: 0, count: 0, above: 0, below: 0 },
    {
      what: "a list that became shorter under the offset shows its end",
      rows: 200,
      view: 400,
      top: 990 * H,
      first: 174,
      count: 26,
      above: 174 * H,
      below: 0,
    },
  ])("$what", ({ rows, view, top, first, count, above, below }) => {
    expect(rowWindow(rows, H, view, top)).toEqual({ first, count, above, below });
  });

  test("a list taller than the canvas maps its whole length onto it", () => {
    const rows = 1_000_000;
    const view = 400;
    const end = rowWindow(rows, H, view, MAX_CANVAS_HEIGHT - view);
    // The last rows are in the page at the end of the range, and the spacers fill the canvas exactly.
    expect(end.first + end.count).toBe(rows);
    expect(end.above + end.count * H + end.below).toBe(MAX_CANVAS_HEIGHT);
    const middle = rowWindow(rows, H, view, (MAX_CANVAS_HEIGHT - view) / 2);
    expect(Math.abs(middle.first + 8 - (rows * H - view) / 2 / H)).toBeLessThan(1);
  });
});
