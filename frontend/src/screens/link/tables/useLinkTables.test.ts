import { afterEach, describe, expect, test } from "vitest";
import type { DataTable } from "../../../bridge/records";
import { record as table } from "../../../engines/association/testTables";
import { installFakeHost, settle } from "../../../testing/fakeHost";
import { endLinkScopes, linkScope } from "../linkTesting";
import { useLinkTables } from "./useLinkTables";

const base = table(["编号", "名称"], [["A1", "甲"]], { path: "/d/base.xlsx", sheets: ["Sheet1", "其他"] });
const source = table(["编号", "部门", "级别"], [["A1", "销售部", "L1"]], { path: "/d/source.xlsx" });

afterEach(endLinkScopes);

// The review on its third row with a column summed: a read that clears the choices starts it again.
function setUp() {
  const { scope, store, run } = linkScope();
  const t = run(() => useLinkTables(store));
  store.selectRow(2);
  store.setSumColumns(["x"]);
  const reviewedAgain = () => store.selectedRow.value === 0 && store.sumColumnIds.value.length === 0;
  return { t, store, scope, reviewedAgain };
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
  test("refuses files, by a path or the dialog", async () => {
    const { t, store, reviewedAgain } = setUp();
    await t.openLinkTable("base", "/d/base.xlsx");
    expect(store.errorText.value).toBe("请在桌面程序打开本地工作簿；浏览器可以载入示例。");
    store.clearMessages();
    await t.openLinkTable("source");
    expect(store.errorText.value).toBe("请在桌面程序打开本地工作簿；浏览器可以载入示例。");
    expect([store.baseTable.value, store.nodes[0].table, reviewedAgain()]).toEqual([null, null, false]);
  });
});

describe("useLinkTables reading tables", () => {
  test("a base read keeps every node's fields, resets every key and shows the path read; a source read ticks every field but the first", async () => {
    const { calls } = host({ "/d/base.xlsx": base, "/d/source.xlsx": source });
    const { t, store, reviewedAgain } = setUp();
    store.addSourceNode();
    store.nodes[0].options.keys.push({ left: 1, right: 1 });
    store.nodes[1].options.fields = [1];
    store.nodes[1].options.decisions = new Map([["x", 0]]);
    store.showStatus("已导出独立结果表：/o.xlsx");
    await t.openLinkTable("base", "  /d/base.xlsx ");
    expect(calls.at(-1)).toEqual(["read_table", { path: "/d/base.xlsx", sheet: null, header: 1 }]);
    expect(store.basePath.value).toBe("/d/base.xlsx");
    expect(store.statusText.value).toBe("");
    expect(store.nodes.map((n) => [n.options.keys, n.options.fields, n.options.decisions.size])).toEqual([
      [[{ left: 0, right: 0 }], [], 0],
      [[{ left: 0, right: 0 }], [1], 0],
    ]);
    expect(reviewedAgain()).toBe(true);

    // The dialog answers for the node shown (the second).
    await t.openLinkTable("source");
    await settle();
    expect(store.nodes.map((n) => n.table?.path ?? null)).toEqual([null, "/d/source.xlsx"]);
    expect(store.nodes[1].options.fields).toEqual([1, 2]);
    expect(store.jobs.value).toBe(0);
  });

  test("a refused read leaves no success of an earlier action in the status bar", async () => {
    host({});
    const { t, store } = setUp();
    store.showStatus("已导出独立结果表：/o.xlsx");
    await t.openLinkTable("source", "/d/missing.xlsx");
    expect([store.errorText.value, store.statusText.value]).toEqual(["找不到文件：/d/missing.xlsx", ""]);
  });

  test("a cancelled dialog changes nothing; a failing one says why", async () => {
    const fake = installFakeHost({ request: () => null });
    const { t, store, reviewedAgain } = setUp();
    await t.openLinkTable("base");
    expect([store.errorText.value, store.jobs.value, fake.invoke.mock.calls.length]).toEqual(["", 0, 0]);
    installFakeHost({
      request: () => {
        throw "对话框不可用";
      },
    });
    await t.openLinkTable("source", "   ");
    expect(store.errorText.value).toBe("对话框不可用");
    expect(reviewedAgain()).toBe(false);
  });

  test("an overtaken read is dropped and the screen stays busy until both answered", async () => {
    const held: Record<string, (t: DataTable) => void> = { "/d/slow.xlsx": () => {} };
    host({ "/d/base.xlsx": base }, held);
    const { t, store } = setUp();
    void t.openLinkTable("base", "/d/slow.xlsx");
    await settle();
    const fast = t.openLinkTable("base", "/d/base.xlsx");
    expect(store.jobs.value).toBe(2);
    await fast;
    held["/d/slow.xlsx"]({ ...source, path: "/d/slow.xlsx" });
    await settle();
    expect(store.baseTable.value?.path).toBe("/d/base.xlsx");
    expect(store.busy.value).toBe(false);
  });

  test("an answer for a node removed meanwhile is dropped", async () => {
    const held: Record<string, (t: DataTable) => void> = { "/d/slow.xlsx": () => {} };
    host({}, held);
    const { t, store, reviewedAgain } = setUp();
    store.addSourceNode();
    void t.openLinkTable("source", "/d/slow.xlsx");
    await settle();
    store.removeCurrentNode();
    held["/d/slow.xlsx"]({ ...source, path: "/d/slow.xlsx" });
    await settle();
    expect(store.nodes.map((n) => n.table)).toEqual([null]);
    expect([store.errorText.value, store.jobs.value]).toEqual(["", 0]);
    expect(reviewedAgain()).toBe(false);
  });

  test("an answer that comes after the screen is gone is dropped", async () => {
    const held: Record<string, (t: DataTable) => void> = { "/d/slow.xlsx": () => {} };
    host({ "/d/base.xlsx": base }, held);
    const { t, store, scope } = setUp();
    void t.openLinkTable("base", "/d/slow.xlsx");
    await settle();
    scope.stop();
    held["/d/slow.xlsx"]({ ...base, path: "/d/slow.xlsx" });
    await settle();
    expect([store.baseTable.value, store.basePath.value, store.jobs.value]).toEqual([null, "", 0]);
  });

  test.each([
    { role: "base" as const, box: (t: ReturnType<typeof setUp>["t"]) => t.fileSides.value[0].header },
    { role: "source" as const, box: (t: ReturnType<typeof setUp>["t"]) => t.fileSides.value[1].header },
  ])("a refused $role header row goes back to the one the table was read with", async ({ role, box }) => {
    const { calls } = host({ "/d/base.xlsx": base, "/d/source.xlsx": source });
    const { t, store } = setUp();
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
    expect(store.errorText.value).toBe("表头行超出数据范围");
    expect(box(t).value).toBe(1);
  });

  test.each([
    [3, 3],
    [2.5, 1],
    [0, 1],
    [Number.NaN, 1],
  ])(
    "a header row typed as %d is read as %d from the loaded file, whatever the path box holds",
    async (typed, header) => {
      const { calls } = host({ "/d/base.xlsx": base });
      const { t, store } = setUp();
      await t.openLinkTable("base", "/d/base.xlsx");
      const [side] = t.fileSides.value;
      side.file.text.value = "/d/missing.xlsx";
      side.header.value = typed;
      t.onHeader("base");
      await settle();
      expect(calls.at(-1)).toEqual(["read_table", { path: "/d/base.xlsx", sheet: "Sheet1", header }]);
      expect(store.baseHeader.value).toBe(header);
    },
  );
});

describe("useLinkTables file sides", () => {
  test("the main table's beside the first node's source, the source's alone after it; the boxes write through the store", () => {
    const { t, store } = setUp();
    expect(t.fileSides.value.map((f) => f.role)).toEqual(["base", "source"]);
    t.fileSides.value[0].file.text.value = "/d/main.xlsx";
    store.addSourceNode();
    expect(t.fileSides.value.map((f) => f.role)).toEqual(["source"]);
    t.fileSides.value[0].file.text.value = "/d/typed.xlsx";
    t.fileSides.value[0].header.value = 3;
    expect(store.basePath.value).toBe("/d/main.xlsx");
    expect(store.nodes.map((n) => [n.path, n.header])).toEqual([
      ["", 1],
      ["/d/typed.xlsx", 3],
    ]);
    expect(t.fileSides.value[0].owner).toBe(store.nodes[1]);
  });
});
