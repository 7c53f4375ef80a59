import { afterEach, describe, expect, test, vi } from "vitest";
import { computed, effectScope, ref } from "vue";
import type { DataTable } from "../../bridge/records";
import { record as table } from "../../engines/association/testTables";
import { installFakeHost, removeFakeHost, settle } from "../../testing/fakeHost";
import { useLinkTables } from "./useLinkTables";

const base = table(["编号", "名称"], [["A1", "甲"]], { path: "/d/base.xlsx", sheets: ["Sheet1", "其他"] });
const source = table(["编号", "部门", "级别"], [["A1", "销售部", "L1"]], { path: "/d/source.xlsx" });

let stop = () => {};
afterEach(() => {
  stop();
  removeFakeHost();
});

function setUp() {
  const outstanding = ref(0);
  const status = { outstanding, busy: computed(() => outstanding.value > 0), errorText: ref(""), statusText: ref("") };
  const aggregateOn = ref(true);
  const onReset = vi.fn();
  const scope = effectScope();
  const t = scope.run(() => useLinkTables({ status, aggregateOn, onReset }))!;
  stop = () => scope.stop();
  return { t, status, aggregateOn, onReset };
}

// Answers read_table from the given tables by path (a string is a refusal), or holds the answer
// for a path listed in `held` until released.
function host(tables: Record<string, DataTable | string>, held: Record<string, (t: DataTable) => void> = {}) {
  const calls: [string, Record<string, unknown>][] = [];
  const fake = installFakeHost({
    invoke: (name, args) => {
      calls.push([name, args]);
      if (name === "example_paths") return { base: "/ex/base.xlsx", source: "/ex/source.xlsx" };
      const path = String(args.path);
      if (path in held) return new Promise<DataTable>((resolve) => (held[path] = resolve));
      const t = tables[path];
      if (typeof t === "string" || !t) throw t ?? `找不到文件：${path}`;
      return { ...t, path, header: args.header, active: (args.sheet as string | null) ?? t.active };
    },
    request: (facility) => (facility === "dialog.open" ? "/d/source.xlsx" : null),
  });
  return { calls, fake };
}

describe("useLinkTables without the desktop host", () => {
  test("refuses files and builds the example in memory, leaving the aggregation switch alone", async () => {
    const { t, status, aggregateOn, onReset } = setUp();
    await t.openLinkTable("base", "/d/base.xlsx");
    expect(status.errorText.value).toBe("请在桌面程序打开本地工作簿；浏览器可以载入示例。");
    await t.loadLinkExample();
    expect(status.errorText.value).toBe("");
    expect(status.statusText.value).toBe("示例已加载，E002来源重复，请在下方选择记录或显式先汇总来源。");
    expect([t.baseTable.value?.path, t.nodes.length, t.nodes[0].table?.path, t.nodes[0].options.fields]).toEqual([
      "工资明细.xlsx",
      1,
      "员工基础信息.xlsx",
      [2],
    ]);
    expect(aggregateOn.value).toBe(true);
    expect(onReset).not.toHaveBeenCalled();
  });
});

describe("useLinkTables reading tables", () => {
  test("a base read keeps every node's fields, resets every key and shows the path read; a source read ticks every field but the first", async () => {
    const { calls } = host({ "/d/base.xlsx": base, "/d/source.xlsx": source });
    const { t, status, onReset } = setUp();
    t.addSourceNode();
    t.nodes[0].options.keys.push({ left: 1, right: 1 });
    t.nodes[1].options.fields = [1];
    t.nodes[1].options.decisions = new Map([["x", 0]]);
    status.statusText.value = "已导出独立结果表：/o.xlsx";
    await t.openLinkTable("base", "  /d/base.xlsx ");
    expect(calls.at(-1)).toEqual(["read_table", { path: "/d/base.xlsx", sheet: null, header: 1 }]);
    expect(t.basePath.value).toBe("/d/base.xlsx");
    expect(status.statusText.value).toBe("");
    expect(t.nodes.map((n) => [n.options.keys, n.options.fields, n.options.decisions.size])).toEqual([
      [[{ left: 0, right: 0 }], [], 0],
      [[{ left: 0, right: 0 }], [1], 0],
    ]);
    expect(onReset).toHaveBeenCalledTimes(1);

    // The dialog answers for the node shown (the second).
    await t.openLinkTable("source");
    await settle();
    expect(t.nodes.map((n) => n.table?.path ?? null)).toEqual([null, "/d/source.xlsx"]);
    expect(t.nodes[1].options.fields).toEqual([1, 2]);
    expect(status.outstanding.value).toBe(0);
  });

  test("a refused read leaves no success of an earlier action in the status bar", async () => {
    host({});
    const { t, status } = setUp();
    status.statusText.value = "已导出独立结果表：/o.xlsx";
    await t.openLinkTable("source", "/d/missing.xlsx");
    expect([status.errorText.value, status.statusText.value]).toEqual(["找不到文件：/d/missing.xlsx", ""]);
    status.statusText.value = "已导出独立结果表：/o.xlsx";
    installFakeHost({
      invoke: () => {
        throw "找不到示例文件";
      },
    });
    await t.loadLinkExample();
    expect([status.errorText.value, status.statusText.value]).toEqual(["找不到示例文件", ""]);
  });

  test("a cancelled dialog changes nothing; a failing one says why", async () => {
    const fake = installFakeHost({ request: () => null });
    const { t, status, onReset } = setUp();
    await t.openLinkTable("base");
    expect([status.errorText.value, status.outstanding.value, fake.invoke.mock.calls.length]).toEqual(["", 0, 0]);
    installFakeHost({
      request: () => {
        throw "对话框不可用";
      },
    });
    await t.openLinkTable("source", "   ");
    expect(status.errorText.value).toBe("对话框不可用");
    expect(onReset).not.toHaveBeenCalled();
  });

  test("an overtaken read is dropped and the screen stays busy until both answered", async () => {
    const held: Record<string, (t: DataTable) => void> = { "/d/slow.xlsx": () => {} };
    host({ "/d/base.xlsx": base }, held);
    const { t, status } = setUp();
    void t.openLinkTable("base", "/d/slow.xlsx");
    await settle();
    const fast = t.openLinkTable("base", "/d/base.xlsx");
    expect(status.outstanding.value).toBe(2);
    await fast;
    held["/d/slow.xlsx"]({ ...source, path: "/d/slow.xlsx" });
    await settle();
    expect(t.baseTable.value?.path).toBe("/d/base.xlsx");
    expect(status.busy.value).toBe(false);
  });

  test("an answer for a node removed meanwhile is dropped", async () => {
    const held: Record<string, (t: DataTable) => void> = { "/d/slow.xlsx": () => {} };
    host({}, held);
    const { t, status, onReset } = setUp();
    t.addSourceNode();
    void t.openLinkTable("source", "/d/slow.xlsx");
    await settle();
    t.removeCurrentNode();
    held["/d/slow.xlsx"]({ ...source, path: "/d/slow.xlsx" });
    await settle();
    expect(t.nodes.map((n) => n.table)).toEqual([null]);
    expect([status.errorText.value, status.outstanding.value]).toEqual(["", 0]);
    expect(onReset).not.toHaveBeenCalled();
  });

  test.each([
    { role: "base" as const, box: (t: ReturnType<typeof setUp>["t"]) => t.baseHeader },
    { role: "source" as const, box: (t: ReturnType<typeof setUp>["t"]) => t.fileSides.value[1].header },
  ])("a refused $role header row goes back to the one the table was read with", async ({ role, box }) => {
    const { calls } = host({ "/d/base.xlsx": base, "/d/source.xlsx": source });
    const { t, status } = setUp();
    await t.openLinkTable("base", "/d/base.xlsx");
    await t.openLinkTable("source", "/d/source.xlsx");
    installFakeHost({
      invoke: (_, args) => {
        calls.push(["read_table", args]);
        throw "表头行超出数据范围";
      },
    });
    box(t).value = 50;
    t.onHeader(role);
    await settle();
    expect(calls.at(-1)![1]).toMatchObject({ path: `/d/${role}.xlsx`, sheet: "Sheet1", header: 50 });
    expect(status.errorText.value).toBe("表头行超出数据范围");
    expect(box(t).value).toBe(1);
  });

  test.each([
    [3, 3],
    [2.5, 1],
    [0, 1],
    [Number.NaN, 1],
  ])("a header row typed as %d is read as %d from the loaded file, whatever the path box holds", async (typed, header) => {
    const { calls } = host({ "/d/base.xlsx": base });
    const { t } = setUp();
    await t.openLinkTable("base", "/d/base.xlsx");
    t.basePath.value = "/d/missing.xlsx";
    t.baseHeader.value = typed;
    t.onHeader("base");
    await settle();
    expect(calls.at(-1)).toEqual(["read_table", { path: "/d/base.xlsx", sheet: "Sheet1", header }]);
    expect(t.baseHeader.value).toBe(header);
  });

  test("the example files: read together, the aggregation switched off and the header row back to 1", async () => {
    host({ "/ex/base.xlsx": base, "/ex/source.xlsx": source });
    const { t, status, aggregateOn, onReset } = setUp();
    t.baseHeader.value = 4;
    t.addSourceNode();
    await t.loadLinkExample();
    expect([t.baseTable.value?.path, t.baseHeader.value, t.nodes.length, t.currentNode.value, t.nodes[0].options.fields]).toEqual([
      "/ex/base.xlsx",
      1,
      1,
      0,
      [2],
    ]);
    expect(aggregateOn.value).toBe(false);
    expect(onReset).toHaveBeenCalledTimes(1);
    expect(status.statusText.value).toBe("已载入Excel示例文件：E002来源重复，请选择来源或先汇总。");
    installFakeHost({
      invoke: () => {
        throw "示例文件不存在";
      },
    });
    await t.loadLinkExample();
    expect([status.errorText.value, status.outstanding.value, t.baseTable.value?.path]).toEqual(["示例文件不存在", 0, "/ex/base.xlsx"]);
  });
});

describe("useLinkTables nodes", () => {
  test("choices are cleared from a node on, after a node, or after the node before a removed one", () => {
    const { t, onReset } = setUp();
    t.addSourceNode();
    t.addSourceNode();
    const mark = () => t.nodes.forEach((n) => (n.options.manual = new Map([[0, 0]])));
    const kept = () => t.nodes.map((n) => n.options.manual.size);
    mark();
    t.resetDecisions(1);
    expect(kept()).toEqual([1, 0, 0]);
    expect(onReset).toHaveBeenCalledTimes(1);
    mark();
    t.clearAfter(1);
    expect(kept()).toEqual([1, 1, 0]);
    mark();
    t.currentNode.value = 1;
    t.removeCurrentNode();
    // The third node now joins the first one's result.
    expect([t.currentNode.value, kept()]).toEqual([0, [1, 0]]);
    t.removeCurrentNode();
    expect([t.currentNode.value, t.nodes.length]).toEqual([0, 1]);
    t.removeCurrentNode();
    expect(t.nodes.length).toBe(1);
  });

  test("the file sides: the main table's beside the first node's source, the source's alone after it", () => {
    const { t } = setUp();
    expect(t.fileSides.value.map((f) => f.role)).toEqual(["base", "source"]);
    t.addSourceNode();
    expect(t.fileSides.value.map((f) => f.role)).toEqual(["source"]);
    t.fileSides.value[0].file.text.value = "/d/typed.xlsx";
    expect(t.nodes.map((n) => n.path)).toEqual(["", "/d/typed.xlsx"]);
    expect(t.nodes.map((n) => n.id)).toEqual([1, 2]);
  });
});
