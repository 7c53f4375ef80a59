// The sheet grid and the details pane on the Excel comparison screen of the real program: a sheet of
// every row scrolled to its end, the refusals of a too large Delete and copy, merged cells, a formula,
// a three-row frozen header, selecting and copying a range, pasting and a refused number.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";
import { readPng } from "../lib/png.mjs";
import { numberRows, writeWorkbook } from "./xlsx.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-grid-"));
const file = (name) => path.join(dir, name);
const ROWS = 1_048_576;

const idle = (s) => waitFor(async () => !(await s.script(`return !!document.querySelector(".status.working")`)), 60000, "the screen to be idle");
const toast = (s) => s.script(`return document.querySelector(".compare-workbench .toast-text")?.textContent ?? ""`);
async function waitToast(s, text) {
  await waitFor(async () => (await toast(s)).includes(text), 10000, `the message "${text}" (now "${await toast(s)}")`);
  await s.script(`document.querySelector('.compare-workbench .toast [title="关闭提示"]')?.click()`);
}
async function typePath(s, side, p) {
  const input = await s.find(`input[aria-label="${side === "left" ? "左" : "右"}侧文件路径"]`);
  await s.script("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'))", input);
  await input.sendKeys(p, Key.ENTER);
  await idle(s);
}
const viewport = (s, side) => s.find(`.pane-${side} .grid-viewport`);
const cellText = (s, side, i, c) =>
  s.script(`return document.querySelector('.pane-${side} .grid-viewport .data-cell[data-i="${i}"][data-c="${c}"]')?.textContent.trim() ?? null`);
const cellOf = (s, side, i, c) => s.find(`.pane-${side} .grid-viewport .data-cell[data-i="${i}"][data-c="${c}"]`);
// Row numbers of the rows wholly inside the left viewport.
// The texts of a row's first two cells are painted, not only laid out (text far down a tall scroll area
// has gone unpainted before): inside each cell's borders some pixels are as dark as text.
async function assertPainted(s, row) {
  const boxes = await s.script(`return [0, 1].map((c) => { const b = ${row}.querySelector('.data-cell[data-c="' + c + '"]').getBoundingClientRect();
    return [b.left, b.top, b.right, b.bottom].map((v) => Math.round(v * devicePixelRatio)); })`);
  const shot = readPng(Buffer.from(await s.driver.takeScreenshot(), "base64"));
  for (const [left, top, right, bottom] of boxes) {
    let dark = 0;
    for (let y = top + 3; y < bottom - 3; y++)
      for (let x = left + 3; x < right - 3; x++) if (Math.max(...shot.pixel(x, y)) < 110) dark++;
    assert.ok(dark > 5, `the text of the cell at ${left},${top} is painted (${dark} dark pixels)`);
  }
}
const shownNumbers = (s) =>
  s.script(`const v = document.querySelector(".pane-left .grid-viewport"); const box = v.getBoundingClientRect();
    const bottom = box.top + v.clientHeight;
    return [...v.querySelectorAll(".data-row")].filter((r) => { const b = r.getBoundingClientRect(); return b.top >= box.top - 1 && b.bottom <= bottom + 1; })
      .map((r) => r.querySelector(".row-number").textContent.trim())`);
// Selects a row whose number has as many digits as `target`'s (scrolled to about where it lies; with
// `added`, one of the rows added in this session, whose number is followed by "＋") and checks that
// every row number in view fits whole in its gutter: nothing overflows the box, the text and the mark
// stay left of the right border and of the selected row's 2 px edge, and the mark stays above the text.
async function assertRowNumbersFit(s, target, added = false) {
  const digits = String(target).length;
  const wanted = (n) => n.replace("＋", "").length === digits && n.endsWith("＋") === added;
  await s.script(`const v = document.querySelector(".pane-left .grid-viewport");
    v.scrollTop = ${target / ROWS} * (v.scrollHeight - v.clientHeight)`);
  await waitFor(async () => (await shownNumbers(s)).filter(wanted).length >= 2, 10000, `rows of ${digits} digits`);
  const numbers = (await shownNumbers(s)).filter(wanted);
  const chosen = numbers[Math.floor(numbers.length / 2)];
  await s.driver.actions().click(await s.script(`return [...document.querySelectorAll(".pane-left .grid-viewport .data-row")]
    .find((r) => r.querySelector(".row-number").textContent.trim() === "${chosen}").querySelector('.data-cell[data-c="0"]')`)).perform();
  await waitFor(() => s.script(`return document.querySelector(".pane-left .grid-viewport .row-number.row-selected")?.textContent.trim() === "${chosen}"`),
    10000, `row ${chosen} selected`);
  await s.screenshot(`grid-row-number-${digits}${added ? "-added" : ""}`);
  const misfits = await s.script(`const v = document.querySelector(".pane-left .grid-viewport");
    return [...v.querySelectorAll(".data-row .row-number")].filter((e) => e.textContent.trim() !== "").map((e) => {
      const node = [...e.childNodes].find((n) => n.nodeType === 3 && n.textContent.trim() !== "");
      const text = node.textContent.trim();
      const range = document.createRange();
      const start = node.textContent.indexOf(text);
      range.setStart(node, start);
      range.setEnd(node, start + text.length);
      const t = range.getBoundingClientRect(), b = e.getBoundingClientRect();
      const selected = e.classList.contains("row-selected");
      const right = b.right - 1 - (selected ? 2 : 0);
      const m = e.querySelector(".row-new")?.getBoundingClientRect();
      const fits = e.scrollWidth <= e.clientWidth && t.left >= b.left - 0.5 && t.right <= right + 0.5 &&
        (!m || (m.left >= b.left - 0.5 && m.right <= right + 0.5 && m.top >= b.top - 0.5 && m.bottom <= t.top + 0.5));
      return fits ? null : text + (selected ? " (selected)" : "") + ": text " + t.left.toFixed(1) + "–" + t.right.toFixed(1) +
        (m ? ", mark " + m.left.toFixed(1) + "–" + m.right.toFixed(1) + " over " + m.bottom.toFixed(1) + "/" + t.top.toFixed(1) : "") +
        ", room " + b.left.toFixed(1) + "–" + right.toFixed(1) + ", scroll " + e.scrollWidth + "/" + e.clientWidth;
    }).filter((m) => m !== null)`);
  assert.deepEqual(misfits, [], `row numbers of ${digits} digits fit the gutter`);
}
// A structural edit of the left sheet through the context menu of its first cell in view and the dialog.
// The menu is asked for with a script's event: after WebKitWebDriver's own context click on a cell, its
// later typing loses capitals and other keys.
async function structuralEdit(s, item, start, count) {
  await s.script(`const v = document.querySelector(".pane-left .grid-viewport"); const top = v.getBoundingClientRect().top;
    const cell = [...v.querySelectorAll(".data-row")].find((r) => r.getBoundingClientRect().top >= top).querySelector(".data-cell");
    const b = cell.getBoundingClientRect();
    cell.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, button: 2, clientX: b.left + 5, clientY: b.top + 5 }))`);
  await s.script(`[...document.querySelectorAll(".context-menu button")].find((b) => b.textContent.trim() === arguments[0]).click()`, item);
  await s.script(`const set = (selector, value) => { const el = document.querySelector(selector); el.value = value; el.dispatchEvent(new Event("input")); };
    set(".structural-dialog .structural-start", arguments[0]); set(".structural-dialog .structural-count", arguments[1])`, String(start), String(count));
  await s.click(".structural-dialog .primary");
  await idle(s);
  assert.equal(await toast(s), "", `${item} ${start} ${count}`);
}
const ctrl = (s, key) => s.driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const clipboard = (s) =>
  s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    navigator.clipboard.readText().then(done, (e) => done("read failed: " + e))`);

describe("sheet grid", () => {
  let env, s;
  before(async () => {
    await writeWorkbook(file("big.xlsx"), { sheetData: numberRows(ROWS) });
    const rows = [
      ["名称", "数量", "备注"],
      ["单位", "个", "说明"],
      ["区", "甲", "乙"],
    ];
    for (let i = 0; i < 40; i++) rows.push([`物品${i}`, i, i === 5 ? { f: "B9*2", v: 10 } : `备注${i}`]);
    await writeWorkbook(file("left.xlsx"), { rows, merges: ["A5:B6"] });
    const right = rows.map((r, i) => (i === 7 ? [r[0], 99, r[2]] : r)).slice(0, 30);
    await writeWorkbook(file("right.xlsx"), { rows: right });
    env = await launch();
    s = env.session;
    await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === "Excel 对比").click()`);
    await s.find(".compare-workbench");
  });
  after(async () => {
    if (s?.driver) await s.screenshot("grid-last").catch(() => {});
    await env?.done();
    rmSync(dir, { recursive: true, force: true });
  });

  test("a sheet of every row scrolls to its last row; Delete and copy of too large a range are refused", async () => {
    await typePath(s, "left", file("big.xlsx"));
    // The screen starts with the header row frozen, so the list begins at row 2.
    await waitFor(async () => (await shownNumbers(s))[0] === "2", 20000, "the first rows");
    const status = await s.text(".pane-left .grid-status");
    // Counts are grouped as the locale groups them (not at all in the test's C locale).
    assert.match(status, /^浏览模式 1,?048,?576 行 × 2 列\s*1,?048,?575 个显示项$/);
    // The scroll range is scaled: the canvas is far shorter than every row at full pitch.
    const figures = await s.script(`const v = document.querySelector(".pane-left .grid-viewport");
      return [v.scrollHeight, document.querySelectorAll(".pane-left .data-cell").length]`);
    assert.ok(figures[0] <= 8_000_000 && figures[0] > 1_000_000, `canvas ${figures[0]} px`);
    assert.ok(figures[1] < 200, `${figures[1]} cells in the document`);

    // The End key scrolls the focused pane to its end: the last row of the sheet shows at the bottom.
    await (await cellOf(s, "left", 0, 0)).click();
    await s.driver.actions().sendKeys(Key.END).perform();
    await waitFor(async () => (await shownNumbers(s)).at(-1) === String(ROWS), 10000, "the last row");
    const lastRow = `[...document.querySelectorAll(".pane-left .grid-viewport .data-row")].find((r) => r.querySelector(".row-number").textContent.trim() === "${ROWS}")`;
    assert.equal(await s.script(`return ${lastRow}.querySelector('.data-cell[data-c="1"]').textContent.trim()`), String(2 * ROWS));
    await s.screenshot("grid-million-end");
    await assertPainted(s, lastRow);
    // Half way down the scroll bar is half way down the sheet.
    await s.script(`const v = document.querySelector(".pane-left .grid-viewport"); v.scrollTop = (v.scrollHeight - v.clientHeight) / 2`);
    await waitFor(async () => Math.abs(Number((await shownNumbers(s))[0]) - ROWS / 2) < 40, 10000, "the middle rows");
    await assertPainted(s, `[...document.querySelectorAll(".pane-left .grid-viewport .data-row")].find((r) => r.querySelector(".row-number").textContent.trim() === "${ROWS / 2}")`);

    // Five-, six- and seven-digit row numbers fit the gutter, plain and selected.
    for (const target of [12_000, ROWS / 2, ROWS]) await assertRowNumbersFit(s, target);

    // A selection from the first to the last row: Delete and copy both refuse it.
    await s.click('[aria-label="左侧编辑"]');
    await s.driver.actions().click(await s.script(`const v = document.querySelector(".pane-left .grid-viewport"); const top = v.getBoundingClientRect().top;
      return [...v.querySelectorAll(".data-row")].find((r) => r.getBoundingClientRect().top >= top).querySelector(".data-cell")`)).perform();
    await s.driver.actions().sendKeys(Key.HOME).perform();
    await waitFor(async () => (await shownNumbers(s))[0] === "2", 10000, "the top again");
    await (await cellOf(s, "left", 0, 0)).click();
    await s.driver.actions().sendKeys(Key.END).perform();
    await waitFor(async () => (await shownNumbers(s)).at(-1) === String(ROWS), 10000, "the last row");
    const last = await s.script(`return ${lastRow}.querySelector('.data-cell[data-c="1"]')`);
    await s.driver.actions().keyDown(Key.SHIFT).click(last).keyUp(Key.SHIFT).perform();
    await s.driver.actions().sendKeys(Key.DELETE).perform();
    await waitToast(s, "单次删除最多100000个单元格，请缩小选区");
    await ctrl(s, "c");
    await waitToast(s, "单次复制最多200行×80列，请缩小选区");

    // Rows added in this session carry a "＋" after their number; beside five to seven digits it fits
    // too. The sheet is full, so six rows go first.
    await structuralEdit(s, "删除行…", 100, 6);
    for (const start of [12_020, 524_310, 1_048_560]) await structuralEdit(s, "插入行…", start, 2);
    for (const target of [12_010, 524_300, ROWS]) await assertRowNumbersFit(s, target, true);
    await s.click('[aria-label="左侧编辑"]');
    await idle(s);
    // The next file opened on the left gives these edits up: its question is answered yes.
    await s.script(`const host = window.__QUANDREL_HOST__; const real = host.request.bind(host);
      host.request = (facility, args) => {
        if (facility !== "dialog.message") return real(facility, args);
        host.request = real;
        return Promise.resolve(args.okLabel);
      }`);
  });

  test("merged cells, a formula and a three-row frozen header; a range selected and copied; paste and a refused number", async () => {
    await typePath(s, "left", file("left.xlsx"));
    await typePath(s, "right", file("right.xlsx"));
    await waitFor(() => s.script(`return document.querySelector(".lk-statusbar .status")?.textContent.includes("对比完成")`), 20000, "the comparison");
    await idle(s);
    await s.script(`const sel = document.querySelector('select[aria-label="表头行"]'); sel.value = "3"; sel.dispatchEvent(new Event("change"))`);
    await s.script(`const box = document.querySelector('input[aria-label="固定表头"]'); if (!box.checked) box.click()`);
    await waitFor(() => s.script(`return document.querySelectorAll(".pane-left .frozen-row").length === 3`), 10000, "a band of three rows");
    const band = await s.script(`return [...document.querySelectorAll(".pane-left .frozen-row")].map((r) =>
      [r.querySelector(".frozen-header-number").textContent.trim(), ...[...r.querySelectorAll(".data-cell")].map((c) => c.textContent.trim())])`);
    assert.deepEqual(band, [["1", "名称", "数量", "备注"], ["2", "单位", "个", "说明"], ["3", "区", "甲", "乙"]]);

    // The list below the band starts at sheet row 4; A5:B6 is one block over hidden cells.
    await waitFor(async () => (await shownNumbers(s))[0] === "4", 10000, "the rows below the band");
    const block = await s.script(`const b = document.querySelector(".pane-left .grid-viewport .merged-block");
      return [b.textContent.trim(), b.title, document.querySelectorAll(".pane-left .grid-viewport .data-cell.merged-hidden").length]`);
    assert.deepEqual(block, ["物品1", "A5:B6 · 物品1", 4]);
    assert.equal(await cellText(s, "left", 5, 2), "ƒ10");
    assert.equal(await (await cellOf(s, "left", 5, 2)).getAttribute("title"), "公式：=B9*2");
    // The modified record (sheet row 8, amount 4 against 99) is coloured in both panes.
    const row8 = await s.script(`return [...document.querySelectorAll(".pane-right .grid-viewport .data-row.modified")]
      .filter((r) => r.querySelector(".row-number").textContent.trim() === "8")
      .map((r) => [...r.querySelectorAll(".data-cell.changed")].map((c) => c.textContent.trim()))`);
    assert.deepEqual(row8, [["99"]]);
    await s.screenshot("grid-merged-band");

    // A range of rows 7 to 9, columns A to C, copied as text.
    await (await cellOf(s, "left", 3, 0)).click();
    await s.driver.actions().keyDown(Key.SHIFT).click(await cellOf(s, "left", 5, 2)).keyUp(Key.SHIFT).perform();
    assert.equal(await s.script(`return document.querySelectorAll(".pane-left .grid-viewport .data-cell.selected").length`), 9);
    await ctrl(s, "c");
    await waitFor(async () => (await clipboard(s)) === "物品3\t3\t备注3\n物品4\t4\t备注4\n物品5\t5\t10", 5000, "the copied text");
    // The details pane shows the record of the last click, with its formula cell's value.
    await waitFor(() => s.script(`return [...document.querySelectorAll(".difference-row.left .difference-cell")].map((c) => c.textContent.trim()).join("|") === "物品5|5|10"`),
      5000, "the record in the details");
    await s.screenshot("grid-selected");

    // Editing: paste a block at the selection, then a wrong number is refused by the working copy.
    await s.click('[aria-label="左侧编辑"]');
    await idle(s);
    await (await cellOf(s, "left", 10, 0)).click();
    await s.script(`return navigator.clipboard.writeText("新甲\\t7\\n新乙")`);
    await ctrl(s, "v");
    await idle(s);
    await waitFor(async () => (await cellText(s, "left", 10, 0)) === "新甲", 10000, "the pasted block");
    assert.equal(await cellText(s, "left", 10, 1), "7");
    assert.equal(await cellText(s, "left", 11, 0), "新乙");

    await s.driver.actions().doubleClick(await cellOf(s, "left", 12, 1)).perform();
    const editor = await s.find('.pane-left [aria-label="编辑单元格"]');
    await s.script(`const k = document.querySelector('.pane-left [aria-label="单元格类型"]'); k.value = "number"; k.dispatchEvent(new Event("change"))`);
    await s.screenshot("grid-editor");
    await s.script("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'))", editor);
    await editor.sendKeys("十二", Key.ENTER);
    await waitToast(s, "请输入有效数值；本次编辑未提交");
    await s.click('[aria-label="左侧编辑"]');
    await idle(s);
  });
});
