// The Excel comparison screen in the real program: loading sides, the three modes, navigation,
// filters and search, editing a working copy, save-as, the report, outside changes, templates and
// the close request. Most questions and file dialogs are answered in the page (the answers are
// queued before the action and every question's text is recorded); one open, one save and one
// cancelled dialog go through the real native dialogs.
import assert from "node:assert/strict";
import { copyFileSync, existsSync, mkdtempSync, renameSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { Session, launch, waitFor } from "../lib/harness.mjs";
import { writeWorkbook } from "../grid/xlsx.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-compare-"));
const file = (name) => path.join(dir, name);
const cell = (value, kind = value === "" ? "empty" : /^-?\d+(\.\d+)?$/.test(value) ? "number" : "text", formula = null) => ({
  value,
  kind,
  formula,
});
const rows = (...lines) => lines.map((line) => line.map((v) => (typeof v === "string" ? cell(v) : v)));

// Small workbooks, written by the program's own table export.
const FIXTURES = {
  "左.xlsx": { name: "L", headers: ["编号", "名称", "金额"], rows: rows(["1", "甲", "10"], ["2", "乙", "20"], ["2", "乙二", "21"], ["3", "丙", "30"]) },
  "右.xlsx": { name: "R", headers: ["编号", "名称", "金额"], rows: rows(["1", "甲", "10"], ["3", "丙", "31"], ["4", "丁", cell("40", "number", "39+1")]) },
  "右_新.xlsx": { name: "R", headers: ["编号", "名称", "金额"], rows: rows(["1", "甲", "11"], ["3", "丙", "31"]) },
  "已存在.xlsx": { name: "X", headers: ["a"], rows: rows(["1"]) },
  "右_再.xlsx": { name: "R", headers: ["编号", "名称", "金额"], rows: rows(["1", "甲", "12"], ["3", "丙", "31"]) },
};

// A larger pair for a run long enough to be cancelled: 60,000 rows x 10 columns of numbers, the key
// in column A; the right one differs in column C of every seventh row.
const BIG_ROWS = 60000;
function bigSheet(changed) {
  const parts = ['<row r="1">'];
  for (let c = 0; c < 10; c++) parts.push(`<c r="${String.fromCharCode(65 + c)}1" t="inlineStr"><is><t>列${c + 1}</t></is></c>`);
  parts.push("</row>");
  for (let r = 2; r <= BIG_ROWS + 1; r++) {
    parts.push(`<row r="${r}">`);
    for (let c = 0; c < 10; c++) {
      const v = c === 0 ? r : c === 2 && changed && r % 7 === 0 ? r * 3 + 1 : r * (c + 1);
      parts.push(`<c r="${String.fromCharCode(65 + c)}${r}"><v>${v}</v></c>`);
    }
    parts.push("</row>");
  }
  return parts.join("");
}

// Queues answers for the page's next dialogs and records every question asked.
async function stubDialogs(s) {
  await s.script(`
    if (!window.__dialogs) {
      const host = window.__QUANDREL_HOST__;
      const real = host.request.bind(host);
      window.__dialogs = { queue: [], asked: [], failDestroy: null };
      host.request = (facility, args) => {
        if (facility === "window.destroy" && window.__dialogs.failDestroy) {
          const text = window.__dialogs.failDestroy;
          window.__dialogs.failDestroy = null;
          return Promise.reject(text);
        }
        if (facility === "dialog.message") window.__dialogs.asked.push({ title: args.title, message: args.message, ok: args.okLabel, cancel: args.cancelLabel });
        if (facility.startsWith("dialog.") && window.__dialogs.queue.length) {
          const a = window.__dialogs.queue.shift();
          return Promise.resolve(a === "yes" ? args.okLabel : a === "no" ? args.cancelLabel : a);
        }
        return real(facility, args);
      };
      // The next call of the command named in hold is held in the page until the test lets it go
      // (a file changed in between).
      const invoke = host.invoke.bind(host);
      window.__gate = { hold: null, held: null };
      host.invoke = (command, args) => {
        if (command !== window.__gate.hold) return invoke(command, args);
        window.__gate.hold = null;
        return new Promise((release) => (window.__gate.held = release)).then(() => invoke(command, args));
      };
      // Every status text the bar has shown, in order.
      window.__statuses = [];
      const bar = document.querySelector(".lk-statusbar");
      const note = () => {
        const text = bar.querySelector(".status")?.textContent.trim() ?? "";
        if (window.__statuses[window.__statuses.length - 1] !== text) window.__statuses.push(text);
      };
      new MutationObserver(note).observe(bar, { subtree: true, childList: true, characterData: true });
      note();
    }`);
}
// The status texts shown since the last call.
const statuses = (s) => s.script("return window.__statuses.splice(0)");
// `expected` were shown in this order among `shown`.
function assertShown(shown, expected) {
  let at = -1;
  for (const text of expected) {
    const i = shown.indexOf(text, at + 1);
    assert.ok(i > at, `status "${text}" after "${shown[at] ?? ""}" in ${JSON.stringify(shown)}`);
    at = i;
  }
}
// Opens the insert/delete dialog of a side from a cell's context menu and confirms it with the start
// and count given as typed.
async function structuralEdit(s, side, item, start, count) {
  await contextClickCell(s, side, 0, 0);
  await s.script(`[...document.querySelectorAll(".context-menu button")].find((b) => b.textContent.trim() === arguments[0]).click()`, item);
  await s.script(`const set = (selector, value) => { const el = document.querySelector(selector); el.value = value; el.dispatchEvent(new Event("input")); };
    set(".structural-dialog .structural-start", arguments[0]); set(".structural-dialog .structural-count", arguments[1])`, start, count);
  await s.click(".structural-dialog .primary");
}
// Holds the next call of `command` in the page; `release` lets it go once the test has acted.
async function holdNext(s, command, act = "") {
  await s.script(`window.__gate.held = null; window.__gate.hold = arguments[0]; ${act}`, command);
}
async function release(s, command) {
  await waitFor(() => s.script("return !!window.__gate.held"), 10000, `${command} held`);
  await s.script("const go = window.__gate.held; window.__gate.held = null; go()");
}
const answer = (s, ...answers) => s.script("window.__dialogs.queue.push(...arguments)", ...answers);
const asked = (s) => s.script("return window.__dialogs.asked.splice(0)");

const statusText = (s) => s.script(`return document.querySelector(".lk-statusbar .status")?.textContent.trim() ?? ""`);
const countsText = (s) => s.script(`return document.querySelector(".result-counts")?.textContent.replace(/\\s*\\|\\s*/g, " | ").replace(/\\s+/g, " ").trim() ?? ""`);
const toastText = (s) => s.script(`return document.querySelector(".toast .toast-text")?.textContent ?? ""`);
const closeToast = (s) => s.script(`document.querySelector('.toast [title="关闭提示"]')?.click()`);
const idle = (s) => waitFor(async () => !(await s.script(`return !!document.querySelector(".status.working")`)), 20000, "the screen to be idle");

async function waitStatus(s, prefix, ms = 15000) {
  return waitFor(async () => {
    const text = await statusText(s);
    return text.includes(prefix) ? text : null;
  }, ms, `status "${prefix}" (now "${await statusText(s)}")`);
}
async function waitToast(s, text, ms = 10000) {
  return waitFor(async () => ((await toastText(s)).includes(text) ? true : null), ms, `toast "${text}" (now "${await toastText(s)}")`);
}
// Rows the pane shows: [row number text, cell texts…].
const paneRows = (s, side) =>
  s.script(
    `return [...document.querySelectorAll(".pane-${side} .grid-viewport .data-row")].map((r) =>
       [r.querySelector(".row-number")?.textContent.trim(), ...[...r.querySelectorAll(".data-cell")].map((c) => c.textContent.trim())])`,
  );
// The record shown in the details pane: the 1-based rows of each side ("—" when none).
const detailRows = (s) =>
  s.script(`return [...document.querySelectorAll(".difference-gutter")].map((g) => g.getAttribute("title"))
     .filter((t) => /侧原始数据行/.test(t)).map((t) => t.replace(/^.侧原始数据行 /, ""))`);

async function openScreen(s) {
  await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === "Excel 对比").click()`);
  await s.find(".compare-workbench");
  await stubDialogs(s);
}
async function typePath(s, side, p) {
  const input = await s.find(`input[aria-label="${side === "left" ? "左" : "右"}侧文件路径"]`);
  await s.script("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'))", input);
  await input.sendKeys(p, Key.ENTER);
  await idle(s);
}
const clickTitle = (s, title) => s.click(`[title="${title}"]`);
async function chooseMode(s, mode) {
  await s.script(`const el = document.querySelector('select[aria-label="对比模式"]'); el.value = arguments[0]; el.dispatchEvent(new Event("change"))`, mode);
}
// Opens a side by typed path with the other side loaded, and waits for the automatic run to end
// (it may refuse: the two sheets need not fit each other).
async function openAndRun(s, side, p) {
  await statuses(s);
  // The path is put in the box as a paste would and opened with Enter: typing is covered above.
  const input = await s.find(`input[aria-label="${side === "left" ? "左" : "右"}侧文件路径"]`);
  await s.script("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", input, p);
  await input.sendKeys(Key.ENTER);
  await runEnded(s, "the automatic run after opening a side");
}
// Waits until a run has been shown under way since the last `statuses` call and the screen is idle.
async function runEnded(s, what) {
  await waitFor(async () => {
    const shown = await s.script("return window.__statuses");
    return shown.includes("◌ 正在对比，请稍候…") && !(await s.script(`return !!document.querySelector(".status.working")`));
  }, 30000, what);
}
// Ctrl and a letter, sent to the window as the keyboard would.
async function ctrlKey(s, letter) {
  await s.driver.actions().keyDown(Key.CONTROL).sendKeys(letter).keyUp(Key.CONTROL).perform();
}
async function waitRun(s) {
  await waitStatus(s, "对比完成");
  await idle(s);
  return statusText(s);
}
async function cellOf(s, side, i, c) {
  return s.find(`.pane-${side} .grid-viewport .data-cell[data-i="${i}"][data-c="${c}"]`);
}
// A pointer action on a cell; the panes redraw their rows after every change, so a cell found a
// moment ago may be gone: find it again and retry.
async function onCell(s, side, i, c, act) {
  for (let attempt = 0; ; attempt++) {
    try {
      return await act(s.driver.actions(), await cellOf(s, side, i, c));
    } catch (e) {
      if (e.name !== "StaleElementReferenceError" || attempt >= 5) throw e;
      await sleep(200);
    }
  }
}
const doubleClickCell = (s, side, i, c) => onCell(s, side, i, c, (a, el) => a.doubleClick(el).perform());
const contextClickCell = (s, side, i, c) => onCell(s, side, i, c, (a, el) => a.contextClick(el).perform());
// Opens the in-place editor of a cell; a double click that met rows being redrawn is repeated.
async function openEditor(s, side, i, c) {
  for (let attempt = 0; ; attempt++) {
    await doubleClickCell(s, side, i, c);
    try {
      return await s.find(`.pane-${side} [aria-label="编辑单元格"]`, 1500);
    } catch (e) {
      if (attempt >= 4) throw e;
    }
  }
}

describe("Excel comparison screen", () => {
  let env, s;
  before(async () => {
    env = await launch();
    s = env.session;
    for (const [name, sheet] of Object.entries(FIXTURES)) {
      const r = await s.invoke("export_tables", { path: file(name), sources: [], sheets: [sheet] });
      assert.deepEqual(r, { ok: null }, name);
    }
    await openScreen(s);
  });
  after(async () => {
    if (s?.driver) await s.screenshot("compare-last").catch(() => {});
    await env?.done();
    rmSync(dir, { recursive: true, force: true });
  });

  test("the example files compare by position, with counts, navigation that wraps, filters and a search", async () => {
    assert.equal(await statusText(s), "● 准备就绪，选择两份 Excel 开始对比");
    await clickTitle(s, "载入示例");
    assert.match(await waitRun(s), /^● 对比完成 · 13 个结果 · \d+ ms$/);
    assertShown(await statuses(s), ["● 已载入示例，正在自动对比…", "◌ 正在对比，请稍候…"]);
    assert.equal(await countsText(s), "差异 11 行 / 71 单元格 | 相同 2 | 异常 0");
    assert.equal(await s.script(`return document.querySelector(".footer-end").textContent`), "本地处理 · 位置对比");
    // The run went to the first difference: header row 1 is frozen, so it is the first data row.
    await waitFor(async () => (await detailRows(s)).join() === "2,2", 5000, "the first difference in the details");
    await s.screenshot("compare-demo");

    await clickTitle(s, "最后差异");
    await waitFor(async () => (await detailRows(s)).join() === "13,13", 5000, "the last difference");
    await clickTitle(s, "下一个差异 Alt+↓");
    await waitFor(async () => (await detailRows(s)).join() === "2,2", 5000, "next wrapping to the first");
    await clickTitle(s, "上一个差异 Alt+↑");
    await waitFor(async () => (await detailRows(s)).join() === "13,13", 5000, "previous wrapping to the last");

    await clickTitle(s, "显示相同行");
    await waitFor(async () => (await paneRows(s, "left")).length === 1, 5000, "one equal data row");
    await clickTitle(s, "首个差异");
    await waitFor(async () => (await detailRows(s)).join() === "—,—", 5000, "no difference under the equal filter");
    await clickTitle(s, "显示差异项");
    await waitFor(async () => (await paneRows(s, "left")).length === 11, 5000, "eleven differing rows");
    await clickTitle(s, "显示所有");
    await waitFor(async () => (await paneRows(s, "left")).length === 12, 5000, "all twelve data rows");

    const [first] = await paneRows(s, "left");
    const name = first[2];
    await (await s.find("#search")).sendKeys(name, Key.ENTER);
    await waitFor(async () => (await paneRows(s, "left")).length === 1, 5000, "one row found");
    assert.equal((await paneRows(s, "left"))[0][2], name);
    await s.screenshot("compare-search");
    await clickTitle(s, "清除查找");
    await waitFor(async () => (await paneRows(s, "left")).length === 12, 5000, "the search cleared");
  });

  test("a cancelled open dialog changes nothing; a typed path, a wrong file and the key and set modes", async () => {
    const before = await statusText(s);
    await s.click('[aria-label="左侧选择文件"]');
    await s.cancelDialog("打开文件");
    await sleep(500);
    assert.equal(await statusText(s), before);

    await typePath(s, "left", path.join(dir, "没有这个文件.xlsx"));
    await waitToast(s, `找不到文件：${path.join(dir, "没有这个文件.xlsx")}`);
    assert.equal(await statusText(s), before);
    await s.screenshot("compare-wrong-file");
    await s.click('[aria-label="左侧选择文件"]');
    await s.answerFileDialog("打开文件", file("左.xlsx"));
    await waitFor(async () => (await s.script(`return document.querySelector('[aria-label="左侧文件路径"]').value`)) === file("左.xlsx"), 10000, "the left file opened");
    await waitRun(s);
    assert.equal(await toastText(s), "");
    await statuses(s);
    await typePath(s, "right", file("右.xlsx"));
    await waitRun(s);
    // The right sheet's formula was written with its value, so its row compares by it.
    assert.equal(await countsText(s), "差异 3 行 / 9 单元格 | 相同 2 | 异常 0");
    assertShown(await statuses(s), ["◌ 正在读取工作簿…", "● 文件已就绪，正在自动对比…", "◌ 正在对比，请稍候…"]);

    await chooseMode(s, "key");
    await waitRun(s);
    assert.equal(await countsText(s), "差异 3 | 相同 1 | 异常 1");
    assertShown(await statuses(s), ["● 数据或规则已变化，将自动对比", "◌ 正在对比，请稍候…"]);
    await s.screenshot("compare-key");
    await clickTitle(s, "显示差异项");
    const shown = await waitFor(async () => {
      const r = await paneRows(s, "left");
      return r.length === 3 ? r : null;
    }, 5000, "three key-mode differences");
    // The duplicate key 2 is one faulty record, 3 changed its amount, 4 is only on the right.
    assert.deepEqual(shown, [["3", "2", "乙", "20"], ["5", "3", "丙", "30"], ["—", "", "", ""]]);

    await chooseMode(s, "set");
    await waitRun(s);
    assert.equal(await countsText(s), "差异 2 | 相同 2 | 异常 0");
    await clickTitle(s, "比较规则");
    assert.match(await s.text(".rules-panel .rule-note"), /差额 = 右次数 − 左次数/);
    const options = await s.script(`return [...document.querySelectorAll('select[aria-label="左比较列"] option')].map((o) => o.textContent)`);
    assert.deepEqual(options, ["A · 编号", "B · 名称", "C · 金额"]);
    await s.click('.rules-panel [aria-label="关闭"]');
    await chooseMode(s, "key");
    await waitRun(s);
  });

  test("editing a working copy: a wrong number, a right one, a formula refused, rows inserted and undone", async () => {
    await s.click('[aria-label="右侧编辑"]');
    await waitStatus(s, "对比完成");
    // Right sheet: display row 2 is 4 丁 =39+1 (header frozen).
    await doubleClickCell(s, "right", 2, 2);
    await waitToast(s, "公式单元格仅可查看，当前版本不提供公式编辑");
    await closeToast(s);
    await s.click('[aria-label="右侧编辑"]');
    await waitRun(s);

    await s.click('[aria-label="左侧编辑"]');
    const editor = await openEditor(s, "left", 0, 2);
    await s.script(`const k = document.querySelector('.pane-left [aria-label="单元格类型"]'); k.value = "number"; k.dispatchEvent(new Event("change"))`);
    await s.script("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'))", editor);
    await editor.sendKeys("12a", Key.ENTER);
    await waitToast(s, "请输入有效数值；本次编辑未提交");
    await closeToast(s);
    const again = await openEditor(s, "left", 0, 2);
    await s.script(`const k = document.querySelector('.pane-left [aria-label="单元格类型"]'); k.value = "number"; k.dispatchEvent(new Event("change"))`);
    await s.script("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'))", again);
    await again.sendKeys("12", Key.ENTER);
    await waitStatus(s, "工作副本已修改 · 结束编辑后自动对比");
    await idle(s);
    assert.equal(await s.text(".file-panel .dirty"), "● 已修改");
    await waitFor(async () => (await paneRows(s, "left"))[0]?.[3] === "12", 5000, "the new value shown");

    // Insert two rows above the header through the context menu and the dialog.
    await contextClickCell(s, "left", 0, 0);
    assert.equal(await s.text(".context-menu .context-caption"), "左侧 · A2");
    await s.script(`[...document.querySelectorAll(".context-menu button")].find((b) => b.textContent.trim() === "插入行…").click()`);
    assert.equal(await s.text(".structural-dialog h3"), "插入左侧行");
    const start = await s.find(".structural-dialog .structural-start");
    const confirm = await s.find(".structural-dialog .primary");
    for (const bad of ["0", "1.5", ""]) {
      await s.script("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", start, bad);
      assert.equal(await confirm.getAttribute("disabled"), "true", `start ${JSON.stringify(bad)}`);
    }
    await s.script("arguments[0].value = '1'; arguments[0].dispatchEvent(new Event('input'))", start);
    const count = await s.find(".structural-dialog .structural-count");
    await s.script("arguments[0].value = '2'; arguments[0].dispatchEvent(new Event('input'))", count);
    await s.screenshot("compare-insert-dialog");
    await confirm.click();
    await idle(s);
    await clickTitle(s, "比较规则");
    const rowsNow = await s.script(`return ["左表头行", "左数据起始行"].map((t) =>
      [...document.querySelectorAll(".rule-options label")].find((l) => l.textContent.trim().startsWith(t)).querySelector("input").value)`);
    assert.deepEqual(rowsNow, ["3", "4"]);
    await s.click('.rules-panel [aria-label="关闭"]');

    // Ctrl+Z outside a field undoes the insert and opens the rules panel with its notice.
    await (await s.find(".pane-left .grid-viewport")).click();
    await s.driver.actions().keyDown("\uE009").sendKeys("z").keyUp("\uE009").perform();
    await waitToast(s, "已恢复数据，请确认表头和数据起始行；关闭规则并结束编辑后自动对比。");
    await s.find(".rules-panel");
    // Back to header row 1 and data row 2, as the sheet stands again.
    for (const [label, value] of [["左表头行", "1"], ["左数据起始行", "2"]]) {
      await s.script(`const input = [...document.querySelectorAll(".rule-options label")].find((l) => l.textContent.trim().startsWith(arguments[0])).querySelector("input");
        input.value = arguments[1]; input.dispatchEvent(new Event("change"))`, label, value);
    }
    await s.click('.rules-panel [aria-label="关闭"]');
    await closeToast(s);

    // A structural edit of more than 10,000 rows reaches the back end, which refuses it.
    await contextClickCell(s, "left", 0, 0);
    await s.script(`[...document.querySelectorAll(".context-menu button")].find((b) => b.textContent.trim() === "删除行…").click()`);
    await s.script("const c = document.querySelector('.structural-dialog .structural-count'); c.value = '20000'; c.dispatchEvent(new Event('input'))");
    await s.click(".structural-dialog .primary");
    await waitToast(s, "单次结构操作最多10000行/列");
    assert.equal(await s.script(`return !!document.querySelector(".structural-dialog")`), false);
    await closeToast(s);
  });

  test("saving a side to a new file and refusing an existing one; exporting the report", async () => {
    const saved = file("左_编辑.xlsx");
    await answer(s, "yes", saved);
    await statuses(s);
    await s.click('[aria-label="另存左侧数据"]');
    await waitToast(s, `数据已保存：${saved}`);
    assert.equal(await statusText(s), "● 数据已另存");
    assertShown(await statuses(s), ["◌ 正在另存数据…", "● 数据已另存"]);
    const q = await asked(s);
    assert.equal(q[0].title, "另存数据范围");
    assert.equal(q[0].message, "另存当前 Sheet 的数据到新 XLSX。不会保留其他 Sheet、原样式及图表；数值、文本、日期、布尔值和错误值按原类型保存，公式保存表达式及最近一次的结果。");
    const table = await s.invoke("read_table", { path: saved, sheet: null, header: 1 });
    assert.deepEqual(table.ok.rows.map((r) => r.map((c) => c.value)), [["1", "甲", "12"], ["2", "乙", "20"], ["2", "乙二", "21"], ["3", "丙", "30"]]);
    assert.equal(await s.script(`return !!document.querySelector(".file-panel .dirty")`), false);

    await answer(s, "yes", file("已存在.xlsx"));
    await s.click('[aria-label="另存左侧数据"]');
    await waitToast(s, "目标文件已存在，请另选新文件名，以保护已有数据");
    assert.equal(await statusText(s), "● 数据未另存");
    await closeToast(s);

    await s.click('[aria-label="左侧编辑"]');
    await waitRun(s);
    // The report through the real save dialog.
    const report = file("报告.xlsx");
    await s.click('[title="导出比较报告"]');
    await statuses(s);
    await s.answerFileDialog("保存文件", report);
    await waitToast(s, `报告已导出：${report}`);
    assert.equal(await statusText(s), "● 报告已导出");
    assertShown(await statuses(s), ["◌ 正在生成报告…", "● 报告已导出"]);
    const summary = await s.invoke("read_table", { path: report, sheet: "比较汇总", header: 1 });
    assert.ok(summary.ok, JSON.stringify(summary));
    assert.ok(existsSync(report));
    await closeToast(s);
  });

  test("a source changed on disk: the question, a declined reload, an export that says why, Ctrl+R asking again", async () => {
    await asked(s);
    copyFileSync(file("右_新.xlsx"), file("右.xlsx"));
    await answer(s, "no");
    await waitStatus(s, "源文件已变化，保留当前数据；可点击重新加载文件", 10000);
    const [q] = await asked(s);
    assert.deepEqual(q, { title: "确认", message: "右侧文件在磁盘上被修改了。重新加载并自动对比？", ok: "是(Y)", cancel: "否(N)" });
    // Not asked again by the timer for the same change set.
    await sleep(4500);
    assert.deepEqual(await asked(s), []);

    await s.click('[title="导出比较报告"]');
    await waitToast(s, "源文件已在磁盘上变化，报告未导出；请重新加载文件并对比后再导出。");
    await closeToast(s);

    await answer(s, "yes");
    await (await s.find(".pane-left .grid-viewport")).click();
    await s.driver.actions().keyDown("\uE009").sendKeys("r").keyUp("\uE009").perform();
    await waitRun(s);
    assert.equal((await asked(s)).length, 1);
    assert.equal(await countsText(s), "差异 3 | 相同 0 | 异常 1");

    // A source that can no longer be read: the check says so, and the next check tries again.
    const moved = file("右_移走.xlsx");
    renameSync(file("右.xlsx"), moved);
    await waitToast(s, "源文件检查或重新加载失败：", 10000);
    renameSync(moved, file("右.xlsx"));
    await closeToast(s);
  });

  test("a source changed between the check and the run, with unsaved edits; a merged sheet; a long run cancelled; a failed close", async () => {
    // Unsaved edits on the right side.
    await s.click('[aria-label="右侧编辑"]');
    const editor = await openEditor(s, "right", 0, 1);
    await editor.sendKeys("z", Key.ENTER);
    await waitStatus(s, "工作副本已修改");
    await idle(s);
    await s.click('[aria-label="右侧编辑"]');
    await waitRun(s);

    // Ctrl+R checks the sources, then the run is held while the right file changes on disk: the run
    // refuses, and the question that follows carries the sentence about the unsaved edits.
    await asked(s);
    await statuses(s);
    await s.script("window.__gate.held = null; window.__gate.hold = 'run_compare'");
    await answer(s, "yes");
    await (await s.find(".pane-left .grid-viewport")).click();
    await ctrlKey(s, "r");
    await waitFor(() => s.script("return !!window.__gate.held"), 10000, "the run held after the source check");
    copyFileSync(file("右_再.xlsx"), file("右.xlsx"));
    await s.script("window.__gate.held()");
    await waitFor(async () => (await s.script("return window.__dialogs.asked.length")) > 0, 10000, "the reload question");
    const [q] = await asked(s);
    assert.equal(q.message, "右侧文件在磁盘上被修改了。重新加载并自动对比？\n重新加载将放弃这些文件尚未保存的编辑；如需保留，请选“否(N)”后先另存数据。");
    await waitRun(s);
    assertShown(await statuses(s), ["◌ 正在对比，请稍候…", "● 检测到源文件变化，正在确认重新加载…", "◌ 正在对比，请稍候…", (await statusText(s))]);
    assert.equal(await countsText(s), "差异 2 | 相同 1 | 异常 1");
    assert.equal(await s.script(`return !!document.querySelector(".file-panel .dirty")`), false);

    // A sheet with a merged range refuses inserted rows; the dialog closes and the toast says why.
    await writeWorkbook(file("merged.xlsx"), { rows: [["编号", "名称", "金额"], [1, "甲", 10], [2, "乙", 20], [3, "丙", 30]], merges: ["B3:B4"] });
    await openAndRun(s, "left", file("merged.xlsx"));
    assert.match(await statusText(s), /^● 对比完成/);
    await s.click('[aria-label="左侧编辑"]');
    await contextClickCell(s, "left", 0, 0);
    await s.script(`[...document.querySelectorAll(".context-menu button")].find((b) => b.textContent.trim() === "插入行…").click()`);
    await s.click(".structural-dialog .primary");
    await waitToast(s, "当前工作表含合并区域，暂不支持增删行列；可编辑合并单元格内容并另存保留合并关系");
    assert.equal(await s.script(`return !!document.querySelector(".structural-dialog")`), false);
    await closeToast(s);
    await s.click('[aria-label="左侧编辑"]');
    await waitRun(s);

    // Two larger workbooks; 取消 pressed while the run is under way stops it.
    await writeWorkbook(file("big-left.xlsx"), { sheetData: bigSheet(false) });
    await writeWorkbook(file("big-right.xlsx"), { sheetData: bigSheet(true) });
    await openAndRun(s, "left", file("big-left.xlsx"));
    await openAndRun(s, "right", file("big-right.xlsx"));
    assert.match(await statusText(s), /^● 对比完成/);
    await closeToast(s);
    const counts = "差异 8571 | 相同 51429 | 异常 0";
    assert.equal(await countsText(s), counts);
    // The button is pressed from the page as soon as the run shows it; should the run end before
    // the cancel reaches it (a fast machine), the run is started again.
    let cancelled = false;
    for (let attempt = 0; attempt < 6 && !cancelled; attempt++) {
      await statuses(s);
      await s.script(`const bar = document.querySelector(".toolbar");
        const watch = new MutationObserver(() => {
          const button = bar.querySelector(".cancel-button");
          if (!button) return;
          watch.disconnect();
          setTimeout(() => button.click(), 20);
        });
        watch.observe(bar, { childList: true, subtree: true });`);
      await ctrlKey(s, "r");
      await runEnded(s, "the run to end");
      cancelled = (await statusText(s)) === "● 对比未完成";
    }
    assert.ok(cancelled, "a run was cancelled");
    assertShown(await statuses(s), ["◌ 正在对比，请稍候…", "◌ 正在取消…", "● 对比未完成"]);
    assert.equal(await toastText(s), "任务已取消");
    assert.equal(await s.script(`return document.querySelector(".toast").classList.contains("error")`), true);
    assert.equal(await countsText(s), "");
    await s.screenshot("compare-cancelled");
    // The screen goes on: the next run completes and the navigation steps through its result.
    await closeToast(s);
    await ctrlKey(s, "r");
    await waitFor(async () => ((await statusText(s)).startsWith("● 对比完成") ? true : null), 30000, "the run after the cancel");
    assert.equal(await countsText(s), counts);
    await waitFor(async () => (await detailRows(s)).join() === "7,7", 5000, "the first difference");
    await clickTitle(s, "下一个差异 Alt+↓");
    await waitFor(async () => (await detailRows(s)).join() === "14,14", 5000, "the next difference");

    // A window that cannot be destroyed says so and stays.
    await s.script(`window.__dialogs.failDestroy = "窗口管理器拒绝关闭"`);
    await s.requestClose();
    await waitToast(s, "关闭窗口失败：窗口管理器拒绝关闭");
    assert.ok(s.running());
    await closeToast(s);

    // Back to the small files for the template test.
    await openAndRun(s, "left", file("左.xlsx"));
    await openAndRun(s, "right", file("右.xlsx"));
    await closeToast(s);
  });

  test("an export whose source changes before it is written, and one whose result changes while its check reloads", async () => {
    const source = file("导出右.xlsx");
    const report = file("报告二.xlsx");
    copyFileSync(file("右.xlsx"), source);
    await openAndRun(s, "right", source);
    await closeToast(s);
    await asked(s);
    await statuses(s);

    // The check finds nothing, the save dialog answers, and the file changes before export_report
    // reaches the back end: it refuses, the status says why and the reload question follows.
    await answer(s, report, "no");
    await holdNext(s, "export_report", `document.querySelector('[title="导出比较报告"]').click()`);
    await waitFor(() => s.script("return !!window.__gate.held"), 10000, "export_report held");
    copyFileSync(file("右_新.xlsx"), source);
    await release(s, "export_report");
    await waitStatus(s, "源文件已变化，保留当前数据；可点击重新加载文件");
    assertShown(await statuses(s), ["◌ 正在生成报告…", "● 报告未导出：源文件已被外部修改", "● 源文件已变化，保留当前数据；可点击重新加载文件"]);
    assert.deepEqual((await asked(s)).map((q) => q.message), ["右侧文件在磁盘上被修改了。重新加载并自动对比？"]);
    assert.equal(await toastText(s), "");
    assert.equal(existsSync(report), false);

    // Reloaded by hand, then changed again. The export's own check (held until the file has changed,
    // so no timer check gets there first) asks and reloads; the run that follows is held while the file
    // changes once more, so it refuses and the export has no result to write.
    await clickTitle(s, "重新加载文件");
    await waitRun(s);
    await asked(s);
    await statuses(s);
    await answer(s, "yes");
    await holdNext(s, "changed_sources", `document.querySelector('[title="导出比较报告"]').click()`);
    await waitFor(() => s.script("return !!window.__gate.held"), 10000, "the export's source check held");
    copyFileSync(file("右_再.xlsx"), source);
    await s.script("window.__gate.hold = 'run_compare'; const go = window.__gate.held; window.__gate.held = null; go()");
    await waitFor(() => s.script("return !!window.__gate.held"), 10000, "the run after the reload held");
    copyFileSync(file("右_新.xlsx"), source);
    await answer(s, "no");
    await release(s, "run_compare");
    await waitToast(s, "对比结果已变化，报告未导出；请在对比完成后再导出。");
    await waitStatus(s, "源文件已变化，保留当前数据；可点击重新加载文件");
    assertShown(await statuses(s), ["◌ 正在对比，请稍候…", "● 检测到源文件变化，正在确认重新加载…", "● 源文件已变化，保留当前数据；可点击重新加载文件"]);
    assert.deepEqual((await asked(s)).map((q) => q.message), ["右侧文件在磁盘上被修改了。重新加载并自动对比？", "右侧文件在磁盘上被修改了。重新加载并自动对比？"]);
    assert.equal(await s.script(`return document.querySelector(".toast").classList.contains("error")`), false);
    assert.equal(existsSync(report), false);
    await s.screenshot("compare-export-result-changed");
    await closeToast(s);

    // Back to the small pair for the template test.
    await openAndRun(s, "right", file("右.xlsx"));
    await closeToast(s);
  });

  test("the working copy's refusals of structural edits and pastes; a deleted header row; a close request while busy", async () => {
    // Right: 右.xlsx, 3 rows x 3 columns, no merged range.
    await s.click('[aria-label="右侧编辑"]');
    await idle(s);
    const refusals = [
      ["删除行…", "3", "5", "删除行范围无效"],
      ["删除列…", "1", "3", "删除列范围无效，至少保留一列"],
      ["插入行…", "10", "1", "行范围超出限制"],
      ["插入列…", "10", "1", "列范围超出限制"],
      ["插入行…", "1e20", "1", "行范围超出限制"],
      ["删除列…", "1", "1e20", "单次结构操作最多10000行/列"],
    ];
    for (const [item, start, count, message] of refusals) {
      await structuralEdit(s, "right", item, start, count);
      await waitToast(s, message);
      assert.equal(await s.script(`return !!document.querySelector(".structural-dialog")`), false, item);
      await closeToast(s);
    }
    // Deleting the header row: the notice, the rules panel, header and data rows as they were.
    await structuralEdit(s, "right", "删除行…", "1", "1");
    await waitToast(s, "表头行已删除，请在比较规则中重新确认表头、数据范围和字段映射。");
    await s.find(".rules-panel");
    const rowsNow = await s.script(`return ["右表头行", "右数据起始行"].map((t) =>
      [...document.querySelectorAll(".rule-options label")].find((l) => l.textContent.trim().startsWith(t)).querySelector("input").value)`);
    assert.deepEqual(rowsNow, ["1", "2"]);
    await s.click('.rules-panel [aria-label="关闭"]');
    await closeToast(s);
    await s.click('[aria-label="右侧编辑"]');
    await waitRun(s);

    // Left: a formula in C2 and the merged range B3:B4; each paste is refused by the working copy.
    const pasted = file("粘贴.xlsx");
    await writeWorkbook(pasted, { rows: [["编号", "名称", "金额"], [1, "甲", { f: "39+1", v: 40 }], [2, "乙", 20], [3, "", 30]], merges: ["B3:B4"] });
    await openAndRun(s, "left", pasted);
    await closeToast(s);
    await s.click('[aria-label="左侧编辑"]');
    await idle(s);
    const pastes = [
      [2, 2, "x\ty", "粘贴超出当前数据区域，请先插入足够行列"],
      [0, 2, "x", "公式单元格仅可查看；本次粘贴未提交"],
      [0, 1, "x\ny", "批量粘贴跨越合并区域，请逐个编辑合并单元格"],
      [0, 0, "长".repeat(32768), "单元格文本超过Excel上限"],
    ];
    for (const [i, c, text, message] of pastes) {
      await onCell(s, "left", i, c, (a, el) => a.click(el).perform());
      await s.script("return navigator.clipboard.writeText(arguments[0])", text);
      await ctrlKey(s, "v");
      await waitToast(s, message);
      await closeToast(s);
    }
    assert.equal(await s.script(`return !!document.querySelector(".file-panel .dirty")`), true, "the header row deleted on the right");
    await s.click('[aria-label="左侧编辑"]');
    await waitRun(s);

    // A close request while a run is under way is refused with a notice; the window stays.
    await holdNext(s, "run_compare");
    await (await s.find(".pane-left .grid-viewport")).click();
    await ctrlKey(s, "r");
    await waitFor(() => s.script("return !!window.__gate.held"), 10000, "the run held");
    await s.requestClose();
    await waitToast(s, "请先取消或等待当前任务完成再关闭");
    await release(s, "run_compare");
    await waitRun(s);
    assert.ok(s.running());
    await closeToast(s);

    // Back to the small pair, the right side's edits given up.
    await openAndRun(s, "left", file("左.xlsx"));
    await answer(s, "yes");
    await openAndRun(s, "right", file("右.xlsx"));
    await closeToast(s);
  });

  test("rules the comparison refuses, set in the rules panel: each message shown, the next run after the fix completes", async () => {
    // Page scripts: a rules-panel field by its label, a mapping control by its label.
    const field = (label, value, event) =>
      `const input = [...document.querySelectorAll(".rule-options label")].find((l) => l.textContent.trim().startsWith(${JSON.stringify(label)})).querySelector("input");
       input.value = ${JSON.stringify(value)}; input.dispatchEvent(new Event(${JSON.stringify(event)}))`;
    // A field choice lists the right columns once it is in use, as when the user clicks or tabs to it.
    const control = (label, value) =>
      `const el = document.querySelector('.mapping-table [aria-label="${label}"]');
       if (el.type === "checkbox") { el.click(); return; }
       el.dispatchEvent(new FocusEvent("focus"));
       return Promise.resolve().then(() => {
         el.value = ${JSON.stringify(value)}; el.dispatchEvent(new Event("change")); el.dispatchEvent(new FocusEvent("blur"));
       });`;
    const cases = [
      [field("绝对容差", "-1", "input"), field("绝对容差", "0", "input"), "容差不能为负数"],
      [field("左数据起始行", "1", "change"), field("左数据起始行", "2", "change"), "数据起始行必须位于表头之后"],
      [field("左数据起始行", "0", "change"), field("左数据起始行", "2", "change"), "表头与数据起始行必须大于0"],
      [field("左数据起始行", "2.5", "change"), field("左数据起始行", "2", "change"), "表头与数据起始行必须是正整数"],
      [field("右数据起始行", "-3", "change"), field("右数据起始行", "2", "change"), "表头与数据起始行必须是正整数"],
      [field("左表头行", "1e20", "change"), field("左表头行", "1", "change"), "表头与数据起始行必须是正整数"],
      [control("主键字段1"), control("主键字段1"), "至少选择一个主键和一个非主键对比字段"],
      [control("右侧字段2", "0"), control("右侧字段2", "1"), "字段映射必须一对一，不能重复使用列"],
    ];
    const counts = await countsText(s);
    assert.notEqual(counts, "");
    for (const [set, reset, message] of cases) {
      await clickTitle(s, "比较规则");
      await s.script(set);
      await statuses(s);
      await s.click('.rules-panel [aria-label="关闭"]');
      await waitToast(s, message);
      await idle(s);
      assert.equal(await statusText(s), "● 对比未完成", message);
      await closeToast(s);
      await clickTitle(s, "比较规则");
      await s.script(reset);
      await s.click('.rules-panel [aria-label="关闭"]');
      await waitRun(s);
    }
    assert.equal(await countsText(s), counts);
  });

  test("a template is saved, kept across a restart, loaded and deleted; a dirty side is asked about on close", async () => {
    await clickTitle(s, "规则模板");
    assert.equal(await s.text(".template-dialog .template-empty"), "尚无模板，保存后可重复使用。");
    await s.script(`const input = document.querySelector('.template-dialog [aria-label="模板名称"]');
      input.value = "  月度对账  "; input.dispatchEvent(new Event("input"))`);
    await s.click(".template-dialog .primary");
    await waitToast(s, "规则模板已保存到本机");

    await s.close();
    s = env.session = await new Session(env.display, env.profile).open();
    await openScreen(s);
    await typePath(s, "left", file("左.xlsx"));
    assert.equal(await statusText(s), "● 请选择另一侧文件");
    await typePath(s, "right", file("右.xlsx"));
    await waitRun(s);
    await clickTitle(s, "规则模板");
    assert.deepEqual(
      await s.script(`return [...document.querySelectorAll(".template-item .template-name")].map((n) => n.textContent)`),
      ["月度对账主键匹配对比"],
    );
    await s.script(`[...document.querySelectorAll(".template-item button")].find((b) => b.textContent === "加载").click()`);
    await waitToast(s, "已加载规则，请核验字段映射后执行");
    await s.find(".rules-panel .mapping-table");
    assert.match(await s.text(".rules-heading strong"), /主键匹配对比规则/);
    await s.click('.rules-panel [aria-label="关闭"]');
    await waitRun(s);
    assert.equal(await countsText(s), "差异 3 | 相同 0 | 异常 1");

    // A left sheet without the template's fields: the load says which one, opens the rules panel and
    // changes no rule (the mode stays as it was).
    await openAndRun(s, "left", file("已存在.xlsx"));
    await closeToast(s);
    const modeBefore = await s.script(`return document.querySelector('select[aria-label="对比模式"]').value`);
    await clickTitle(s, "规则模板");
    await s.script(`[...document.querySelectorAll(".template-item button")].find((b) => b.textContent === "加载").click()`);
    await waitToast(s, "模板字段“编号”在左侧缺失或重名，请手动重设映射。");
    await s.find(".rules-panel");
    assert.equal(await s.script(`return !!document.querySelector(".template-dialog")`), false);
    assert.equal(await s.script(`return document.querySelector('select[aria-label="对比模式"]').value`), modeBefore);
    await s.click('.rules-panel [aria-label="关闭"]');
    await closeToast(s);
    await openAndRun(s, "left", file("左.xlsx"));
    await closeToast(s);
    await clickTitle(s, "规则模板");
    await s.find(".template-dialog .template-item");
    await s.script(`[...document.querySelectorAll(".template-item button")].find((b) => b.textContent === "删除").click()`);
    await s.find(".template-dialog .template-empty");
    assert.equal(await s.script(`return localStorage.getItem("larkspire.templates.v1")`), "[]");
    await s.click('.template-dialog [aria-label="关闭"]');

    // Make the left side dirty, then ask to close: declined keeps the window, agreed closes it.
    await s.click('[aria-label="左侧编辑"]');
    const editor = await openEditor(s, "left", 0, 1);
    await editor.sendKeys("X", Key.ENTER);
    await waitStatus(s, "工作副本已修改");
    await idle(s);
    await answer(s, "no");
    await clickTitle(s, "重新加载文件");
    await waitFor(async () => (await s.script("return window.__dialogs.asked.length")) > 0, 5000, "the reload question");
    assert.deepEqual((await asked(s)).map((q) => [q.title, q.message]), [
      ["重新加载文件", "重新加载会放弃未保存的编辑，是否继续？请先另存需要保留的数据。"],
    ]);
    assert.equal(await s.text(".file-panel .dirty"), "● 已修改");

    await answer(s, "no");
    await s.requestClose();
    await waitFor(async () => (await s.script("return window.__dialogs.asked.length")) > 0, 5000, "the close question");
    const [q] = await asked(s);
    assert.deepEqual(q, {
      title: "未保存的数据",
      message: "左侧有未保存修改。是否放弃这些修改？\n需要保留时请选择取消，先点击“另存数据”。",
      ok: "是",
      cancel: "取消",
    });
    await sleep(500);
    assert.ok(s.running());
    await answer(s, "yes");
    await s.requestClose();
    await s.exited(10000);
  });
});
