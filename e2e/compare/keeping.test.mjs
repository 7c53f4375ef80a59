// The Excel comparison screen keeps what the user has: a side saved without edits holds the same
// values of the same kinds as its source; text typed in an open cell editor reaches the working copy
// whatever closes the editor (a refused number stops the action); an error row says why.
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import JSZip from "jszip";
import { Key } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";
import { writeWorkbook } from "../grid/xlsx.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-keeping-"));
const file = (name) => path.join(dir, name);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A workbook as another program writes it: dates with a date format (one with milliseconds, one
// stored as ISO text), booleans, formulas with their last values, numbers and texts.
async function kindsWorkbook(target) {
  const c = (ref, attrs, inner) => `<c r="${ref}"${attrs}>${inner}</c>`;
  const t = (ref, text) => c(ref, ' t="inlineStr"', `<is><t>${text}</t></is>`);
  const rows = [
    [t("A1", "日期"), t("B1", "布尔"), t("C1", "公式"), t("D1", "数值"), t("E1", "文本")],
    [c("A2", ' s="1"', "<v>45293</v>"), c("B2", ' t="b"', "<v>1</v>"), c("C2", "", "<f>D2*2</f><v>0.2</v>"), c("D2", "", "<v>0.1</v>"), t("E2", " 007 ")],
    [c("A3", ' s="2"', "<v>45293.50001157</v>"), c("B3", ' t="b"', "<v>0</v>"), c("C3", ' t="str"', '<f>E2&amp;"x"</f><v> 007 x</v>'), c("D3", "", "<v>1.0000000000000002</v>"), t("E3", "2024-01-02")],
    [c("A4", ' t="d"', "<v>2024-01-05T10:00:00</v>"), c("B4", ' t="b"', "<f>B2</f><v>1</v>"), c("C4", ' s="1"', "<f>A2+1</f><v>45294</v>"), c("D4", "", "<v>-42</v>"), t("E4", "TRUE")],
  ];
  const sheet = rows.map((cells, i) => `<row r="${i + 1}">${cells.join("")}</row>`).join("");
  const zip = new JSZip();
  const ns = "http://schemas.openxmlformats.org";
  zip.file("[Content_Types].xml", `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="${ns}/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>`);
  zip.file("_rels/.rels", `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" Type="${ns}/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>`);
  zip.file("xl/workbook.xml", `<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="${ns}/spreadsheetml/2006/main" xmlns:r="${ns}/officeDocument/2006/relationships"><sheets><sheet name="数据" sheetId="1" r:id="rId1"/></sheets></workbook>`);
  zip.file("xl/_rels/workbook.xml.rels", `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="${ns}/package/2006/relationships"><Relationship Id="rId1" Type="${ns}/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${ns}/officeDocument/2006/relationships/styles" Target="styles.xml"/></Relationships>`);
  zip.file("xl/styles.xml", `<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="${ns}/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="170" formatCode="yyyy/m/d h:mm:ss.000"/></numFmts><cellXfs count="3"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="170"/></cellXfs></styleSheet>`);
  zip.file("xl/worksheets/sheet1.xml", `<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="${ns}/spreadsheetml/2006/main"><sheetData>${sheet}</sheetData></worksheet>`);
  writeFileSync(target, await zip.generateAsync({ type: "nodebuffer", compression: "DEFLATE" }));
}

// Answers the page's next dialogs from a queue and records every question; with the queue empty the
// real box asks, and its answer is recorded.
async function stubDialogs(s) {
  await s.script(`
    const host = window.__QUANDREL_HOST__;
    const real = host.request.bind(host);
    window.__dialogs = { queue: [], asked: [], saves: [], answers: [] };
    host.request = (facility, args) => {
      if (facility === "dialog.message") window.__dialogs.asked.push(args.message);
      if (facility === "dialog.save") window.__dialogs.saves.push(args.defaultPath);
      if (facility.startsWith("dialog.") && window.__dialogs.queue.length) {
        const a = window.__dialogs.queue.shift();
        return Promise.resolve(a === "yes" ? args.okLabel : a === "no" ? args.cancelLabel : a);
      }
      if (facility === "dialog.message") return real(facility, args).then((a) => (window.__dialogs.answers.push(a), a));
      return real(facility, args);
    };`);
}
const answer = (s, ...answers) => s.script("window.__dialogs.queue.push(...arguments)", ...answers);
const asked = (s) => s.script("return window.__dialogs.asked.splice(0)");
const statusText = (s) => s.script(`return document.querySelector(".lk-statusbar .status")?.textContent.trim() ?? ""`);
const countsText = (s) =>
  s.script(`return document.querySelector(".result-counts")?.textContent.replace(/\\s*\\|\\s*/g, " | ").replace(/\\s+/g, " ").trim() ?? ""`);
const toastText = (s) => s.script(`return document.querySelector(".toast .toast-text")?.textContent ?? ""`);
const closeToast = (s) => s.script(`document.querySelector('.toast [title="关闭提示"]')?.click()`);
const idle = (s) => waitFor(async () => !(await s.script(`return !!document.querySelector(".status.working")`)), 20000, "the screen to be idle");
const waitToast = (s, text) => waitFor(async () => ((await toastText(s)).includes(text) ? true : null), 10000, `toast "${text}"`);
const caption = (s) => s.script(`return document.querySelector(".difference-caption .caption-text")?.textContent ?? ""`);
const dirty = (s, side) => s.script(`return !!document.querySelectorAll(".file-panel")[arguments[0]].querySelector(".dirty")`, side === "left" ? 0 : 1);
const panelPath = (s, side) => s.script(`return document.querySelector('[aria-label="${side === "left" ? "左" : "右"}侧文件路径"]').value`);

// A side's working-copy rows through the real bridge, as [value, kind, formula] per cell.
async function sheetRows(s, side) {
  const r = await s.invoke("page", { side, start: 0, count: 50, columnStart: 0, columnCount: 20, aligned: false, filter: "all", search: "", frozenRows: 0 });
  assert.ok(r.ok, JSON.stringify(r));
  return r.ok.rows.map((row) => row.cells.map((c) => [c.value, c.kind, c.formula]));
}
async function tableRows(s, p) {
  const r = await s.invoke("read_table", { path: p, sheet: null, header: 1 });
  assert.ok(r.ok, JSON.stringify(r));
  return { headers: r.ok.headers, rows: r.ok.rows };
}

async function openSide(s, side, p) {
  const input = await s.find(`input[aria-label="${side === "left" ? "左" : "右"}侧文件路径"]`);
  // A run started by the other side's file may hold the screen, even one that starts just after the
  // box was found enabled.
  for (let attempt = 0; ; attempt++) {
    await waitFor(async () => !(await input.getAttribute("disabled")), 20000, "the path box to be enabled");
    try {
      await s.script("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", input, p);
      await input.sendKeys(Key.ENTER);
      break;
    } catch (e) {
      if (attempt >= 4 || e.name !== "ElementNotInteractableError") throw e;
      await sleep(200);
    }
  }
  await idle(s);
}
async function waitRun(s) {
  await waitFor(async () => ((await statusText(s)).includes("对比完成") ? true : null), 20000, "a finished run");
  await idle(s);
}
async function chooseMode(s, mode) {
  await s.script(`const el = document.querySelector('select[aria-label="对比模式"]'); el.value = arguments[0]; el.dispatchEvent(new Event("change"))`, mode);
}
// Opens the cell editor of display row i, column c of a pane and types `text` over its value.
async function typeInCell(s, side, i, c, text, kind = null) {
  let editor = null;
  for (let attempt = 0; !editor; attempt++) {
    const cell = await s.find(`.pane-${side} .grid-viewport .data-cell[data-i="${i}"][data-c="${c}"]`);
    try {
      await s.driver.actions().doubleClick(cell).perform();
      editor = await s.find(`.pane-${side} [aria-label="编辑单元格"]`, 1500);
    } catch (e) {
      if (attempt >= 4) throw e;
    }
  }
  if (kind) {
    await s.script(`const k = document.querySelector('.pane-${side} [aria-label="单元格类型"]'); k.value = arguments[0]; k.dispatchEvent(new Event("change"))`, kind);
  }
  await s.script("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'))", editor);
  await editor.sendKeys(text);
  return editor;
}
const editorValue = (s, side) => s.script(`return document.querySelector('.pane-${side} [aria-label="编辑单元格"]')?.value ?? null`);

describe("Excel comparison screen: what the user has is kept", () => {
  let env, s;
  before(async () => {
    env = await launch();
    s = env.session;
    await kindsWorkbook(file("类型.xlsx"));
    copyFileSync(file("类型.xlsx"), file("类型_副本.xlsx"));
    const cell = (value, kind = /^-?\d+$/.test(value) ? "number" : "text") => ({ value, kind, formula: null });
    const sheet = (rows) => ({ name: "S", headers: ["编号", "名称", "金额"], rows: rows.map((r) => r.map((v) => cell(v))) });
    for (const [name, rows] of [
      ["左.xlsx", [["1", "甲", "10"], ["2", "乙", "20"], ["2", "乙二", "21"], ["3", "丙", "30"]]],
      ["右.xlsx", [["1", "甲", "10"], ["3", "丙", "31"], ["4", "丁", "40"]]],
    ]) {
      assert.deepEqual(await s.invoke("export_tables", { path: file(name), sources: [], sheets: [sheet(rows)] }), { ok: null });
    }
    await writeWorkbook(file("公式.xlsx"), {
      sheetData: '<row r="1"><c r="A1" t="inlineStr"><is><t>a</t></is></c></row><row r="2"><c r="A2"><v>1</v></c><c r="B2"><f>A2*2</f></c></row>',
    });
    await writeWorkbook(file("公式_右.xlsx"), { rows: [["a"], [1, 2]] });
    // 300 rows under a header whose second cell is empty; the right's row 291 differs.
    const long = (changed) => [["编号", "", "金额"], ...Array.from({ length: 300 }, (_, i) => [i + 1, `名${i + 1}`, changed && i === 289 ? 1 : (i + 1) * 10])];
    await writeWorkbook(file("长左.xlsx"), { rows: long(false) });
    await writeWorkbook(file("长右.xlsx"), { rows: long(true) });
    await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === "Excel 对比").click()`);
    await s.find(".compare-workbench");
    await stubDialogs(s);
  });
  after(async () => {
    if (s?.driver) await s.screenshot("keeping-last").catch(() => {});
    await env?.done();
    rmSync(dir, { recursive: true, force: true });
  });

  test("a side saved without edits holds its source's values and kinds, and compares equal to it", async () => {
    await openSide(s, "left", file("类型.xlsx"));
    await openSide(s, "right", file("类型_副本.xlsx"));
    await waitRun(s);
    const baseline = await countsText(s);
    assert.match(baseline, /^差异 0 行 \/ 0 单元格 \| 相同 \d+ \| 异常 0$/);

    const saved = file("类型_编辑.xlsx");
    await answer(s, "yes", saved);
    await s.click('[aria-label="另存左侧数据"]');
    await waitToast(s, `数据已保存：${saved}`);
    await closeToast(s);
    assert.deepEqual(await tableRows(s, saved), await tableRows(s, file("类型.xlsx")));
    const kinds = (await tableRows(s, saved)).rows.map((r) => r.map((c) => c.kind + (c.formula ? "=" : "")));
    assert.deepEqual(kinds, [
      ["date", "bool", "number=", "number", "text"],
      ["date", "bool", "text=", "number", "text"],
      ["date", "bool=", "date=", "number", "text"],
    ]);
    await openSide(s, "right", saved);
    await waitRun(s);
    assert.equal(await countsText(s), baseline);
    await s.screenshot("keeping-saved-copy");
  });

  test("text typed in an open editor is committed by a swap, the edit switch, 工具首页 and a close request; a refused number stops them", async () => {
    await openSide(s, "left", file("左.xlsx"));
    await openSide(s, "right", file("右.xlsx"));
    await waitRun(s);
    await asked(s);

    // A number the working copy refuses: the swap does not happen, the editor keeps the text.
    await s.click('[aria-label="左侧编辑"]');
    await typeInCell(s, "left", 0, 2, "12a", "number");
    await s.click('[aria-label="交换两侧"]');
    await waitToast(s, "请输入有效数值；本次编辑未提交");
    assert.equal(await editorValue(s, "left"), "12a");
    assert.equal(await panelPath(s, "left"), file("左.xlsx"));
    await s.screenshot("keeping-refused-number");
    await closeToast(s);
    // Corrected, the same swap commits it and swaps: the typed value is on the right now.
    await s.script(`const e = document.querySelector('.pane-left [aria-label="编辑单元格"]'); e.value = "12"; e.dispatchEvent(new Event("input"))`);
    await s.click('[aria-label="交换两侧"]');
    await waitFor(async () => (await panelPath(s, "right")) === file("左.xlsx"), 10000, "the sides swapped");
    await idle(s);
    assert.equal((await sheetRows(s, "right"))[1][2][0], "12");
    assert.equal(await dirty(s, "right"), true);

    // The edit switch (the swap took it to the right side): turning it off commits the cell being typed in.
    assert.equal(await s.script(`return document.querySelector('[aria-label="右侧编辑"]').checked`), true);
    await typeInCell(s, "right", 0, 1, "甲改");
    await s.click('[aria-label="右侧编辑"]');
    await waitFor(async () => (await sheetRows(s, "right"))[1][1][0] === "甲改", 10000, "the switch's commit");
    assert.equal(await s.script(`return document.querySelector('[aria-label="右侧编辑"]').checked`), false);
    await waitRun(s);

    // 工具首页: the typed text makes the side dirty, so the screen asks before leaving; declined, it stays.
    await s.click('[aria-label="左侧编辑"]');
    await typeInCell(s, "left", 0, 1, "首页前");
    await answer(s, "no");
    await s.script(`[...document.querySelectorAll(".toolbar button")].find((b) => b.textContent.trim() === "工具首页").click()`);
    await waitFor(async () => (await s.script("return window.__dialogs.asked.length")) > 0, 10000, "the unsaved-data question");
    assert.deepEqual(await asked(s), ["左侧有未保存修改。是否放弃这些修改？\n需要保留时请选择取消，先点击“另存数据”。"]);
    assert.equal((await sheetRows(s, "left"))[1][1][0], "首页前");
    assert.ok(await s.find(".compare-workbench"));
    // The real box, answered with Enter: it starts on the 取消 that keeps the edits.
    await s.script(`[...document.querySelectorAll(".toolbar button")].find((b) => b.textContent.trim() === "工具首页").click()`);
    const box = await s.windowId("未保存的数据");
    await s.screenshot("keeping-unsaved-question");
    await s.xdotool("windowfocus", "--sync", box);
    await s.xdotool("key", "Return");
    await waitFor(async () => (await s.script("return window.__dialogs.answers.length")) > 0, 10000, "the box's answer");
    assert.deepEqual(await s.script("return window.__dialogs.answers.splice(0)"), ["取消"]);
    assert.deepEqual(await asked(s), ["左侧有未保存修改。是否放弃这些修改？\n需要保留时请选择取消，先点击“另存数据”。"]);
    await sleep(300);
    assert.ok(await s.find(".compare-workbench"));
    assert.equal(await dirty(s, "left"), true);
    assert.equal((await sheetRows(s, "left"))[1][1][0], "首页前");

    // A close request commits too and asks about both dirty sides; declined, the window stays.
    await typeInCell(s, "left", 1, 1, "关闭前");
    await answer(s, "no");
    await s.requestClose();
    await waitFor(async () => (await s.script("return window.__dialogs.asked.length")) > 0, 10000, "the close question");
    assert.equal((await asked(s)).length, 1);
    assert.equal((await sheetRows(s, "left"))[2][1][0], "关闭前");
    await sleep(300);
    assert.ok(s.running());
    await s.click('[aria-label="左侧编辑"]');
    await waitRun(s);
  });

  test("an error row says why: a duplicated key with every row of it, a formula without a value, a set-mode value's counts", async () => {
    // Both sides hold the edits of the test before: opening files again is agreed to.
    await answer(s, "yes");
    await openSide(s, "left", file("左.xlsx"));
    await answer(s, "yes");
    await openSide(s, "right", file("右.xlsx"));
    assert.equal((await asked(s)).length, 2);
    await chooseMode(s, "key");
    await waitRun(s);
    await s.click('[title="显示差异项"]');
    // The first difference is the duplicated key 2, on left rows 3 and 4.
    await s.click('[title="首个差异"]');
    await waitFor(async () => ((await caption(s)).includes("主键重复") ? true : null), 10000, "the duplicate's caption");
    assert.equal(await caption(s), "异常 · 2 · 主键重复：该键两侧全部记录已隔离");
    const occurrences = () => s.script(`return [...document.querySelectorAll(".difference-caption .occurrence")].map((b) => b.textContent.trim() + (b.classList.contains("current") ? "*" : ""))`);
    assert.deepEqual(await occurrences(), ["3*", "4"]);
    const leftRow = () => s.script(`return [...document.querySelectorAll(".difference-row.left .difference-cell")].map((c) => c.textContent.trim())`);
    await waitFor(async () => (await leftRow()).includes("乙") || null, 5000, "the first row of the key");
    await s.click(".difference-caption .occurrence:nth-of-type(2)");
    await waitFor(async () => (await leftRow()).includes("乙二") || null, 5000, "the second row of the key");
    assert.deepEqual(await occurrences(), ["3", "4*"]);
    const title = await s.script(`return document.querySelector(".pane-left .data-row.error .row-number")?.getAttribute("title")`);
    assert.equal(title, "原始行 3\n2 · 主键重复：该键两侧全部记录已隔离");
    await s.screenshot("keeping-duplicate-key");

    await chooseMode(s, "set");
    await waitRun(s);
    await s.click('[title="首个差异"]');
    await waitFor(async () => ((await caption(s)).includes("次") ? true : null), 10000, "a set-mode caption");
    assert.match(await caption(s), /^(新增|删除) · \d+ · 左 \d 次 · 右 \d 次 · 差额 [+-]\d$/);

    await chooseMode(s, "position");
    await waitRun(s);
    await openSide(s, "left", file("公式.xlsx"));
    await openSide(s, "right", file("公式_右.xlsx"));
    await waitRun(s);
    await s.click('[title="首个差异"]');
    await waitFor(async () => ((await caption(s)).startsWith("异常") ? true : null), 10000, "the formula row's caption");
    assert.equal(await caption(s), "异常 · 第 2 行 · 公式缓存缺失或编辑后失效");
    await s.screenshot("keeping-formula-reason");
  });

  test("a quoted and a file:// path open; a refused path stays marked in the box while the loaded file stays named and acted on", async () => {
    const leftFile = file("左.xlsx");
    await openSide(s, "left", `  '${leftFile}' `);
    assert.equal(await panelPath(s, "left"), leftFile);
    await openSide(s, "right", `file://${encodeURI(file("右.xlsx"))}`);
    assert.equal(await panelPath(s, "right"), file("右.xlsx"));
    await waitRun(s);
    const panel = (side, sel) =>
      s.script(`return document.querySelectorAll(".file-panel")[arguments[0]].querySelector(arguments[1])?.textContent.trim() ?? null`, side === "left" ? 0 : 1, sel);
    assert.equal(await panel("left", ".lk-file-caption"), "左.xlsx");
    assert.equal(await panel("right", ".lk-file-caption"), "右.xlsx");
    assert.equal(await panel("left", ".lk-path-note"), null);
    const counts = await countsText(s);

    const missing = file("无此文件.xlsx");
    await openSide(s, "left", missing);
    await waitToast(s, `找不到文件：${missing}`);
    await closeToast(s);
    assert.equal(await panelPath(s, "left"), missing);
    assert.equal(await panel("left", ".lk-path-note"), "未打开");
    assert.equal(await panel("left", ".lk-file-caption-kept"), "左.xlsx");
    assert.equal(await countsText(s), counts);
    await s.screenshot("keeping-refused-path");

    // Saving reads the loaded file's working copy, and its dialog opens in that file's folder.
    const saved = file("左_另存.xlsx");
    await s.script("window.__dialogs.saves.length = 0");
    await answer(s, "yes", saved);
    await s.click('[aria-label="另存左侧数据"]');
    await waitToast(s, `数据已保存：${saved}`);
    await closeToast(s);
    assert.deepEqual(await s.script("return window.__dialogs.saves"), [file("左_编辑.xlsx")]);
    assert.deepEqual(await tableRows(s, saved), await tableRows(s, leftFile));
    assert.equal(await panelPath(s, "left"), missing);

    // Reloading reads the loaded files again and shows their paths.
    await s.click('[aria-label="重新加载文件"]');
    await waitRun(s);
    assert.equal(await panelPath(s, "left"), leftFile);
    assert.equal(await panel("left", ".lk-path-note"), null);
    assert.equal(await countsText(s), counts);
  });
  test("an empty header cell is named by its letters; a search that finds nothing clears the details; the first scroll after a run's jump moves both panes", async () => {
    await chooseMode(s, "set");
    await openSide(s, "left", file("长左.xlsx"));
    await openSide(s, "right", file("长右.xlsx"));
    await waitRun(s);
    await s.click('[title="比较规则"]');
    const options = (label) => s.script(`return [...document.querySelectorAll('select[aria-label="${label}"] option')].map((o) => o.textContent.trim())`);
    await waitFor(async () => ((await options("左比较列")).length ? true : null), 5000, "the compare-column choices");
    assert.deepEqual(await options("左比较列"), ["A · 编号", "B · B", "C · 金额"]);
    assert.deepEqual(await options("右比较列"), ["A · 编号", "B · B", "C · 金额"]);
    await s.screenshot("keeping-empty-header");
    await s.click('.rules-panel [aria-label="关闭"]');
    await waitRun(s);

    await chooseMode(s, "position");
    await waitRun(s);
    await waitFor(async () => ((await caption(s)).startsWith("修改") ? true : null), 10000, "the first difference in the details");
    assert.equal(await caption(s), "修改 · 第 291 行");
    // Scrolled to the top at once, while the panes may still be waiting for the rows of the jump.
    const tops = () => s.script(`return [...document.querySelectorAll(".grid-viewport")].slice(0, 2).map((v) => Math.round(v.scrollTop))`);
    const before = await tops();
    assert.ok(before[0] > 1000 && before[1] > 1000, JSON.stringify(before));
    await s.script(`const v = document.querySelector(".pane-left .grid-viewport"); v.scrollTop = 0; v.dispatchEvent(new Event("scroll"))`);
    await sleep(1500);
    assert.deepEqual(await tops(), [0, 0]);

    await s.script(`const el = document.querySelector("#search"); el.value = "没有这个值"; el.dispatchEvent(new Event("input"))`);
    await (await s.find("#search")).sendKeys(Key.ENTER);
    await waitFor(async () => ((await caption(s)) === "未选择记录" ? true : null), 5000, "the details to be cleared");
    const shown = () => s.script(`return [...document.querySelectorAll(".grid-status span:last-child")].slice(0, 2).map((e) => e.textContent.trim())`);
    await waitFor(async () => (JSON.stringify(await shown()) === JSON.stringify(["0 个显示项", "0 个显示项"]) ? true : null), 5000, `no row shown in either pane, not ${JSON.stringify(await shown())}`);
    await s.screenshot("keeping-search-cleared");
  });
});
