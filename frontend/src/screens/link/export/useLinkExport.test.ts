import { afterEach, describe, expect, test } from "vitest";
import { computed, shallowRef } from "vue";
import type { Cell } from "../../../bridge/records";
import type { LinkTable } from "../../../engines/association";
import { options, table } from "../../../engines/association/testTables";
import { installFakeHost, settle } from "../../../testing/fakeHost";
import { useLinkChain } from "../chain/useLinkChain";
import { endLinkScopes, linkScope } from "../linkTesting";
import { useLinkExport } from "./useLinkExport";

const F = "f".repeat(64);
const base = table(
  ["编号", "名称"],
  [
    ["A1", "甲"],
    ["B2", "乙"],
  ],
  { path: "/d/base.xlsx", fingerprint: F },
);
const source = table(
  ["编号", "部门"],
  [
    ["A1", "销售部"],
    ["B2", "财务部"],
  ],
  { path: "/d/source.xlsx", fingerprint: F },
);

afterEach(endLinkScopes);

// The save dialog answers `target` (null: cancelled); every command answers null, or its refusal.
function host(target: string | null, refusal = "") {
  const calls: [string, Record<string, unknown>][] = [];
  installFakeHost({
    invoke: (name, args) => {
      calls.push([name, args]);
      if (refusal) throw refusal;
      return null;
    },
    request: (facility, args) => {
      calls.push([facility, args]);
      return facility === "dialog.save" ? target : null;
    },
  });
  return calls;
}

// One left join of the main table, after an earlier export; the groups are given as they are shown.
function setUp(sourceTable: LinkTable = source) {
  const { store, run } = linkScope();
  store.baseTable.value = base;
  store.nodes.splice(0, 1, { id: 1, table: sourceTable, path: "/d/source.xlsx", header: 1, options: options() });
  store.showStatus("已导出独立结果表：/old.xlsx");
  const aggregateResult = shallowRef<{ rows: Cell[][]; error: string } | null>(null);
  const aggregate = {
    aggregateResult: computed(() => aggregateResult.value),
    tableHeaders: computed(() => ["编号", "记录数"]),
  };
  const chain = run(() => useLinkChain(store));
  const e = run(() => useLinkExport(store, chain, aggregate));
  return { store, aggregateResult, e };
}

const sent = (calls: [string, Record<string, unknown>][], name: string) => calls.find((c) => c[0] === name)?.[1];
const sheetNames = (args: Record<string, unknown> | undefined) =>
  (args?.sheets as { name: string }[]).map((s) => s.name);

describe("useLinkExport", () => {
  test("the copy form is offered while nothing blocks it, and the user's choice comes back with it", () => {
    const { store, e } = setUp();
    expect([e.blocker.value, e.effectiveMode.value]).toEqual(["", "preserve"]);
    store.setJoin("inner");
    expect([e.blocker.value, e.effectiveMode.value]).toEqual(["筛选、全连接和汇总结果使用独立结果表导出", "data"]);
    store.setJoin("left");
    expect(e.effectiveMode.value).toBe("preserve");
    store.setExportMode("data");
    expect(e.effectiveMode.value).toBe("data");
  });

  test("the copy form: proposed beside the main table and sent as typed", async () => {
    const calls = host("/out/副本");
    const { store, e } = setUp();
    const running = e.exportLinkResult(false);
    await settle();
    expect(sent(calls, "dialog.save")).toMatchObject({
      defaultPath: "/d/主表_关联补全.xlsx",
      filters: [{ name: "Excel", extensions: ["xlsx"] }],
    });
    await running;
    const copy = sent(calls, "export_linked_copy")!;
    expect(copy.path).toBe("/out/副本");
    expect(copy.request).toMatchObject({ source: "/d/base.xlsx", columns: ["部门"] });
    expect(sheetNames(copy)).toEqual(["来源追溯", "异常明细", "关联规则"]);
    expect([store.statusText.value, store.errorText.value, store.jobs.value]).toEqual([
      "已复制主工作簿并在右侧追加列，原文件未修改：/out/副本",
      "",
      0,
    ]);
  });

  test.each([
    {
      exceptions: false,
      typed: "/out/结果",
      name: "/d/关联补全结果.xlsx",
      path: "/out/结果.xlsx",
      sheets: ["关联结果", "来源追溯", "异常明细", "关联规则"],
    },
    {
      exceptions: true,
      typed: "/out/异常.XLSX",
      name: "/d/关联异常明细.xlsx",
      path: "/out/异常.XLSX",
      sheets: ["异常明细", "关联规则"],
    },
  ])(
    "a workbook of its own (exceptions only: $exceptions) gets the extension and the files read",
    async ({ exceptions, typed, name, path, sheets }) => {
      const calls = host(typed);
      const { store, e } = setUp();
      store.setExportMode("data");
      await e.exportLinkResult(exceptions);
      expect(sent(calls, "dialog.save")).toMatchObject({ defaultPath: name });
      const args = sent(calls, "export_tables")!;
      expect([args.path, args.sources, args.unchanged]).toEqual([
        path,
        ["/d/base.xlsx", "/d/source.xlsx"],
        [
          { path: "/d/base.xlsx", fingerprint: F },
          { path: "/d/source.xlsx", fingerprint: F },
        ],
      ]);
      expect(sheetNames(args)).toEqual(sheets);
      expect(store.statusText.value).toBe(`已导出独立结果表：${path}`);
    },
  );

  test("the groups go out as their own sheet; a failed aggregation refuses the export", async () => {
    const calls = host("/out/汇总.xlsx");
    const { store, aggregateResult, e } = setUp();
    store.setAggregate(true);
    aggregateResult.value = {
      rows: [
        [
          { value: "A1", kind: "text", formula: null },
          { value: "1", kind: "number", formula: null },
        ],
      ],
      error: "",
    };
    await e.exportLinkResult(false);
    const groups = (sent(calls, "export_tables")!.sheets as { name: string; headers: string[] }[]).find(
      (s) => s.name === "分组汇总",
    );
    expect(groups?.headers).toEqual(["编号", "记录数"]);
    aggregateResult.value = { rows: [], error: "请选择要汇总的数值字段" };
    await e.exportLinkResult(false);
    expect([store.errorText.value, store.statusText.value]).toEqual(["请选择要汇总的数值字段", ""]);
    expect(calls.filter((c) => c[0] === "export_tables")).toHaveLength(1);
  });

  type Setup = ReturnType<typeof setUp>;
  test.each([
    {
      what: "no stage",
      change: (s: Setup) => (s.store.baseTable.value = null),
      target: "/o/a.xlsx",
      refusal: "",
      error: "",
      kept: true,
      dialog: false,
      sent: 0,
    },
    {
      what: "an incomplete chain",
      change: (s: Setup) =>
        (s.store.nodes[0].table = table(
          ["编号", "部门"],
          [
            ["A1", "x"],
            ["A1", "y"],
          ],
        )),
      target: "/o/a.xlsx",
      refusal: "",
      error: "请先完成全部来源表关联，并处理重复键",
      kept: false,
      dialog: false,
      sent: 0,
    },
    {
      what: "a cancelled dialog",
      change: () => {},
      target: null,
      refusal: "",
      error: "",
      kept: true,
      dialog: true,
      sent: 0,
    },
    {
      what: "a table without a fingerprint in the copy form",
      change: (s: Setup) =>
        (s.store.nodes[0].table = table(
          source.headers,
          [
            ["A1", "销售部"],
            ["B2", "财务部"],
          ],
          { path: source.path },
        )),
      target: "/o/a.xlsx",
      refusal: "",
      error: "请重新加载主表及来源表后再保留样式导出",
      kept: false,
      dialog: true,
      sent: 0,
    },
    {
      what: "a refusal of the back end",
      change: () => {},
      target: "/o/a.xlsx",
      refusal: "目标文件已存在",
      error: "目标文件已存在",
      kept: false,
      dialog: true,
      sent: 1,
    },
  ])("$what: no success shown", async ({ change, target, refusal, error, kept, dialog, sent: commands }) => {
    const calls = host(target, refusal);
    const s = setUp();
    change(s);
    await s.e.exportLinkResult(false);
    expect(calls.some((c) => c[0] === "dialog.save")).toBe(dialog);
    expect(calls.filter((c) => c[0].startsWith("export"))).toHaveLength(commands);
    // A refusal leaves no success of an earlier export beside it.
    expect([s.store.errorText.value, s.store.statusText.value, s.store.jobs.value]).toEqual([
      error,
      kept ? "已导出独立结果表：/old.xlsx" : "",
      0,
    ]);
  });
});
