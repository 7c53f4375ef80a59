// Every tool's file strip at the window's minimum size (1050 × 650) and at its first size, with long
// Chinese file names: each control (path box, buttons, sheet picker and its label, 编辑, the save
// button, the text workbench's encoding selector) lies whole inside its panel and overlaps no other,
// also with the Excel comparison's panes dragged to their narrowest; the loaded file's name gives way
// first. File times read as 2026-12-17 19:23:05 whatever the web view's language.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";
import { writeDocx } from "../word/fixtures.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-fit-"));
const file = (name) => path.join(dir, name);
const LONG = "二〇二六年第四季度华东区域销售业绩与库存对账明细表（经财务部与审计部联合复核后的最终审定版本）";
// The files' time: 2026-12-17 19:23:05 in the zone the program runs in.
const TIME = new Date(2026, 11, 17, 19, 23, 5);
const TIME_TEXT = "2026-12-17 19:23:05";
const cell = (value) => ({ value, kind: /^\d+$/.test(value) ? "number" : "text", formula: null });

// What is wrong with the controls of the panels `panels` matches: a control cut by its panel,
// squashed, overlapping another, a label whose text is cut, or a meta row whose end is pushed out.
const stripProblems = (s, panels) =>
  s.script(
    `const problems = [];
     const name = (e) => e.getAttribute("aria-label") || e.getAttribute("title") || e.className || e.tagName;
     for (const panel of document.querySelectorAll(arguments[0])) {
       const p = panel.getBoundingClientRect();
       const controls = [...panel.querySelectorAll("input, select, button, label, .dirty, .lk-file-side")]
         .filter((e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== "hidden");
       for (const e of controls) {
         const r = e.getBoundingClientRect();
         if (r.width < 1) problems.push(name(e) + " squashed");
         else if (r.left < p.left - 0.5 || r.right > p.right + 0.5) problems.push(name(e) + " cut by its panel");
         if (e.tagName === "SELECT" && r.width < 60) problems.push(name(e) + " " + Math.round(r.width) + "px wide");
         // A label's own words lie inside it and clear of the control it holds.
         if (e.tagName === "LABEL") {
           for (const t of [...e.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim())) {
             const range = document.createRange();
             range.selectNodeContents(t);
             const tr = range.getBoundingClientRect();
             const inner = [...e.children].map((c) => c.getBoundingClientRect());
             if (tr.left < r.left - 0.5 || tr.right > r.right + 0.5 || inner.some((c) => Math.min(c.right, tr.right) - Math.max(c.left, tr.left) > 0.5)) {
               problems.push(name(e) + " text cut");
             }
           }
         }
       }
       for (let i = 0; i < controls.length; i++) {
         for (let j = i + 1; j < controls.length; j++) {
           const [a, b] = [controls[i], controls[j]];
           if (a.contains(b) || b.contains(a)) continue;
           const ra = a.getBoundingClientRect(), rb = b.getBoundingClientRect();
           const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
           const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
           if (w > 0.5 && h > 0.5) problems.push(name(a) + " overlaps " + name(b));
         }
       }
       for (const row of panel.querySelectorAll(".lk-file-meta, .lk-file-path-row")) {
         if (row.scrollWidth > row.clientWidth + 1) problems.push(name(row) + " pushed out by " + (row.scrollWidth - row.clientWidth) + "px");
       }
     }
     return problems;`,
    panels,
  );

describe("file strips at the smallest window", () => {
  let env, s;
  const painted = () =>
    s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`);
  const shot = async (name) => {
    await painted();
    await s.screenshot(name);
  };
  async function resize(width, height) {
    const id = await s.mainWindowId();
    await s.xdotool("windowsize", "--sync", id, String(width), String(height)).catch(() => {});
    await waitFor(async () => {
      const [w, h] = await s.script("return [innerWidth, innerHeight]");
      return w === width && h === height;
    }, 5000, `the window at ${width} × ${height}`);
    await painted();
  }
  async function assertFits(panels, where) {
    await painted();
    const problems = await stripProblems(s, panels);
    if (problems.length) {
      await s.screenshot("fit-failed");
      const boxes = await s.script(`return [...document.querySelectorAll(arguments[0])].map((p) => [p.getBoundingClientRect().width,
        ...[...p.querySelectorAll(".lk-file-meta > *, .lk-file-meta select")].map((e) => [e.className || e.tagName, Math.round(e.getBoundingClientRect().width), e.scrollWidth, e.clientWidth, getComputedStyle(e).flexShrink])])`, panels);
      assert.deepEqual(problems, [], `${where}: ${JSON.stringify(boxes)}`);
    }
  }
  const openTool = async (title, root) => {
    await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === arguments[0]).click()`, title);
    await s.find(root, 20000);
  };
  const textOf = (css) => s.script(`return document.querySelector(arguments[0])?.textContent.trim() ?? ""`, css);
  const goHome = () => s.script(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "工具首页").click()`);
  // Back to the home page at the first size, answering an unsaved-edits question with its OK button.
  async function leave() {
    await resize(1500, 940);
    await s.script(`window.__QUANDREL_HOST__.request = ((real) => (f, a) => f === "dialog.message" ? Promise.resolve(a.okLabel) : real(f, a))(window.__QUANDREL_HOST__.request.bind(window.__QUANDREL_HOST__))`);
    await goHome();
    await s.find(".tool-list", 10000);
  }
  // Puts a path into a box as a paste would and presses Enter.
  async function openPath(label, p) {
    const input = await s.find(`input[aria-label="${label}"]`);
    await s.script("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", input, p);
    await input.sendKeys(Key.ENTER);
  }

  before(async () => {
    env = await launch();
    s = env.session;
    for (const [name, sheets] of [
      [`${LONG}.xlsx`, ["华东销售明细表", "库存对账"]],
      [`${LONG}_复核.xlsx`, ["华东销售明细表", "库存对账"]],
    ]) {
      const r = await s.invoke("export_tables", {
        path: file(name),
        sources: [],
        sheets: sheets.map((sheet, i) => ({ name: sheet, headers: ["编号", "名称"], rows: [[cell("1"), cell(`${sheet}${i}`)], [cell("2"), cell("乙")]] })),
      });
      assert.deepEqual(r, { ok: null }, name);
    }
    writeFileSync(file(`${LONG}.txt`), "甲\n乙\n");
    writeFileSync(file(`${LONG}_复核.txt`), "甲\n丙\n");
    writeDocx(file(`${LONG}.docx`), ["甲", "乙"]);
    writeDocx(file(`${LONG}_复核.docx`), ["甲", "丙"]);
    for (const name of [`${LONG}.xlsx`, `${LONG}_复核.xlsx`, `${LONG}.txt`, `${LONG}_复核.txt`]) utimesSync(file(name), TIME, TIME);
  });
  after(async () => {
    if (s?.driver) await s.screenshot("fit-last").catch(() => {});
    await env?.done();
    rmSync(dir, { recursive: true, force: true });
  });

  test("Excel comparison: both panels whole at either size and either pane at its narrowest; the sheet picker switches the sheet", async () => {
    await openTool("Excel 对比", ".compare-workbench");
    try {
    await openPath("左侧文件路径", file(`${LONG}.xlsx`));
    await waitFor(() => s.script(`return !!document.querySelector(".file-panel .lk-sheet-picker")`), 10000, "the left side");
    await openPath("右侧文件路径", file(`${LONG}_复核.xlsx`));
    await waitFor(async () => (await textOf(".lk-statusbar .status")).includes("对比完成"), 15000, "the run");
    // A side with unsaved edits shows its mark too, the widest the row gets.
    await s.click('input[aria-label="左侧编辑"]');
    for (let attempt = 0; ; attempt++) {
      const target = await s.find('.pane-left .grid-viewport .data-cell[data-i="1"][data-c="1"]');
      await s.driver.actions().doubleClick(target).perform();
      try {
        await s.find('.pane-left [aria-label="编辑单元格"]', 1500);
        break;
      } catch (e) {
        if (attempt >= 4) throw e;
      }
    }
    await s.driver.actions().sendKeys("改", Key.ENTER).perform();
    await waitFor(() => s.script(`return !!document.querySelector(".file-panel .dirty")`), 10000, "the dirty mark");
    await s.click('input[aria-label="左侧编辑"]');

    const times = await s.script(`return [...document.querySelectorAll(".file-time")].map((e) => e.textContent)`);
    assert.deepEqual(times, [TIME_TEXT, TIME_TEXT]);
    const divider = async (key, times = 1) => {
      await s.script(`const d = document.querySelector(".grid-divider"); d.focus();
        for (let i = 0; i < arguments[1]; i++) d.dispatchEvent(new KeyboardEvent("keydown", { key: arguments[0], bubbles: true }));`, key, times);
    };
    for (const [width, height] of [[1500, 940], [1050, 650]]) {
      await resize(width, height);
      await divider("Home");
      await assertFits(".compare-workbench .file-panel", `${width} × ${height}, panes at 50 %`);
      await shot(`fit-compare-${width}`);
      // The captions gave way: shortened with an ellipsis, the whole name in their title.
      const caption = await s.script(`const c = document.querySelector(".file-panel .lk-file-caption");
        return [c.scrollWidth > c.clientWidth, getComputedStyle(c).textOverflow, c.getAttribute("title")]`);
      assert.deepEqual(caption, [true, "ellipsis", `已加载：${file(`${LONG}.xlsx`)}`]);
      for (const [key, side] of [["ArrowLeft", "left"], ["ArrowRight", "right"]]) {
        await divider(key, 40);
        await assertFits(".compare-workbench .file-panel", `${width} × ${height}, the ${side} pane at its narrowest`);
        await shot(`fit-compare-${width}-${side}-narrowest`);
        await divider("Home");
      }
      // Every width between, 2 % a step: the panels' rules hide the time, then the size, then tighten.
      await divider("ArrowLeft", 40);
      for (let step = 0; step < 40; step++) {
        const percent = await s.script(`return document.querySelector(".grid-divider").getAttribute("aria-valuenow")`);
        await assertFits(".compare-workbench .file-panel", `${width} × ${height}, the left pane at ${percent} %`);
        await divider("ArrowRight");
      }
      await divider("Home");
    }

    // At the smallest window with the right pane at its narrowest, its picker opens with a click and
    // switches the sheet as a person picks it from the list.
    await divider("ArrowRight", 40);
    await painted();
    await s.click('select[aria-label="右侧Sheet"]');
    await sleep(500);
    await shot("fit-compare-picker-open");
    await s.xdotool("key", "Down");
    await s.xdotool("key", "Return");
    await waitFor(async () => (await s.script(`return document.querySelector('select[aria-label="右侧Sheet"]').value`)) === "库存对账",
      15000, "the other sheet");
    await waitFor(async () => (await textOf(".lk-statusbar .status")).includes("对比完成"), 15000, "the run on the other sheet");
    const shown = await s.script(`return [...document.querySelectorAll(".pane-right .grid-viewport .data-cell")].map((c) => c.textContent.trim())`);
    assert.ok(shown.includes("库存对账1"), JSON.stringify(shown));
    await assertFits(".compare-workbench .file-panel", "after the sheet switch");
    await shot("fit-compare-1050-switched");
    } finally {
      await leave();
    }
  });

  test("text workbench: the encoding selectors and every control whole at either size", async () => {
    await openTool("文本比较", ".text-workbench .original-in-monaco-diff-editor .view-lines");
    try {
    for (const [label, name] of [["左侧文本路径", `${LONG}.txt`], ["右侧文本路径", `${LONG}_复核.txt`]]) {
      await openPath(label, file(name));
      await waitFor(async () => (await textOf(".text-status")).startsWith(`已打开 ${name}`), 10000, name);
    }
    const times = await s.script(`return [...document.querySelectorAll(".text-metadata > span:first-child")].map((e) => e.textContent)`);
    assert.deepEqual(times, [TIME_TEXT, TIME_TEXT]);
    for (const [width, height] of [[1500, 940], [1050, 650]]) {
      await resize(width, height);
      await assertFits(".text-workbench .lk-file-panel", `${width} × ${height}`);
      const encodings = await s.script(`return [...document.querySelectorAll('select[aria-label$="文本编码"]')].map((e) => e.scrollWidth <= e.clientWidth + 1 && e.getBoundingClientRect().width >= 60)`);
      assert.deepEqual(encodings, [true, true]);
      await shot(`fit-text-${width}`);
    }
    } finally {
      await leave();
    }
  });

  test("association: the main table's and the source's strips whole at either size", async () => {
    await openTool("关联补全", ".lm");
    try {
    await openPath("主表路径", file(`${LONG}.xlsx`));
    await waitFor(() => s.script(`return !!document.querySelector('select[aria-label="主表Sheet"]')`), 10000, "the main table");
    await openPath("来源表路径", file(`${LONG}_复核.xlsx`));
    await waitFor(() => s.script(`return !!document.querySelector('select[aria-label="来源表Sheet"]')`), 10000, "the source");
    for (const [width, height] of [[1500, 940], [1050, 650]]) {
      await resize(width, height);
      await assertFits(".lm .files .lk-file-panel", `${width} × ${height}`);
      await shot(`fit-link-${width}`);
    }
    } finally {
      await leave();
    }
  });

  test("Word workbench: both strips whole at either size and at the narrowest split", async () => {
    await openTool("Word 对比", ".word-workbench");
    await openPath("左侧Word路径", file(`${LONG}.docx`));
    await waitFor(async () => (await textOf(".word-files")).includes("已加载 Word"), 10000, "the left document");
    await openPath("右侧Word路径", file(`${LONG}_复核.docx`));
    await waitFor(async () => (await s.script(`return document.querySelectorAll(".word-file-status").length && [...document.querySelectorAll(".word-file-status")].every((e) => e.textContent.startsWith("已加载"))`)), 10000, "both documents");
    for (const [width, height] of [[1500, 940], [1050, 650]]) {
      await resize(width, height);
      await assertFits(".word-workbench .lk-file-panel", `${width} × ${height}`);
      await shot(`fit-word-${width}`);
      // The split of the structured view dragged to either end (it stops at 20 % and 80 %).
      await s.script(`const el = [...document.querySelectorAll("select")].find((e) => [...e.options].some((o) => o.value === "structured"));
        el.value = "structured"; el.dispatchEvent(new Event("change"));`);
      await painted();
      for (const x of [0, width - 1]) {
        const split = await s.find(".word-split");
        await s.driver.actions().move({ origin: split }).press().move({ x, y: 300, origin: "viewport" }).release().perform();
        await assertFits(".word-workbench .lk-file-panel", `${width} × ${height}, the split dragged to ${x}`);
      }
      await shot(`fit-word-${width}-split`);
    }
    await resize(1500, 940);
  });
});
