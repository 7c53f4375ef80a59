// The table association tool in the real program: the example with its duplicate and a near match,
// both export forms read back, a full join, aggregation, a formatted base workbook kept intact.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch, waitFor } from "../lib/harness.mjs";
import { readPng } from "../lib/png.mjs";

const python = "/usr/bin/python3";
const paint = (s) =>
  s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`);
const shot = async (s, name) => {
  await paint(s);
  await s.screenshot(name);
};
const rows = (s) =>
  s.script(`return [...document.querySelectorAll(".lm .grid tbody tr:not(.spacer)")]
    .map((tr) => [...tr.querySelectorAll("td")].map((td) => td.textContent.trim()))`);
const textOf = (s, css) => s.script(`const e = document.querySelector(arguments[0]); return e ? e.textContent.trim() : null`, css);
const status = (s) => textOf(s, ".lm .lk-statusbar span");
const alertText = (s) => textOf(s, ".lm [role=alert]");
const clickText = (s, css, label) =>
  s.script(`const b = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
    if (!b) throw new Error("no " + arguments[1]); b.click();`, css, label);
const selectValue = (s, css, value) =>
  s.script(`const e = document.querySelector(arguments[0]); e.value = arguments[1];
    e.dispatchEvent(new Event("change", { bubbles: true }));`, css, value);
const setInput = (s, css, value) =>
  s.script(`const e = document.querySelector(arguments[0]); e.value = arguments[1];
    e.dispatchEvent(new Event("input", { bubbles: true }));
    e.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`, css, value);
const setNumber = (s, css, value) =>
  s.script(`const e = document.querySelector(arguments[0]); e.value = String(arguments[1]);
    e.dispatchEvent(new Event("input", { bubbles: true })); e.dispatchEvent(new Event("change", { bubbles: true }));`, css, value);
const until = (what, check, ms = 10000) => waitFor(check, ms, what);
const idle = (s) => until("the screen to finish", async () => (await status(s)) !== "正在处理…");

// Exports through the save dialog and waits for the status or the alert. Target names are ASCII: the
// dialog is typed into key by key.
async function exportTo(s, button, file) {
  await s.script("document.querySelector(arguments[0]).click()", button);
  await s.answerFileDialog("保存文件", file);
  await until("the export to end", async () => {
    const st = await status(s);
    return (st && st.includes(file)) || (await alertText(s));
  }, 20000);
}
const readBack = async (s, file, sheet = null, header = 1) => {
  const r = await s.invoke("read_table", { path: file, sheet, header });
  assert.ok(r.ok, JSON.stringify(r));
  return r.ok;
};
const values = (table) => table.rows.map((r) => r.map((c) => c.value));

describe("table association", () => {
  let env;
  let s;
  let dir;
  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-link-"));
    env = await launch();
    s = env.session;
    await clickText(s, ".tool-list button strong", "关联补全");
    await s.find(".lm");
  });
  after(async () => {
    if (s) await s.screenshot("link-last").catch(() => {});
    if (env) await env.done();
    rmSync(dir, { recursive: true, force: true });
  });

  test("a new user: a cancelled dialog, a wrong file, then the example with its duplicate and a near match", async () => {
    assert.equal(await status(s), "按关联键匹配，空键不互相匹配；编号保留前导零。");
    await shot(s, "link-empty");
    await s.click(".lm .open-base");
    await s.cancelDialog("打开文件");
    await paint(s);
    assert.equal(await alertText(s), null);
    const wrong = path.join(dir, "notes.txt");
    writeFileSync(wrong, "not a workbook");
    await setInput(s, ".lm .base-path", wrong);
    assert.equal(await until("the refusal", () => alertText(s)), "当前版本仅支持未加密 XLSX 文件");

    await s.click(".lm .load-example");
    await until("the example", async () => (await status(s)) === "已载入Excel示例文件：E002来源重复，请选择来源或先汇总。");
    assert.equal(await alertText(s), null);
    assert.deepEqual((await rows(s)).map((r) => [r[1], r[2], r.at(-1)]), [
      ["已匹配 · 多对一", "E001", "销售部"],
      ["已匹配 · 多对一", "E001", "销售部"],
      ["重复键待处理 · 一对多", "E002", ""],
      ["已匹配 · 一对一", "E003", "行政部"],
      ["未匹配 · —", "E004", ""],
    ]);
    assert.equal((await textOf(s, ".lm .lm-counts")).replace(/\s+/g, " "), "5 主表行 → 5 结果行 · 待处理 1 行");
    assert.equal(await textOf(s, ".lm .chain-alert"), "来源表 1 有 1 条重复键待处理，下游暂停。 不自动取第一条，不展开主表金额。");
    assert.equal(await s.script(`return document.querySelector(".lm .export-result").disabled`), true);
    await s.script(`document.querySelectorAll(".lm .grid tbody tr")[2].click()`);
    await shot(s, "link-duplicate");
    await clickText(s, ".lm .details .choose", "使用第 3 行");
    await until("the decision", async () => (await textOf(s, ".lm .chain-alert")) === null);
    assert.equal((await rows(s))[2][1], "已匹配 · 一对多");
    assert.equal((await rows(s))[2].at(-1), "财务部");

    await clickText(s, ".lm .lm-views button", "主表未匹配 / 近似确认");
    assert.deepEqual((await rows(s)).map((r) => r.slice(0, 3)), [["1", "未匹配 · —", "E004"]]);
    const candidates = await s.script(`return [...document.querySelectorAll(".lm .candidate")].map((p) => p.textContent.replace(/\\s+/g, " ").trim())`);
    assert.equal(candidates.length, 5);
    assert.match(candidates[0], /^确认此候选 相似度 75% · 来源第 2 行 · E001 ｜ /);
    await shot(s, "link-candidates");
    // The fifth is E005 (worksheet row 6); the question is answered in the native box.
    assert.match(candidates[4], /来源第 6 行 · E005 ｜ /);
    await s.script(`document.querySelectorAll(".lm .candidate button")[4].click()`);
    const box = await s.windowId("人工确认近似关联");
    await s.xdotool("windowfocus", "--sync", box);
    await s.xdotool("key", "Return");
    await until("the confirmation", async () => (await rows(s)).length === 0);
    await clickText(s, ".lm .lm-views button", "全部结果");
    const all = await rows(s);
    assert.equal(all[4][1], "人工确认 · 一对一");
    assert.equal(all[4].at(-1), "技术部");
    assert.equal(await textOf(s, ".lm .lm-export-hint"), "保留所有原Sheet和格式；仅修改导出副本。新增列标题沿用相邻标题格式。");
    await shot(s, "link-resolved");
  });

  test("both export forms and the exceptions, read back", async () => {
    const copy = path.join(dir, "copy.xlsx");
    await exportTo(s, ".lm .export-result", copy);
    assert.equal(await status(s), `已复制主工作簿并在右侧追加列，原文件未修改：${copy}`);
    const copied = await readBack(s, copy);
    assert.deepEqual(copied.sheets, ["Sheet1", "来源追溯", "异常明细", "关联规则"]);
    assert.deepEqual(copied.headers, ["员工编号", "姓名", "月份", "基本工资", "奖金", "部门"]);
    assert.deepEqual(values(copied).map((r) => r.at(-1)), ["销售部", "销售部", "财务部", "行政部", "技术部"]);
    const trace = await readBack(s, copy, "来源追溯");
    assert.deepEqual(trace.headers, ["结果行", "主表来源行", "关联状态", "关系", "来源链"]);
    assert.deepEqual(values(trace)[4].slice(0, 4), ["6", "6", "人工确认", "一对一"]);
    assert.match(values(trace)[2][4], /工资明细\.xlsx \/ Sheet1 \/ 第4行\n.*员工基础信息\.xlsx \/ Sheet1 \/ 第3行$/);
    const rules = await readBack(s, copy, "关联规则");
    assert.deepEqual(values(rules)[0].slice(2), [
      "Sheet1",
      '{"fieldMode":"empty","keys":[{"left":0,"right":0}],"fields":[2],"join":"left","trim":true,"ignoreCase":false,"aggregateSource":false,"decisions":{"[\\"E002\\"]":1},"manual":{"4":4}}',
    ]);
    assert.match(values(rules)[0][1], /员工基础信息\.xlsx$/);
    const exceptions = await readBack(s, copy, "异常明细");
    assert.deepEqual(exceptions.rows, []);

    await selectValue(s, ".lm select[aria-label=导出方式]", "data");
    const data = path.join(dir, "data.xlsx");
    await exportTo(s, ".lm .export-result", data);
    assert.equal(await status(s), `已导出独立结果表：${data}`);
    const result = await readBack(s, data);
    assert.deepEqual(result.sheets, ["关联结果", "来源追溯", "异常明细", "关联规则"]);
    assert.deepEqual(result.rows[0].map((c) => c.kind), ["text", "text", "text", "number", "number", "text"]);

    const only = path.join(dir, "exceptions.xlsx");
    await clickText(s, ".lm .lm-views button", "主表未匹配 / 近似确认");
    await selectValue(s, ".lm select.join", "inner");
    await exportTo(s, ".lm .export-exceptions", only);
    assert.equal(await status(s), `已导出独立结果表：${only}`);
    assert.deepEqual((await readBack(s, only)).sheets, ["异常明细", "关联规则"]);
    await selectValue(s, ".lm select.join", "left");
    await clickText(s, ".lm .lm-views button", "全部结果");
  });

  test("a full join and aggregation", async () => {
    await selectValue(s, ".lm select.join", "full");
    await paint(s);
    assert.equal(await textOf(s, ".lm .lm-export-hint"), "筛选、全连接和汇总结果使用独立结果表导出");
    assert.equal(await s.script(`return document.querySelector(".lm select[aria-label=导出方式]").value`), "data");
    const full = await rows(s);
    // The confirmed E005 row is used, so the one source row left over is E002's other one.
    assert.deepEqual(full.map((r) => r[1]), ["已匹配 · 多对一", "已匹配 · 多对一", "已匹配 · 一对多", "已匹配 · 一对一", "人工确认 · 一对一", "仅来源 · —"]);
    assert.equal(full[5].at(-1), "运营部");
    await shot(s, "link-full");

    await s.click(".lm .aggregate-on");
    assert.equal(await until("the aggregation error", () => textOf(s, ".lm .aggregate-error")), "请选择要汇总的数值字段");
    await selectValue(s, ".lm select.group-column", "5");
    await s.script(`document.querySelectorAll(".lm .lm-aggregate input[type=checkbox]")[3].click()`);
    await paint(s);
    assert.deepEqual(await s.script(`return [...document.querySelectorAll(".lm .grid th")].map((t) => t.textContent.trim())`),
      ["#", "部门", "记录数", "基本工资合计"]);
    assert.deepEqual(await rows(s), [
      ["1", "销售部", "2", "12100"],
      ["2", "财务部", "1", "7000"],
      ["3", "行政部", "1", "5000"],
      ["4", "技术部", "1", "5600"],
      ["5", "运营部", "1", "0"],
    ]);
    await shot(s, "link-aggregate");
    const grouped = path.join(dir, "grouped.xlsx");
    await exportTo(s, ".lm .export-result", grouped);
    const sheets = (await readBack(s, grouped, "分组汇总")).sheets;
    assert.deepEqual(sheets, ["关联结果", "分组汇总", "来源追溯", "异常明细", "关联规则"]);
    await s.click(".lm .aggregate-on");
    await selectValue(s, ".lm select.join", "left");
  });

  test("a formatted base workbook: header row, sheets, a dropped source, the copy keeps formats and merges", async () => {
    const base = path.join(dir, "格式主表.xlsx");
    const source = path.join(dir, "部门.xlsx");
    execFileSync(python, ["-c", `
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
title = wb.add_format({"bold": True, "align": "center", "bg_color": "#FFE699"})
head = wb.add_format({"bold": True, "bg_color": "#DDEBF7", "border": 1})
money = wb.add_format({"num_format": "#,##0.00"})
ws = wb.add_worksheet("工资")
ws.merge_range("A1:C1", "十月工资", title)
ws.write_row(1, 0, ["编号", "姓名", "金额"], head)
for i, (k, n, v) in enumerate([("A01", "甲", 1200.5), ("A02", "乙", 800), ("A03", "丙", 99.25)]):
    ws.write(2 + i, 0, k); ws.write(2 + i, 1, n); ws.write(2 + i, 2, v, money)
ws.set_column(0, 2, 14)
wb.add_worksheet("说明").write(0, 0, "说明文字")
wb.close()
wb = xlsxwriter.Workbook(sys.argv[2])
ws = wb.add_worksheet("部门表")
ws.write_row(0, 0, ["编号", "部门", "备注"])
for i, row in enumerate([("A01", "销售部", "x"), ("A03", "财务部", "y"), ("A09", "技术部", "z")]):
    ws.write_row(1 + i, 0, row)
wb.close()
`, base, source]);
    await s.click(".lm .load-example");
    await idle(s);
    await setInput(s, ".lm .base-path", base);
    await until("the base", async () => (await s.script(
      `return document.querySelector(".lm select[aria-label=主表Sheet]")?.value`)) === "工资");
    await setNumber(s, ".lm .base-header", 2);
    await until("header row 2", async () => (await s.script(
      `return [...document.querySelectorAll(".lm .key select")[0].options].map((o) => o.text).join(",")`)) === "编号,姓名,金额");
    assert.deepEqual(await s.script(`return [...document.querySelector(".lm select[aria-label=主表Sheet]").options].map((o) => o.value)`), ["工资", "说明"]);

    // The source arrives by a drop on the source column.
    const rect = await s.script(`const r = document.querySelectorAll(".lm .lm-file")[1].getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }`);
    await s.dragFiles([source], rect.x, rect.y);
    await until("the dropped source", async () => (await textOf(s, ".lm .lm-tabs .active")) === "来源 1 · 部门表");
    await paint(s);
    assert.equal(await s.script(`return document.querySelector(".lm .source-path").value`), source);
    // Fields start as every column but the first; keep only 部门.
    await s.script(`[...document.querySelectorAll(".lm .lm-fields input[type=checkbox]")][2].click()`);
    await paint(s);
    assert.deepEqual((await rows(s)).map((r) => r.slice(1)), [
      ["已匹配 · 一对一", "A01", "甲", "1200.5", "销售部"],
      ["未匹配 · —", "A02", "乙", "800", ""],
      ["已匹配 · 一对一", "A03", "丙", "99.25", "财务部"],
    ]);
    await shot(s, "link-formatted");

    assert.equal(await s.script(`return document.querySelector(".lm select[aria-label=导出方式]").value`), "data");
    await selectValue(s, ".lm select[aria-label=导出方式]", "preserve");
    const out = path.join(dir, "formatted-copy.xlsx");
    await exportTo(s, ".lm .export-result", out);
    assert.equal(await status(s), `已复制主工作簿并在右侧追加列，原文件未修改：${out}`);
    const back = await readBack(s, out, "工资", 2);
    assert.deepEqual(back.sheets, ["工资", "说明", "来源追溯", "异常明细", "关联规则"]);
    assert.deepEqual(back.headers, ["编号", "姓名", "金额", "部门"]);
    assert.deepEqual(values(back).map((r) => r[3]), ["销售部", "", "财务部"]);
    assert.deepEqual(values(await readBack(s, out, "说明")), []);
    assert.equal((await readBack(s, out, "说明")).headers[0], "说明文字");
    const part = (file, name) => execFileSync("unzip", ["-p", file, name]).toString();
    const sheetXml = part(out, "xl/worksheets/sheet1.xml");
    assert.match(sheetXml, /<mergeCell ref="A1:C1"\/>/);
    assert.match(sheetXml, /<col [^>]*width="14\.7/);
    assert.equal(part(out, "xl/worksheets/sheet2.xml"), part(base, "xl/worksheets/sheet2.xml"));
    assert.ok(part(out, "xl/styles.xml").includes('formatCode="#,##0.00"'));
    assert.match(part(out, "xl/styles.xml"), /FFDDEBF7/);

    // A source changed after it was read: the copy form refuses and writes nothing.
    execFileSync(python, ["-c", "import sys, xlsxwriter; wb = xlsxwriter.Workbook(sys.argv[1]); wb.add_worksheet('部门表').write(0, 0, '编号'); wb.close()", source]);
    const refused = path.join(dir, "changed.xlsx");
    await exportTo(s, ".lm .export-result", refused);
    assert.equal(await alertText(s), "源文件已修改，请重新加载主表和来源表后再导出");
    assert.equal(existsSync(refused), false);

    // Choosing the other sheet with a header row it does not have keeps the table.
    await selectValue(s, ".lm select[aria-label=主表Sheet]", "说明");
    assert.equal(await until("the refusal", () => alertText(s)), "表头行超出数据范围");
    assert.equal(await s.script(`return document.querySelector(".lm select[aria-label=主表Sheet]").value`), "工资");
    await shot(s, "link-refused");
  });

  test("a chain: keys stay on their columns, a full join's source-only key reaches the next source, changed files refused", async () => {
    const base = path.join(dir, "chain-base.xlsx");
    const first = path.join(dir, "chain-grades.xlsx");
    const second = path.join(dir, "chain-extra.xlsx");
    const write = (file, sheet, rowsOf) => execFileSync(python, ["-c", `
import sys, json, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet(sys.argv[2])
for i, row in enumerate(json.loads(sys.argv[3])):
    ws.write_row(i, 0, row)
wb.close()
`, file, sheet, JSON.stringify(rowsOf)]);
    write(base, "工资", [["员工编号", "姓名"], ["E001", "甲"], ["E002", "乙"]]);
    write(first, "级别表", [["员工编号", "补贴", "级别"], ["E001", "100", "L1"], ["E002", "200", "L2"], ["E099", "300", "L9"]]);
    write(second, "津贴表", [["员工编号", "级别", "津贴"], ["E001", "L1", "10"], ["E099", "L9", "90"]]);
    const tab = (n) => s.script(`document.querySelectorAll(".lm .lm-tabs button")[arguments[0]].click()`, n);
    const keyText = () => s.script(`const e = document.querySelector(".lm .key select"); return e.selectedIndex < 0 ? "" : e.options[e.selectedIndex].text`);
    const field = (header) => s.script(`[...document.querySelectorAll(".lm .lm-fields label.check")]
      .find((l) => l.textContent.trim() === arguments[0]).querySelector("input").click()`, header);
    const keyOn = async (left, right) => {
      const index = (box, header) => s.script(`return [...document.querySelectorAll(".lm .key select")[arguments[0]].options].findIndex((o) => o.text === arguments[1])`, box, header);
      await selectValue(s, ".lm .key select", String(await index(0, left)));
      await s.script(`const e = document.querySelectorAll(".lm .key select")[1]; e.value = String(arguments[0]);
        e.dispatchEvent(new Event("change", { bubbles: true }));`, await index(1, right));
      await paint(s);
    };

    await s.click(".lm .load-example");
    await idle(s);
    await setInput(s, ".lm .base-path", base);
    await until("the base", async () => (await s.script(`return document.querySelector(".lm select[aria-label=主表Sheet]")?.value`)) === "工资");
    await setNumber(s, ".lm .base-header", 1);
    await idle(s);
    await setInput(s, ".lm .source-path", first);
    await until("the first source", async () => (await textOf(s, ".lm .lm-tabs .active")) === "来源 1 · 级别表");
    assert.equal(await status(s), "按关联键匹配，空键不互相匹配；编号保留前导零。");
    await s.click(".lm .add-source");
    await setInput(s, ".lm .source-path", second);
    await until("the second source", async () => (await textOf(s, ".lm .lm-tabs .active")) === "来源 2 · 津贴表");
    await keyOn("级别", "级别");
    assert.deepEqual((await rows(s)).map((r) => [r[1], r.at(-1)]), [["已匹配 · 一对一", "10"], ["未匹配 · —", ""]]);

    // Source 1 loses 补贴, before 级别: source 2 still joins on 级别.
    await tab(0);
    await field("补贴");
    await tab(1);
    await paint(s);
    assert.equal(await keyText(), "级别");
    assert.deepEqual((await rows(s)).map((r) => [r[1], ...r.slice(2)]), [["已匹配 · 一对一", "E001", "甲", "L1", "10"], ["未匹配 · —", "E002", "乙", "L2", ""]]);
    await shot(s, "link-chain-kept");
    // Source 1 loses 级别 itself (补贴 back, so that it still brings a field): source 2's key is
    // cleared and the chain says so.
    await tab(0);
    await field("补贴");
    await field("级别");
    await tab(1);
    await paint(s);
    assert.equal(await textOf(s, ".lm .chain-alert"), "来源表 2 的关联字段“级别”已不在上游结果中，请重新选择关联字段。");
    assert.equal(await keyText(), "");
    assert.equal(await textOf(s, ".lm .lost-key"), "“级别”已不在上游结果中，请重新选择");
    assert.equal(await s.script(`return document.querySelector(".lm .export-result").disabled`), true);
    await shot(s, "link-chain-lost");
    await tab(0);
    await field("级别");

    // A full join at source 1: E099 is only there, and source 2 finds it by 员工编号.
    await selectValue(s, ".lm select.join", "full");
    await paint(s);
    assert.deepEqual((await rows(s)).map((r) => [r[1], r[2]]), [["已匹配 · 一对一", "E001"], ["已匹配 · 一对一", "E002"], ["仅来源 · —", "E099"]]);
    await tab(1);
    await keyOn("员工编号", "员工编号");
    assert.equal(await textOf(s, ".lm .chain-alert"), null);
    assert.deepEqual((await rows(s)).map((r) => [r[1], r[2], r.at(-1)]), [
      ["已匹配 · 一对一", "E001", "10"],
      ["未匹配 · —", "E002", ""],
      ["已匹配 · 一对一", "E099", "90"],
    ]);
    await shot(s, "link-chain-full");

    // A name typed without the extension gets it.
    const data = path.join(dir, "chain-data");
    await exportTo(s, ".lm .export-result", data);
    assert.equal(await status(s), `已导出独立结果表：${data}.xlsx`);
    assert.deepEqual(values(await readBack(s, `${data}.xlsx`)).map((r) => r[0]), ["E001", "E002", "E099"]);

    // Source 1 changed on disk: neither form writes, and the earlier success leaves the status bar.
    write(first, "级别表", [["员工编号", "补贴", "级别"], ["E001", "999", "L1"]]);
    const stale = path.join(dir, "chain-stale.xlsx");
    await exportTo(s, ".lm .export-result", stale);
    assert.equal(await alertText(s), "源文件已修改，请重新加载主表和来源表后再导出");
    assert.equal(await status(s), "按关联键匹配，空键不互相匹配；编号保留前导零。");
    assert.equal(existsSync(stale), false);
    await exportTo(s, ".lm .export-exceptions", stale);
    assert.equal(await alertText(s), "源文件已修改，请重新加载主表和来源表后再导出");
    assert.equal(existsSync(stale), false);
    await tab(0);
    await selectValue(s, ".lm select.join", "left");
    await tab(1);
    await paint(s);
    assert.equal(await s.script(`return document.querySelector(".lm select[aria-label=导出方式]").value`), "preserve");
    await exportTo(s, ".lm .export-result", stale);
    assert.equal(await alertText(s), "源文件已修改，请重新加载主表和来源表后再导出");
    assert.equal(existsSync(stale), false);
    await shot(s, "link-chain-stale");
    await s.click(".lm .remove-source");
    await paint(s);
  });

  test("the file sides: a refused open keeps the loaded file named and read; quoted and file:// paths open", async () => {
    const base = path.join(dir, "chain-base.xlsx");
    const first = path.join(dir, "chain-grades.xlsx");
    const caption = (n) => s.script(`const c = document.querySelectorAll(".lm .lm-file")[arguments[0]].querySelector(".lk-file-caption");
      return c ? [c.textContent.trim(), c.classList.contains("lk-file-caption-kept")] : null`, n);
    const boxOf = (css) => s.script(`const e = document.querySelector(arguments[0]);
      return [e.value, e.closest(".lk-path-box").classList.contains("lk-path-unopened")]`, css);
    await setInput(s, ".lm .base-path", base);
    await until("the base", async () => (await caption(0))?.[0] === "chain-base.xlsx");
    const missing = path.join(dir, "no-such.xlsx");
    await setInput(s, ".lm .base-path", missing);
    assert.equal(await until("the refusal", () => alertText(s)), `找不到文件：${missing}`);
    assert.deepEqual(await boxOf(".lm .base-path"), [missing, true]);
    assert.deepEqual(await caption(0), ["chain-base.xlsx", true]);
    await shot(s, "link-file-refused");
    // The header row is read again from the loaded file, which the box then names.
    await setNumber(s, ".lm .base-header", 1);
    await until("the reread", async () => (await boxOf(".lm .base-path"))[0] === base);
    assert.equal(await alertText(s), null);
    assert.deepEqual(await caption(0), ["chain-base.xlsx", false]);

    await setInput(s, ".lm .base-path", `  '${base}' `);
    await until("the quoted path", async () => (await boxOf(".lm .base-path"))[0] === base);
    assert.equal(await alertText(s), null);
    await setInput(s, ".lm .source-path", `file://${first}`);
    await until("the file:// path", async () => (await boxOf(".lm .source-path"))[0] === first);
    assert.equal(await alertText(s), null);
    assert.deepEqual(await caption(1), ["chain-grades.xlsx", false]);
    await shot(s, "link-file-opened");

    // An export's success does not stay beside a later refused open.
    const exported = path.join(dir, "sides-out.xlsx");
    await exportTo(s, ".lm .export-result", exported);
    assert.equal(await alertText(s), null);
    assert.ok((await status(s)).endsWith(exported), await status(s));
    const gone = path.join(dir, "no-such-source.xlsx");
    await setInput(s, ".lm .source-path", gone);
    assert.equal(await until("the source's refusal", () => alertText(s)), `找不到文件：${gone}`);
    assert.ok(!(await status(s)).includes(exported), await status(s));
    await shot(s, "link-refused-after-export");
    await setInput(s, ".lm .source-path", first);
    await until("the source again", async () => (await boxOf(".lm .source-path"))[0] === first && (await alertText(s)) === null);
  });

  test("a catalogue whose cells repeat long descriptions opens, and reads back cell for cell", async () => {
    // Its long texts reach the page once each and every cell shares them: cell for cell the table is
    // the one the file holds.
    const base = path.join(dir, "catalogue.xlsx");
    execFileSync(python, ["-c", `
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1], {"constant_memory": True})
ws = wb.add_worksheet("目录")
ws.write_row(0, 0, ["编号", "描述", "规格"])
for i in range(1, 20001):
    ws.write_row(i, 0, ["K%05d" % i, ("描述%d：" % (i % 5)) + "长" * 1000, ("规格%d" % (i % 3)) + "x" * 200])
wb.close()
`, base]);
    await setInput(s, ".lm .base-path", base);
    await until("the catalogue", async () => (await s.script(
      `return document.querySelector(".lm select[aria-label=主表Sheet]")?.value`)) === "目录", 30000);
    await setNumber(s, ".lm .base-header", 1);
    await idle(s);
    const first = (await rows(s))[0];
    assert.equal(first[2], "K00001");
    assert.ok(first[3].startsWith("描述1：长长"), first[3].slice(0, 20));
    await shot(s, "link-catalogue");
    assert.equal(await alertText(s), null);
    // Checked in the page: the whole table would be a hundred megabytes through the driver.
    const check = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__QUANDREL_HOST__.invoke("read_table", { path: arguments[0], sheet: null, header: 1 }).then((t) => {
        const wrong = t.rows.findIndex((r, k) => {
          const i = k + 1;
          return r.length !== 3 || r[0].value !== "K" + String(i).padStart(5, "0") ||
            r[1].value !== "描述" + (i % 5) + "：" + "长".repeat(1000) || r[2].value !== "规格" + (i % 3) + "x".repeat(200) ||
            r.some((c) => c.kind !== "text" || c.formula !== null || Object.keys(c).join() !== "value,kind,formula");
        });
        done({ headers: t.headers, rows: t.rows.length, wrong });
      }, (e) => done({ err: String(e) }));`, base);
    assert.deepEqual(check, { headers: ["编号", "描述", "规格"], rows: 20000, wrong: -1 });
  });

  test("a long result: no row shows above the header row at any scroll position, the last row included", async () => {
    // A million rows are taller than the web view places exactly: scrolled far down, rows used to bleed
    // a pixel line above the table, and near the end were not painted at all.
    const base = path.join(dir, "long.xlsx");
    const source = path.join(dir, "short.xlsx");
    execFileSync(python, ["-c", `
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1], {"constant_memory": True})
ws = wb.add_worksheet("长表")
ws.write_row(0, 0, ["编号", "数量"])
for i in range(1, 1000001):
    ws.write_number(i, 0, i); ws.write_number(i, 1, i % 97)
wb.close()
wb = xlsxwriter.Workbook(sys.argv[2])
ws = wb.add_worksheet("短表")
ws.write_row(0, 0, ["编号", "部门"]); ws.write_row(1, 0, [2, "销售部"])
wb.close()
`, base, source]);
    await setInput(s, ".lm .base-path", base);
    await until("the long base", async () => (await s.script(
      `return document.querySelector(".lm select[aria-label=主表Sheet]")?.value`)) === "长表", 60000);
    await setNumber(s, ".lm .base-header", 1);
    await setInput(s, ".lm .source-path", source);
    await until("the long result", async () => (await textOf(s, ".lm .lm-counts") ?? "").includes("1000000 结果行"), 120000);
    await clickText(s, ".lm .lm-views button", "全部结果");
    await paint(s);

    // The pixel line just above the table, as painted with the table at its top.
    const strip = async (top) => {
      const box = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const g = document.querySelector(".lm .grid");
        g.scrollTop = arguments[0] < 0 ? g.scrollHeight - g.clientHeight + arguments[0] + 1 : arguments[0];
        g.dispatchEvent(new Event("scroll"));
        requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => {
          const r = g.getBoundingClientRect();
          done({ top: r.top, left: r.left, width: g.clientWidth, at: g.scrollTop, max: g.scrollHeight - g.clientHeight,
            body: g.querySelector("th").getBoundingClientRect().bottom, bottom: r.top + g.clientHeight }); }, 30)));`, top);
      const image = readPng(Buffer.from(await s.driver.takeScreenshot(), "base64"));
      const y = Math.round(box.top) - 1;
      const line = [];
      for (let x = Math.ceil(box.left); x < box.left + box.width; x++) line.push(image.pixel(x, y).join(","));
      // Dark pixels in the row-number column below the header: the rows are painted, not only laid out.
      let text = 0;
      for (let v = Math.ceil(box.body) + 1; v < Math.floor(box.bottom) - 1; v++) {
        for (let x = Math.ceil(box.left) + 2; x < box.left + 80; x++) if (image.pixel(x, v)[0] < 100) text++;
      }
      return { ...box, line, text };
    };
    const clean = await strip(0);
    const bleeding = [];
    const blank = [];
    // Every phase of a row's height in the middle and at the end.
    const middle = Math.floor(clean.max / 2);
    for (const top of [...Array(24).keys()].flatMap((k) => [middle + k, -1 - k])) {
      const seen = await strip(top);
      if (seen.line.join(" ") !== clean.line.join(" ")) bleeding.push(seen.at);
      if (!seen.text) blank.push(seen.at);
    }
    await shot(s, "link-long-end");
    assert.ok(clean.text > 0, "the first rows are painted");
    assert.deepEqual({ bleeding, blank }, { bleeding: [], blank: [] });
    const last = await rows(s);
    assert.equal(last.at(-1)[0], "1000000");
  });

  test("narrow layout: the window cannot go below its minimum, so the rule is checked as the page has it", async () => {
    const rules = await s.script(`const out = [];
      for (const sheet of document.styleSheets) for (const rule of sheet.cssRules) {
        if (rule instanceof CSSMediaRule && rule.conditionText.replace(/\\s/g, "") === "(max-width:700px)") {
          for (const inner of rule.cssRules) if (inner.selectorText.startsWith(".lm ")) out.push(inner.cssText);
        }
      }
      return out;`);
    assert.deepEqual(rules.map((r) => r.replace(/\s+/g, " ")), [
      ".lm .files { grid-template-columns: 1fr; }",
      ".lm .key { flex-wrap: wrap; }",
      ".lm .rules { max-height: 150px; }",
    ]);
  });
});
