import { afterEach, describe, expect, it, vi } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { installFakeHost, removeFakeHost, settle, type FakeHost } from "../../testing/fakeHost";
import type { Cell, DataTable } from "../../bridge/records";
import LinkWorkbench from "./LinkWorkbench.vue";
import { columnTableOf } from "../../bridge/tableColumns";
import { exampleRecords } from "./tables/example";
import type { LinkStore } from "./linkStore";

// Each case walks a whole user session through the screen; give it room on a busy machine.
vi.setConfig({ testTimeout: 30000 });

let wrapper: VueWrapper | undefined;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  removeFakeHost();
});

const mountScreen = () => (wrapper = mount(LinkWorkbench, { attachTo: document.body }));
const button = (w: VueWrapper, text: string) => w.findAll("button").find((b) => b.text() === text)!;
const rows = (w: VueWrapper) =>
  w.findAll(".grid tbody tr:not(.spacer)").map((tr) => tr.findAll("td").map((td) => td.text()));
const counts = (w: VueWrapper) => w.find(".lm-counts").text().replace(/\s+/g, " ");
// The screen's store, for cases that put a table in place without reading a file.
const storeOf = (w: VueWrapper) => (w.vm as unknown as { $: { setupState: { store: LinkStore } } }).$.setupState.store;

const text = (value: string): Cell => ({ value, kind: "text", formula: null });
function dataTable(path: string, headers: string[], body: string[][], extra: Partial<DataTable> = {}): DataTable {
  return {
    path,
    active: "Sheet1",
    sheets: ["Sheet1", "其他"],
    headers,
    rows: body.map((r) => r.map(text)),
    header: 1,
    fingerprint: "f".repeat(64),
    ...extra,
  };
}

describe("LinkWorkbench in a plain browser", () => {
  it("starts empty, refuses files and builds the example in memory", async () => {
    const w = mountScreen();
    expect(w.find(".lm-hint").text()).toBe("选择主表和来源表，配置关联字段后预览；也可以载入示例。");
    expect(w.find(".lk-statusbar").text()).toBe("按关联键匹配，空键不互相匹配；编号保留前导零。");
    expect(w.find(".lm-export-hint").text()).toBe("请先载入主表");
    expect(w.find(".lm-tabs").text()).toContain("来源 1 · 未加载");
    await w.find(".open-base").trigger("click");
    expect(w.find("[role=alert]").text()).toBe("请在桌面程序打开本地工作簿；浏览器可以载入示例。");

    await button(w, "载入示例").trigger("click");
    expect(w.find("[role=alert]").exists()).toBe(false);
    expect(w.find(".lk-statusbar").text()).toBe("示例已加载，E002来源重复，请在下方选择记录或显式先汇总来源。");
    expect(rows(w).map((r) => [r[1], r.at(-1)])).toEqual([
      ["已匹配 · 多对一", "销售部"],
      ["已匹配 · 多对一", "销售部"],
      ["重复键待处理 · 一对多", ""],
      ["已匹配 · 一对一", "行政部"],
      ["未匹配 · —", ""],
    ]);
    expect(counts(w)).toBe("5 主表行 → 5 结果行 · 待处理 1 行");
    expect(w.find(".chain-alert").text()).toBe(
      "来源表 1 有 1 条重复键待处理，下游暂停。 不自动取第一条，不展开主表金额。",
    );
    expect(button(w, "导出结果…").attributes("disabled")).toBeDefined();
    expect(w.find(".aggregate-on").attributes("disabled")).toBeDefined();

    // The duplicate: pick 财务部 (worksheet row 3 of the source).
    await w.findAll(".grid tbody tr")[2].trigger("click");
    expect(w.find(".details strong").text()).toBe("重复键待处理 · 一对多 · 主表行 4");
    expect(w.find(".details").text()).toContain(
      "命中 2 条来源，展开将重复主表记录。请选择来源，或启用“来源重复键先汇总”。",
    );
    const choose = w.findAll(".details .choose");
    expect(choose.map((b) => b.text())).toEqual(["使用第 3 行", "使用第 4 行"]);
    expect(w.findAll(".details .hit")[0].text()).toBe("使用第 3 行 E002 ｜ 周若岚 ｜ 财务部");
    await choose[0].trigger("click");
    expect(rows(w)[2].slice(1)).toEqual(["已匹配 · 一对多", "E002", "周若岚", "2026-10", "7000", "500", "财务部"]);
    expect(w.find(".chain-alert").exists()).toBe(false);
    expect(button(w, "导出结果…").attributes("disabled")).toBeUndefined();
    expect(w.find(".lm-export-hint").text()).toBe(
      "保留所有原Sheet和格式；仅修改导出副本。新增列标题沿用相邻标题格式。",
    );
    expect(w.find(".details").text()).toContain("来源第 3 行：E002 ｜ 周若岚 ｜ 财务部");

    // Fields that only fill base columns leave nothing to append.
    const fieldBoxes = w.findAll(".lm-fields input[type=checkbox]");
    await fieldBoxes[2].setValue(false);
    await fieldBoxes[1].setValue(true);
    expect(w.find(".lm-export-hint").text()).toBe("没有可追加的新字段");
    await fieldBoxes[1].setValue(false);
    await fieldBoxes[2].setValue(true);

    // Exporting has no save dialog here.
    await button(w, "导出结果…").trigger("click");
    await settle();
    expect(w.find("[role=alert]").text()).toBe("浏览器预览不能使用桌面功能，请启动桌面程序");
  });

  it("aggregates duplicate sources, reviews unmatched rows under an inner join and confirms nothing without a host", async () => {
    const w = mountScreen();
    await button(w, "载入示例").trigger("click");
    await w.find(".aggregate-source").setValue(true);
    expect(rows(w)[2].at(-1)).toBe("财务部、运营部");
    expect(counts(w)).toBe("5 主表行 → 5 结果行 · 待处理 0 行");
    await w.find("select.join").setValue("inner");
    expect(counts(w)).toBe("5 主表行 → 4 结果行 · 待处理 0 行");
    expect(w.find(".lm-export-hint").text()).toBe("筛选、全连接和汇总结果使用独立结果表导出");
    expect((w.find("select[aria-label=导出方式]").element as HTMLSelectElement).value).toBe("data");
    await button(w, "主表未匹配 / 近似确认").trigger("click");
    expect(rows(w).map((r) => r.slice(0, 3))).toEqual([["1", "未匹配 · —", "E004"]]);
    expect(w.find(".details").text()).toContain("名称近似候选，仅供排序。请核对完整字段后逐条确认；不会自动写入。");
    expect(w.findAll(".candidate")[0].text()).toBe("确认此候选 相似度 75% · 来源第 2 行 · E001 ｜ 林一鸣 ｜ 销售部");
    await w.find("select.join").setValue("left");
    expect((w.find("select[aria-label=导出方式]").element as HTMLSelectElement).value).toBe("preserve");
  });

  it("groups and sums once the chain is complete", async () => {
    const w = mountScreen();
    await button(w, "载入示例").trigger("click");
    await w.find(".aggregate-source").setValue(true);
    await w.find(".aggregate-on").setValue(true);
    expect(w.find(".aggregate-error").text()).toBe("请选择要汇总的数值字段");
    expect(w.findAll(".grid th").map((t) => t.text())).toEqual([
      "#",
      "员工编号",
      "姓名",
      "月份",
      "基本工资",
      "奖金",
      "部门",
    ]);
    const sums = w.findAll(".lm-aggregate input[type=checkbox]");
    await sums[3].setValue(true);
    expect(w.findAll(".grid th").map((t) => t.text())).toEqual(["#", "员工编号", "记录数", "基本工资合计"]);
    expect(rows(w)).toEqual([
      ["1", "E001", "2", "12100"],
      ["2", "E002", "1", "7000"],
      ["3", "E003", "1", "5000"],
      ["4", "E004", "1", "5600"],
    ]);
    await w.find("select.group-column").setValue(5);
    await sums[5].setValue(true);
    expect(w.find(".aggregate-error").text()).toBe(
      "来源数值被多条主表记录引用，直接求和会重复计入；请改选主表数值或先按来源粒度汇总。",
    );
    expect(w.find(".details").exists()).toBe(false);
  });

  it("renders a window of 65 rows with spacers", async () => {
    const w = mountScreen();
    await button(w, "载入示例").trigger("click");
    // A thousand base rows built like the example's.
    const { base } = exampleRecords();
    const big = columnTableOf({ ...base, rows: Array.from({ length: 1000 }, (_, i) => base.rows[i % 5]) });
    await button(w, "载入示例").trigger("click");
    storeOf(w).baseTable.value = big;
    await w.find(".aggregate-source").setValue(true);
    const grid = w.find(".grid").element as HTMLElement;
    grid.scrollTop = 50 * 23;
    await w.find(".grid").trigger("scroll");
    const body = rows(w);
    expect(body).toHaveLength(65);
    expect(body[0][0]).toBe("43");
    expect(body.at(-1)![0]).toBe("107");
    const spacers = w.findAll(".grid tr.spacer td").map((td) => (td.element as HTMLElement).style.height);
    expect(spacers).toEqual([`${42 * 23}px`, `${893 * 23}px`]);
    await button(w, "重复键待处理").trigger("click");
    expect(grid.scrollTop).toBe(0);
  });

  it("shows the end of a result that became shorter than the area's scroll offset", async () => {
    const w = mountScreen();
    await button(w, "载入示例").trigger("click");
    const { base } = exampleRecords();
    const big = columnTableOf({ ...base, rows: Array.from({ length: 1000 }, (_, i) => base.rows[i % 5]) });
    storeOf(w).baseTable.value = big;
    await w.find(".aggregate-source").setValue(true);
    const grid = w.find(".grid").element as HTMLElement;
    grid.scrollTop = 990 * 23;
    await w.find(".grid").trigger("scroll");
    expect(rows(w).at(-1)![2]).toBe("E004");
    // Only the 200 E004 rows are left: the window shows the last of them, not an empty table.
    await w.find("select.join").setValue("anti");
    expect(counts(w)).toBe("1000 主表行 → 200 结果行 · 待处理 0 行");
    const body = rows(w);
    expect(body.length).toBeGreaterThan(0);
    expect(body.at(-1)![0]).toBe("200");
    const spacers = w.findAll(".grid tr.spacer td").map((td) => (td.element as HTMLElement).style.height);
    expect(spacers).toEqual([`${(200 - body.length) * 23}px`]);
  });

  it("shows the start of a cell of 32,767 characters and keeps the whole value in its tooltip", async () => {
    const w = mountScreen();
    await button(w, "载入示例").trigger("click");
    const { base } = exampleRecords();
    const long = "长".repeat(32767);
    const rows0 = base.rows.map((r, i) => (i === 0 ? r.map((c, n) => (n === 1 ? text(long) : c)) : r));
    storeOf(w).baseTable.value = columnTableOf({ ...base, rows: rows0 });
    await w.find(".aggregate-source").setValue(true);
    const cell = w
      .findAll(".grid tbody tr:not(.spacer)")[0]
      .findAll("td")
      .find((td) => td.attributes("title") === long);
    expect(cell?.text()).toBe(`${"长".repeat(1000)}…`);
  });

  it("shows the start of a long source value in the details and keeps the whole row in the tooltip", async () => {
    const w = mountScreen();
    await button(w, "载入示例").trigger("click");
    const { source } = exampleRecords();
    const long = "长".repeat(32767);
    storeOf(w).nodes[0].table = columnTableOf({
      ...source,
      rows: source.rows.map((r) => r.map((c, n) => (n === 2 ? text(long) : c))),
    });
    await settle();
    // E001 matched (its detail line) and E004 unmatched (its candidates).
    await w.findAll(".grid tbody tr")[0].trigger("click");
    const name = source.rows[0][1].value;
    const line = w.findAll(".details p")[1];
    // Compared as booleans: a failure message of 32,767 characters helps nobody.
    expect(line.text() === `来源第 2 行：E001 ｜ ${name} ｜ ${"长".repeat(1000)}…`).toBe(true);
    expect(line.attributes("title") === `E001 ｜ ${name} ｜ ${long}`).toBe(true);
    await w.findAll(".grid tbody tr")[4].trigger("click");
    const candidate = w.findAll(".candidate")[0];
    expect(candidate.text().endsWith(` ｜ ${"长".repeat(1000)}…`)).toBe(true);
    expect(candidate.attributes("title")?.endsWith(` ｜ ${long}`)).toBe(true);
  });

  it("keeps a chain of nodes: tabs, removal, key pairs", async () => {
    const w = mountScreen();
    await button(w, "载入示例").trigger("click");
    await button(w, "＋ 添加来源表").trigger("click");
    await button(w, "＋ 添加来源表").trigger("click");
    expect(w.findAll(".lm-tabs button").map((b) => b.text())).toEqual([
      "来源 1 · Sheet1",
      "来源 2 · 未加载",
      "来源 3 · 未加载",
      "删除当前来源",
    ]);
    expect(w.find(".lm-tabs .active").text()).toBe("来源 3 · 未加载");
    expect(w.find(".files").text()).toContain("上游已确认结果");
    expect(w.find(".lm-file-options").text()).toBe("0 行");
    await w.findAll(".lm-tabs button")[1].trigger("click");
    await button(w, "删除当前来源").trigger("click");
    expect(w.find(".lm-tabs .active").text()).toBe("来源 1 · Sheet1");
    expect(w.findAll(".lm-tabs button")).toHaveLength(3);
    await button(w, "＋ 联合字段").trigger("click");
    expect(w.findAll(".key")).toHaveLength(2);
    expect(w.findAll(".key")[0].find("button").attributes("disabled")).toBeUndefined();
    await w.findAll(".key")[1].find("button").trigger("click");
    expect(w.findAll(".key")).toHaveLength(1);
    await w
      .findAll(".rules input[type=checkbox]")
      .filter((c) => (c.element as HTMLInputElement).value === "2")[0]
      .setValue(false);
    // The message as it stands, without the note on held duplicates; no rows changed.
    expect(w.find(".chain-alert").text()).toBe("至少选择一个关联字段和一个补充字段");
    expect(w.find(".lm-export-hint").text()).toBe("没有可追加的新字段");
  });
});

describe("LinkWorkbench with the desktop host", () => {
  function hostWith(
    tables: Record<string, DataTable | string>,
    calls: [string, Record<string, unknown>][] = [],
  ): FakeHost {
    return installFakeHost({
      invoke: (name, args) => {
        calls.push([name, args]);
        if (name === "example_paths") return { base: "/ex/base.xlsx", source: "/ex/source.xlsx" };
        if (name === "read_table") {
          const t = tables[`${args.path}|${args.sheet ?? ""}`] ?? tables[args.path as string];
          if (typeof t === "string" || !t) throw t ?? "无法打开文件：x";
          return { ...t, path: args.path, header: args.header };
        }
        return null;
      },
      request: (facility, args) => {
        calls.push([facility, args]);
        if (facility === "dialog.save") return "/out/result.xlsx";
        if (facility === "dialog.open") return "/d/source.xlsx";
        if (facility === "dialog.message") return args.okLabel;
        return null;
      },
    });
  }
  // The screen with /d/base.xlsx and /d/source.xlsx opened by typing their paths.
  async function mountWithTables() {
    const w = mountScreen();
    await w.find(".base-path").setValue("/d/base.xlsx");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await w.find(".source-path").setValue("/d/source.xlsx");
    await w.find(".source-path").trigger("keydown", { key: "Enter" });
    await settle();
    return w;
  }
  const base = dataTable(
    "/d/base.xlsx",
    ["编号", "名称"],
    [
      ["A1", "甲"],
      ["B2", "乙"],
      ["C3", "丙"],
    ],
  );
  const source = dataTable(
    "/d/source.xlsx",
    ["编号", "部门"],
    [
      ["A1", "销售部"],
      ["B2", "财务部"],
      ["B2", "运营部"],
      ["C4", "行政部"],
    ],
  );

  it("opens by path and dialog, reads the examples, confirms a candidate and exports both forms", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    hostWith(
      {
        "/d/base.xlsx": base,
        "/d/source.xlsx": source,
        "/ex/base.xlsx": base,
        "/ex/source.xlsx": source,
        "/d/bad.xlsx": "表头行超出数据范围",
      },
      calls,
    );
    const w = mountScreen();
    await w.find(".base-path").setValue("/d/base.xlsx");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await settle();
    expect(calls.at(-1)).toEqual(["read_table", { path: "/d/base.xlsx", sheet: null, header: 1 }]);
    await w.find(".open-source").trigger("click");
    await settle();
    expect(calls.filter((c) => c[0] === "dialog.open")[0][1]).toMatchObject({
      multiple: false,
      filters: [{ name: "Excel", extensions: ["xlsx"] }],
    });
    expect(w.find(".source-path").element).toHaveProperty("value", "/d/source.xlsx");
    expect(w.find(".chain-alert").text()).toContain("来源表 1 有 1 条重复键待处理");

    // A refused read keeps the table it had.
    await w.find(".source-path").setValue("/d/bad.xlsx");
    await w.find(".source-path").trigger("keydown", { key: "Enter" });
    await settle();
    expect(w.find("[role=alert]").text()).toBe("表头行超出数据范围");
    expect(w.find(".lm-tabs .active").text()).toBe("来源 1 · Sheet1");

    await w.findAll(".grid tbody tr")[1].trigger("click");
    await w.findAll(".details .choose")[1].trigger("click");
    await button(w, "主表未匹配 / 近似确认").trigger("click");
    expect(w.findAll(".candidate").map((c) => c.text())).toEqual([
      "确认此候选 相似度 50% · 来源第 5 行 · C4 ｜ 行政部",
    ]);
    const c4 = w.findAll(".candidate")[0];
    await c4.find("button").trigger("click");
    await settle();
    expect(calls.find((c) => c[0] === "dialog.message")![1]).toMatchObject({
      message: "确认将当前主表记录关联到该候选？请先核对下方原始字段，名称相似度不能证明是同一主体。",
      title: "人工确认近似关联",
      okLabel: "确认关联",
      cancelLabel: "取消",
    });
    expect(rows(w)).toEqual([]);
    await button(w, "全部结果").trigger("click");
    expect(rows(w).map((r) => r[1])).toEqual(["已匹配 · 一对一", "已匹配 · 一对多", "人工确认 · 一对一"]);

    await button(w, "导出结果…").trigger("click");
    await settle();
    const copy = calls.find((c) => c[0] === "export_linked_copy")!;
    expect(calls.find((c) => c[0] === "dialog.save")![1]).toMatchObject({ defaultPath: "/d/主表_关联补全.xlsx" });
    const request = copy[1].request as Record<string, unknown>;
    expect(request).toMatchObject({ source: "/d/base.xlsx", sheet: "Sheet1", header: 1, columns: ["部门"] });
    expect((request.rows as Cell[][]).map((r) => r[0].value)).toEqual(["销售部", "运营部", "行政部"]);
    expect((copy[1].sheets as { name: string }[]).map((s) => s.name)).toEqual(["来源追溯", "异常明细", "关联规则"]);
    expect(w.find(".lk-statusbar").text()).toBe("已复制主工作簿并在右侧追加列，原文件未修改：/out/result.xlsx");

    await w.find("select[aria-label=导出方式]").setValue("data");
    await button(w, "导出结果…").trigger("click");
    await settle();
    const data = calls.filter((c) => c[0] === "export_tables").at(-1)!;
    expect(data[1].sources).toEqual(["/d/base.xlsx", "/d/source.xlsx"]);
    // The files the result was read from, to be refused when one changed since.
    expect(data[1].unchanged).toEqual([
      { path: "/d/base.xlsx", fingerprint: "f".repeat(64) },
      { path: "/d/source.xlsx", fingerprint: "f".repeat(64) },
    ]);
    expect((data[1].sheets as { name: string }[]).map((s) => s.name)).toEqual([
      "关联结果",
      "来源追溯",
      "异常明细",
      "关联规则",
    ]);
    expect(w.find(".lk-statusbar").text()).toBe("已导出独立结果表：/out/result.xlsx");

    await button(w, "导出异常…").trigger("click");
    await settle();
    expect(calls.filter((c) => c[0] === "dialog.save").at(-1)![1]).toMatchObject({
      defaultPath: "/d/关联异常明细.xlsx",
    });
    expect(
      (calls.filter((c) => c[0] === "export_tables").at(-1)![1].sheets as { name: string }[]).map((s) => s.name),
    ).toEqual(["异常明细", "关联规则"]);
    expect(calls.filter((c) => c[0] === "export_tables").at(-1)![1].unchanged).toHaveLength(2);

    await button(w, "载入示例").trigger("click");
    await settle();
    expect(w.find(".lk-statusbar").text()).toBe("已载入Excel示例文件：E002来源重复，请选择来源或先汇总。");
  });

  it("clears the status bar when own files replace the example or an export is refused, and gives a typed name its extension", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    let target = "/out/结果";
    let refusal = "";
    installFakeHost({
      invoke: (name, args) => {
        calls.push([name, args]);
        if (name === "example_paths") return { base: "/ex/base.xlsx", source: "/ex/source.xlsx" };
        if (name === "read_table")
          return { ...(String(args.path).includes("base") ? base : source), path: args.path, header: args.header };
        if (refusal) throw refusal;
        return null;
      },
      request: (facility) => (facility === "dialog.save" ? target : null),
    });
    const w = mountScreen();
    const status = () => w.find(".lk-statusbar").text();
    await button(w, "载入示例").trigger("click");
    await settle();
    expect(status()).toBe("已载入Excel示例文件：E002来源重复，请选择来源或先汇总。");
    await w.find(".base-path").setValue("/d/base.xlsx");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await settle();
    expect(status()).toBe("按关联键匹配，空键不互相匹配；编号保留前导零。");

    await w.find(".aggregate-source").setValue(true);
    await w.find("select[aria-label=导出方式]").setValue("data");
    await button(w, "导出结果…").trigger("click");
    await settle();
    expect(calls.filter((c) => c[0] === "export_tables").at(-1)![1].path).toBe("/out/结果.xlsx");
    expect(status()).toBe("已导出独立结果表：/out/结果.xlsx");
    target = "/out/异常.XLSX";
    await button(w, "导出异常…").trigger("click");
    await settle();
    expect(calls.filter((c) => c[0] === "export_tables").at(-1)![1].path).toBe("/out/异常.XLSX");

    // The copy form sends the name as typed: the back end refuses it and says why.
    target = "/out/副本";
    refusal = "目标文件缺少 .xlsx 扩展名，请保存为 .xlsx 文件";
    await w.find("select[aria-label=导出方式]").setValue("preserve");
    await button(w, "导出结果…").trigger("click");
    await settle();
    expect(calls.filter((c) => c[0] === "export_linked_copy").at(-1)![1].path).toBe("/out/副本");
    expect(w.find("[role=alert]").text()).toBe(refusal);
    expect(status()).toBe("按关联键匹配，空键不互相匹配；编号保留前导零。");
  });

  it("keeps the loaded file named and read after a refused open, and shows the path the back end read", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    installFakeHost({
      invoke: (name, args) => {
        calls.push([name, args]);
        if (name !== "read_table") return null;
        // The back end reads a pasted path as the file's own path and answers with it.
        const path = String(args.path)
          .trim()
          .replace(/^'(.*)'$/, "$1")
          .replace(/^file:\/\//, "");
        if (!(path in { "/d/base.xlsx": 1, "/d/source.xlsx": 1 })) throw `找不到文件：${path}`;
        return { ...(path === "/d/base.xlsx" ? base : source), path, header: args.header };
      },
      request: () => null,
    });
    const w = mountScreen();
    const box = (css: string) => w.find(css).element as HTMLInputElement;
    const panel = (n: number) => w.findAll(".lm-file")[n];
    await w.find(".base-path").setValue(" '/d/base.xlsx' ");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await settle();
    expect(box(".base-path").value).toBe("/d/base.xlsx");
    expect(panel(0).find(".lk-file-caption").text()).toBe("base.xlsx");
    await w.find(".source-path").setValue("file:///d/source.xlsx");
    await w.find(".source-path").trigger("keydown", { key: "Enter" });
    await settle();
    expect(box(".source-path").value).toBe("/d/source.xlsx");

    await w.find(".base-path").setValue("/d/missing.xlsx");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await settle();
    expect(w.find("[role=alert]").text()).toBe("找不到文件：/d/missing.xlsx");
    expect(box(".base-path").value).toBe("/d/missing.xlsx");
    expect(panel(0).find(".lk-path-box").classes()).toContain("lk-path-unopened");
    expect(panel(0).find(".lk-file-caption").classes()).toContain("lk-file-caption-kept");
    expect(panel(0).find(".lk-file-caption").text()).toBe("base.xlsx");
    expect(panel(0).find(".lm-file-options").attributes("title")).toBe("重新读取：base.xlsx");
    // Another sheet or header row is read from the loaded file, not from the box.
    await w.find("select[aria-label=主表Sheet]").setValue("其他");
    await settle();
    expect(calls.at(-1)).toEqual(["read_table", { path: "/d/base.xlsx", sheet: "其他", header: 1 }]);
    await w.find(".source-path").setValue("/d/missing.xlsx");
    await w.find(".source-header").setValue("1");
    await w.find(".source-header").trigger("change");
    await settle();
    expect(calls.at(-1)).toEqual(["read_table", { path: "/d/source.xlsx", sheet: "Sheet1", header: 1 }]);
    // Read again, the loaded file is what the box names.
    expect(box(".source-path").value).toBe("/d/source.xlsx");
    expect(panel(1).find(".lk-path-box").classes()).not.toContain("lk-path-unopened");
  });

  it("refuses the copy form for tables without fingerprints and exports under aggregation only from the last node", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    hostWith({ "/d/base.xlsx": { ...base, fingerprint: "" }, "/d/source.xlsx": source }, calls);
    const w = mountScreen();
    await w.find(".base-path").setValue("/d/base.xlsx");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await settle();
    await w.find(".source-path").setValue("/d/source.xlsx");
    await w.find(".source-path").trigger("keydown", { key: "Enter" });
    await settle();
    await w.find(".aggregate-source").setValue(true);
    await button(w, "导出结果…").trigger("click");
    await settle();
    expect(w.find("[role=alert]").text()).toBe("请重新加载主表及来源表后再保留样式导出");
    await w.find(".aggregate-on").setValue(true);
    await button(w, "导出结果…").trigger("click");
    await settle();
    expect(w.find("[role=alert]").text()).toBe("请选择要汇总的数值字段");
    await w.findAll(".lm-aggregate input[type=checkbox]")[1].setValue(true);
    expect(w.find(".aggregate-error").text()).toBe("汇总字段包含非数值，请先处理");
    await button(w, "导出结果…").trigger("click");
    await settle();
    expect(w.find("[role=alert]").text()).toBe("汇总字段包含非数值，请先处理");
    expect(calls.some((c) => c[0] === "export_tables")).toBe(false);
    await button(w, "＋ 添加来源表").trigger("click");
    await w.findAll(".lm-tabs button")[0].trigger("click");
    await button(w, "导出异常…").trigger("click");
    await settle();
    expect(w.find("[role=alert]").text()).toBe("请切换到最后一个来源节点配置汇总，再导出完整关联结果");
  });

  it("names the obstacle of the copy form as fields fill base columns", async () => {
    hostWith({
      "/d/base.xlsx": dataTable(
        "/d/base.xlsx",
        ["编号", "部门"],
        [
          ["A1", ""],
          ["B2", "x"],
        ],
      ),
      "/d/source.xlsx": dataTable("/d/source.xlsx", ["编号", "部门"], [["A1", "销售部"]], { active: "来源" }),
    });
    const w = mountScreen();
    for (const [css, file] of [
      [".base-path", "/d/base.xlsx"],
      [".source-path", "/d/source.xlsx"],
    ]) {
      await w.find(css).setValue(file);
      await w.find(css).trigger("keydown", { key: "Enter" });
      await settle();
    }
    const hint = () => w.find(".lm-export-hint").text();
    expect(hint()).toBe("已有字段被补空或覆盖，请选择“保留双方列”后追加新列");
    expect(rows(w).map((r) => r.slice(2))).toEqual([
      ["A1", "销售部"],
      ["B2", "x"],
    ]);
    await w.find("select.field-mode").setValue("append");
    expect(
      w
        .findAll(".grid th")
        .map((t) => t.text())
        .slice(2),
    ).toEqual(["编号", "部门", "来源.部门"]);
    expect(hint()).toBe("保留所有原Sheet和格式；仅修改导出副本。新增列标题沿用相邻标题格式。");
    await w.find("select.field-mode").setValue("overwrite");
    expect(rows(w).map((r) => r.slice(2))).toEqual([
      ["A1", "销售部"],
      ["B2", "x"],
    ]);
    expect(hint()).toBe("已有字段被补空或覆盖，请选择“保留双方列”后追加新列");
  });

  it("stays busy until every outstanding read has answered, in whatever order they finish", async () => {
    const pending = new Map<string, (t: DataTable) => void>();
    installFakeHost({
      invoke: (name, args) =>
        name === "read_table" ? new Promise<DataTable>((r) => pending.set(args.path as string, r)) : null,
    });
    const w = mountScreen();
    const status = () => w.find(".lk-statusbar").text();
    const typeBase = async (file: string) => {
      await w.find(".base-path").setValue(file);
      await w.find(".base-path").trigger("keydown", { key: "Enter" });
      await settle();
    };
    // The first read is overtaken by the second; it answers first and must leave the screen busy.
    await typeBase("/d/first.xlsx");
    await typeBase("/d/base.xlsx");
    expect(status()).toBe("正在处理…");
    pending.get("/d/first.xlsx")!({ ...source, path: "/d/first.xlsx" });
    await settle();
    expect(status()).toBe("正在处理…");
    expect(w.find(".open-base").attributes("disabled")).toBeDefined();
    pending.get("/d/base.xlsx")!({ ...base, path: "/d/base.xlsx" });
    await settle();
    expect(status()).toBe("按关联键匹配，空键不互相匹配；编号保留前导零。");
    expect(w.find(".open-base").attributes("disabled")).toBeUndefined();
    expect(
      w
        .findAll(".key select")[0]
        .findAll("option")
        .map((o) => o.text()),
    ).toEqual(["编号", "名称"]);

    // Reads of two tables at once: the source's answer alone does not end the base's.
    await typeBase("/d/again.xlsx");
    await w.find(".source-path").setValue("/d/source.xlsx");
    await w.find(".source-path").trigger("keydown", { key: "Enter" });
    await settle();
    pending.get("/d/source.xlsx")!(source);
    await settle();
    expect(status()).toBe("正在处理…");
    pending.get("/d/again.xlsx")!({ ...base, path: "/d/again.xlsx" });
    await settle();
    expect(status()).not.toBe("正在处理…");
    expect(counts(w)).toBe("3 主表行 → 3 结果行 · 待处理 1 行");
  });

  it.each([
    ["3", 3],
    ["2.5", 1],
    ["0", 1],
    ["-4", 1],
    ["", 1],
    ["99999999999999999999", 1],
  ])("reads again with the header row typed as %j: %d", async (typed, header) => {
    const calls: [string, Record<string, unknown>][] = [];
    hostWith({ "/d/base.xlsx": base, "/d/source.xlsx": source }, calls);
    const w = await mountWithTables();
    for (const [box, path] of [
      [".base-header", "/d/base.xlsx"],
      [".source-header", "/d/source.xlsx"],
    ]) {
      await w.find(box).setValue(typed);
      await w.find(box).trigger("change");
      await settle();
      expect(calls.at(-1)).toEqual(["read_table", { path, sheet: "Sheet1", header }]);
      expect(w.find(box).element).toHaveProperty("value", String(header));
    }
  });

  it("drops a summed field that is unticked from the totals shown and exported", async () => {
    const calls: [string, Record<string, unknown>][] = [];
    const amounts = dataTable(
      "/d/base.xlsx",
      ["编号", "名称", "金额"],
      [
        ["A1", "甲", "1"],
        ["B2", "乙", "2"],
      ],
    );
    const budgets = dataTable(
      "/d/source.xlsx",
      ["编号", "部门", "预算"],
      [
        ["A1", "销售部", "10"],
        ["B2", "财务部", "20"],
      ],
    );
    hostWith({ "/d/base.xlsx": amounts, "/d/source.xlsx": budgets }, calls);
    const w = await mountWithTables();
    await w.find(".aggregate-on").setValue(true);
    const sums = w.findAll(".lm-aggregate input[type=checkbox]");
    await sums[2].setValue(true);
    await sums[4].setValue(true);
    expect(w.findAll(".grid th").map((t) => t.text())).toEqual(["#", "编号", "记录数", "金额合计", "预算合计"]);
    await w.findAll(".lm-fields input[type=checkbox]")[2].setValue(false);
    expect(w.findAll(".grid th").map((t) => t.text())).toEqual(["#", "编号", "记录数", "金额合计"]);
    expect(rows(w)).toEqual([
      ["1", "A1", "1", "1"],
      ["2", "B2", "1", "2"],
    ]);
    await button(w, "导出结果…").trigger("click");
    await settle();
    const sheets = calls.filter((c) => c[0] === "export_tables").at(-1)![1].sheets as {
      name: string;
      headers: string[];
    }[];
    expect(sheets.find((s) => s.name === "分组汇总")!.headers).toEqual(["编号", "记录数", "金额合计"]);
  });

  it.each([
    [".base-header", "主表Sheet", "/d/base.xlsx"],
    [".source-header", "来源表Sheet", "/d/source.xlsx"],
  ])(
    "puts the kept table's header row back into %s when the back end refuses the typed one",
    async (box, picker, path) => {
      const calls: [string, Record<string, unknown>][] = [];
      installFakeHost({
        invoke: (name, args) => {
          calls.push([name, args]);
          if (args.header !== 1) throw "表头行超出数据范围";
          return { ...(args.path === "/d/base.xlsx" ? base : source), path: args.path, header: args.header };
        },
        request: () => null,
      });
      const w = await mountWithTables();
      await w.find(box).setValue("50");
      await settle();
      expect(w.find("[role=alert]").text()).toBe("表头行超出数据范围");
      expect(w.find(box).element).toHaveProperty("value", "1");
      // The next sheet switch reads with the row the shown table was read with.
      await w.find(`select[aria-label=${picker}]`).setValue("其他");
      await settle();
      expect(calls.at(-1)).toEqual(["read_table", { path, sheet: "其他", header: 1 }]);
      expect(w.find("[role=alert]").exists()).toBe(false);
    },
  );

  it("drops a read answer whose node is gone, and clears later nodes when an upstream confirmation changes rows", async () => {
    let release: (t: DataTable) => void = () => {};
    const host = installFakeHost({
      invoke: (name, args) => {
        if (name === "read_table" && args.path === "/d/slow.xlsx") return new Promise<DataTable>((r) => (release = r));
        if (name === "read_table") return { ...(args.path === "/d/base.xlsx" ? base : source), path: args.path };
        return null;
      },
      request: (facility, args) => (facility === "dialog.message" ? args.okLabel : null),
    });
    const w = mountScreen();
    await w.find(".base-path").setValue("/d/base.xlsx");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await settle();
    await button(w, "＋ 添加来源表").trigger("click");
    await w.find(".source-path").setValue("/d/slow.xlsx");
    await w.find(".source-path").trigger("keydown", { key: "Enter" });
    await settle();
    await button(w, "删除当前来源").trigger("click");
    release(source);
    await settle();
    expect(w.findAll(".lm-tabs button").map((b) => b.text())).toEqual(["来源 1 · 未加载"]);

    // A second read of the base overtakes a slower first one.
    await w.find(".base-path").setValue("/d/slow.xlsx");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await w.find(".base-path").setValue("/d/base.xlsx");
    await w.find(".base-path").trigger("keydown", { key: "Enter" });
    await settle();
    release({ ...source, path: "/d/slow.xlsx" });
    await settle();
    expect(w.find(".base-path").element).toHaveProperty("value", "/d/base.xlsx");
    expect(
      w
        .findAll(".key select")[0]
        .findAll("option")
        .map((o) => o.text()),
    ).toEqual(["编号", "名称"]);
    expect(host.invoke).toHaveBeenCalled();

    // Node 1 joins the base; node 2 joins node 1's result and holds a confirmation of its row 3.
    await w.find(".source-path").setValue("/d/source.xlsx");
    await w.find(".source-path").trigger("keydown", { key: "Enter" });
    await settle();
    await w.find(".aggregate-source").setValue(true);
    await button(w, "＋ 添加来源表").trigger("click");
    await w.find(".source-path").setValue("/d/source.xlsx");
    await w.find(".source-path").trigger("keydown", { key: "Enter" });
    await settle();
    const nodes = storeOf(w).nodes;
    nodes[1].options.manual = new Map([[2, 0]]);
    await w.findAll(".lm-tabs button")[0].trigger("click");
    await button(w, "主表未匹配 / 近似确认").trigger("click");
    await w.find(".candidate button").trigger("click");
    await settle();
    expect(nodes[0].options.manual.size).toBe(1);
    expect(nodes[1].options.manual.size).toBe(0);
    nodes[1].options.manual = new Map([[2, 0]]);
    await w.find("select.join").setValue("full");
    expect(nodes[1].options.manual.size).toBe(0);
  });
});

describe("LinkWorkbench along a chain of sources", () => {
  // Source 1 brings 补贴 and 级别 (and 姓名, which fills the base's); source 2 joins on 级别 and brings
  // 津贴; source 3 joins on 津贴.
  const tables: Record<string, DataTable> = {
    "/d/base.xlsx": dataTable(
      "/d/base.xlsx",
      ["员工编号", "姓名"],
      [
        ["E001", "甲"],
        ["E002", "乙"],
      ],
    ),
    "/d/s1.xlsx": dataTable(
      "/d/s1.xlsx",
      ["员工编号", "姓名", "补贴", "级别"],
      [
        ["E001", "甲", "100", "L1"],
        ["E002", "乙", "200", "L2"],
      ],
    ),
    "/d/s2.xlsx": dataTable(
      "/d/s2.xlsx",
      ["级别", "津贴"],
      [
        ["L1", "10"],
        ["L2", "20"],
      ],
    ),
    "/d/s3.xlsx": dataTable(
      "/d/s3.xlsx",
      ["津贴", "说明"],
      [
        ["10", "低"],
        ["20", "高"],
      ],
    ),
  };
  const open = async (w: VueWrapper, css: string, path: string) => {
    await w.find(css).setValue(path);
    await w.find(css).trigger("keydown", { key: "Enter" });
    await settle();
  };
  const tab = (w: VueWrapper, n: number) => w.findAll(".lm-tabs button")[n].trigger("click");
  const keyBox = (w: VueWrapper) => w.findAll(".key select")[0].element as HTMLSelectElement;
  const keyHeader = (w: VueWrapper) => keyBox(w).selectedOptions[0]?.text ?? "";
  const statuses = (w: VueWrapper) => rows(w).map((r) => r[1]);
  const fieldBox = (w: VueWrapper, header: string) =>
    w
      .findAll(".lm-fields label.check")
      .find((l) => l.text() === header)!
      .find("input");
  async function chainOfThree() {
    installFakeHost({
      invoke: (name, args) => (name === "read_table" ? { ...tables[args.path as string], header: args.header } : null),
      request: () => null,
    });
    const w = mountScreen();
    await open(w, ".base-path", "/d/base.xlsx");
    await open(w, ".source-path", "/d/s1.xlsx");
    for (const [file, header] of [
      ["/d/s2.xlsx", "级别"],
      ["/d/s3.xlsx", "津贴"],
    ]) {
      await button(w, "＋ 添加来源表").trigger("click");
      await open(w, ".source-path", file);
      const index = [...keyBox(w).options].findIndex((o) => o.text === header);
      await w.findAll(".key select")[0].setValue(String(index));
    }
    return w;
  }
  const LOST = (n: number, header: string) => `来源表 ${n} 的关联字段“${header}”已不在上游结果中，请重新选择关联字段。`;

  it.each<[string, (w: VueWrapper) => Promise<void>, [string, string[]][], string]>([
    [
      "a field of source 1 before the key's column unticked",
      (w) => fieldBox(w, "补贴").setValue(false),
      [
        ["级别", ["已匹配 · 一对一", "已匹配 · 一对一"]],
        ["津贴", ["已匹配 · 一对一", "已匹配 · 一对一"]],
      ],
      "",
    ],
    [
      "source 1's field mode changed so that 姓名 takes a column",
      (w) => w.find("select.field-mode").setValue("append"),
      [
        ["级别", ["已匹配 · 一对一", "已匹配 · 一对一"]],
        ["津贴", ["已匹配 · 一对一", "已匹配 · 一对一"]],
      ],
      "",
    ],
    [
      "the key's column unticked in source 1",
      (w) => fieldBox(w, "级别").setValue(false),
      [
        ["", []],
        ["", []],
      ],
      LOST(2, "级别"),
    ],
  ])("%s: the later keys stay on their columns or are cleared with a message", async (_, change, expected, failure) => {
    const w = await chainOfThree();
    await tab(w, 0);
    await change(w);
    for (const [n, [header, shown]] of expected.entries()) {
      await tab(w, n + 1);
      expect(keyHeader(w)).toBe(header);
      expect(statuses(w)).toEqual(shown);
    }
    if (failure) {
      expect(w.find(".chain-alert").text()).toBe(failure);
      await tab(w, 1);
      expect(w.find(".lost-key").text()).toBe("“级别”已不在上游结果中，请重新选择");
      expect(button(w, "导出结果…").attributes("disabled")).toBeDefined();
      // The column back does not bring the key back unasked; choosing it again does.
      await tab(w, 0);
      await fieldBox(w, "级别").setValue(true);
      await tab(w, 1);
      expect(keyHeader(w)).toBe("");
      expect(w.find(".chain-alert").text()).toBe(failure);
      await w.findAll(".key select")[0].setValue(String([...keyBox(w).options].findIndex((o) => o.text === "级别")));
      expect(w.find(".chain-alert").exists()).toBe(false);
      expect(w.find(".lost-key").exists()).toBe(false);
    } else {
      expect(w.find(".chain-alert").exists()).toBe(false);
      expect(button(w, "导出结果…").attributes("disabled")).toBeUndefined();
    }
  });

  it("removing the middle source clears the key of the next one that was on its column", async () => {
    const w = await chainOfThree();
    await tab(w, 1);
    await button(w, "删除当前来源").trigger("click");
    await tab(w, 1);
    expect(keyHeader(w)).toBe("");
    expect(w.find(".chain-alert").text()).toBe(LOST(2, "津贴"));
    expect(w.find(".lost-key").text()).toBe("“津贴”已不在上游结果中，请重新选择");
    expect(button(w, "导出结果…").attributes("disabled")).toBeDefined();
  });
  it("keeps the group and sum columns on their columns when a field before them is unticked", async () => {
    installFakeHost({
      invoke: (name, args) => {
        if (name !== "read_table") return null;
        if (args.path === "/d/base.xlsx")
          return dataTable(
            "/d/base.xlsx",
            ["编号", "金额"],
            [
              ["A1", "1"],
              ["B2", "2"],
            ],
          );
        return dataTable(
          "/d/s.xlsx",
          ["编号", "部门", "级别", "预算"],
          [
            ["A1", "销售部", "L1", "10"],
            ["B2", "财务部", "L1", "20"],
          ],
        );
      },
      request: () => null,
    });
    const w = mountScreen();
    await open(w, ".base-path", "/d/base.xlsx");
    await open(w, ".source-path", "/d/s.xlsx");
    await w.find(".aggregate-on").setValue(true);
    await w.find("select.group-column").setValue(3);
    await w.findAll(".lm-aggregate input[type=checkbox]")[4].setValue(true);
    const shown = () => [w.findAll(".grid th").map((t) => t.text()), ...rows(w)];
    expect(shown()).toEqual([
      ["#", "级别", "记录数", "预算合计"],
      ["1", "L1", "2", "30"],
    ]);
    await fieldBox(w, "部门").setValue(false);
    expect(shown()).toEqual([
      ["#", "级别", "记录数", "预算合计"],
      ["1", "L1", "2", "30"],
    ]);
    await fieldBox(w, "级别").setValue(false);
    expect(w.find(".aggregate-error").text()).toBe("分组字段“级别”已不在结果中，请重新选择分组");
  });
});
