// The text workbench in the real program: encodings and line breaks kept on save, a save refused for a
// file changed on disk, copying and undoing a change, typing into missing lines, the display filters
// (which rely on the editor library's hidden areas and placeholder view zones), navigation, drops and
// the unsaved-text question.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "text-e2e-"));
const file = (name, bytes) => {
  const p = path.join(dir, name);
  writeFileSync(p, bytes);
  return p;
};
const utf16le = (text) => Buffer.from(text, "utf16le");

// 中文 / 测试 in GBK
const GBK = Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0x0a, 0xb2, 0xe2, 0xca, 0xd4, 0x0a]);
const UTF16 = Buffer.concat([Buffer.from([0xff, 0xfe]), utf16le("一\r\n二\r\n")]);

const LEFT = { left: "左侧文本路径", right: "右侧文本路径" };
const EDITOR = {
  left: ".text-editors .original-in-monaco-diff-editor",
  right: ".text-editors .modified-in-monaco-diff-editor",
};

describe("text workbench", () => {
  let env, s;
  const paths = {};

  before(async () => {
    paths.gbk = file("gbk.txt", GBK);
    paths.utf16 = file("utf16.txt", UTF16);
    paths.cr = file("cr.txt", "one\rtwo\rthree\r");
    paths.mixed = file("mixed.txt", "a\r\nb\nc");
    paths.left = file("left.txt", "alpha\nbeta\ngamma\ndelta\n");
    paths.right = file("right.txt", "alpha\nBETA\ngamma\ninserted\ndelta\n");
    paths.short = file("short.txt", "a\nb\n");
    paths.longer = file("longer.txt", "a\nb\nc\nd\n");
    paths.binary = file("binary.txt", Buffer.from([0x61, 0x00, 0x62]));
    env = await launch();
    s = env.session;
    await s.click(".tool-list button:nth-child(3)");
    await s.find(`${EDITOR.left} .view-lines`, 20000);
  });
  after(async () => {
    await s.screenshot("text-last");
    await env.done();
  });

  // Texts are read as the document holds them (a clipped status text still counts).
  const txt = (css) => s.script(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const status = () => txt(".text-status");
  const alertText = async () =>
    s.script(`return document.querySelector(".text-error")?.textContent ?? ""`);
  const count = async () => txt(".lk-statusbar > span:first-child");
  // Rendered lines of an editor, top to bottom.
  const lines = (selector) =>
    s.script(
      `const root = document.querySelector(arguments[0]);
       if (!root) return null;
       return [...root.querySelectorAll(".view-lines .view-line")]
         .map((e) => [parseFloat(e.style.top), e.textContent.replace(/\\u00a0/g, " ")])
         .sort((a, b) => a[0] - b[0]).map((x) => x[1]);`,
      selector,
    );
  const waitLines = (selector, expected) =>
    waitFor(async () => JSON.stringify(await lines(selector)) === JSON.stringify(expected), 8000,
      `${selector} to show ${JSON.stringify(expected)}`).catch(async (e) => {
      throw new Error(`${e.message}; shows ${JSON.stringify(await lines(selector))}`);
    });
  const idle = async () => {
    await new Promise((r) => setTimeout(r, 300));
    await waitFor(async () => (await s.script(`return document.querySelector(".text-workbench").getAttribute("aria-busy")`)) !== "true",
      10000, "the workbench to be idle");
  };

  // Types a path and Enter; waits until the read has been answered (the status names the file, or
  // the alert shows why not).
  async function open(side, p, refusal = "") {
    const input = await s.find(`input[aria-label="${LEFT[side]}"]`);
    await input.clear();
    await input.sendKeys(p, Key.ENTER);
    await new Promise((r) => setTimeout(r, 300));
    await waitFor(async () => {
      if ((await s.script(`return document.querySelector(".text-workbench").getAttribute("aria-busy")`)) === "true") return false;
      return refusal ? (await alertText()) === refusal : (await status()).startsWith(`已打开 ${path.basename(p)}`);
    }, 10000, `${p} to open`);
  }
  async function waitCount(n) {
    await waitFor(async () => (await count()) === `${n} 个差异段`, 8000, `${n} changes`);
  }
  // Puts the caret at the start of a line of a side's editor by clicking its line number's row.
  async function caretTo(side, line) {
    const [x, y] = await s.script(
      `const root = document.querySelector(arguments[0]);
       const rows = [...root.querySelectorAll(".view-lines .view-line")].sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
       const r = rows[arguments[1] - 1].getBoundingClientRect();
       return [Math.round(r.left + 3), Math.round(r.top + r.height / 2)];`,
      EDITOR[side], line);
    await s.driver.actions().move({ x, y, origin: "viewport" }).click().perform();
    await press("Home");
  }
  // Keys come from the X server, as a person types them: a key name (xdotool's) or a text.
  const focusWindow = async () => s.xdotool("windowfocus", "--sync", await s.mainWindowId());
  const press = async (...names) => {
    await focusWindow();
    await s.xdotool("key", "--clearmodifiers", ...names);
    await new Promise((r) => setTimeout(r, 150));
  };
  const keys = async (text) => {
    await focusWindow();
    await s.typeText(text);
    await new Promise((r) => setTimeout(r, 150));
  };
  const saveAll = () => press("ctrl+s");

  test("a GBK file and a UTF-16 file with a byte-order mark are saved back in their encoding", async () => {
    await open("left", paths.gbk);
    await open("right", paths.utf16);
    assert.equal(await s.script(`return document.querySelector('select[aria-label="左侧文本编码"]').value`), "GBK");
    assert.equal(await s.script(`return document.querySelector('select[aria-label="右侧文本编码"]').value`), "UTF-16LE");
    assert.match(await txt(".text-file-right .text-format"), /BOM\s+CRLF/);
    assert.equal(await status(), "已打开 utf16.txt");
    await waitLines(EDITOR.left, ["中文", "测试", ""]);
    await waitLines(EDITOR.right, ["一", "二", ""]);
    await caretTo("left", 1);
    await keys("X");
    await caretTo("right", 1);
    await keys("Y");
    assert.match(await txt(".text-file-left .text-side-name"), /左 \*/);
    assert.equal(await txt(".lk-statusbar > span:last-child"), "存在未保存修改 · 复制只修改缓冲区，Ctrl+S 写入文件");
    await s.screenshot("text-encodings");
    await saveAll();
    await waitFor(async () => (await txt(".lk-statusbar > span:last-child")).startsWith("已保存"), 8000, "both saved");
    assert.deepEqual(readFileSync(paths.gbk), Buffer.concat([Buffer.from("X"), GBK]));
    assert.deepEqual(readFileSync(paths.utf16), Buffer.concat([Buffer.from([0xff, 0xfe]), utf16le("Y一\r\n二\r\n")]));
    assert.equal(await status(), `已保存原文件：${paths.utf16}`);
  });

  test("a UTF-8 reading of a GBK file is refused and the selector shows the encoding again", async () => {
    const select = await s.find('select[aria-label="左侧文本编码"]');
    await s.script(`const el = arguments[0]; el.value = "UTF-8"; el.dispatchEvent(new Event("change"));`, select);
    await idle();
    assert.equal(await alertText(), "文件不能按所选编码无损读取，请选择其他编码");
    assert.equal(await select.getAttribute("value"), "GBK");
  });

  test("a CR file is edited with LF and written back with CR; a mixed file is written with LF", async () => {
    await open("left", paths.cr);
    assert.match(await txt(".text-file-left .text-format"), /^\s*CR$/);
    assert.equal(await alertText(), "");
    await waitLines(EDITOR.left, ["one", "two", "three", ""]);
    await caretTo("left", 2);
    await keys("Z");
    await saveAll();
    await waitFor(async () => !(await txt(".text-file-left .text-side-name")).includes("*"), 8000, "left saved");
    assert.equal(readFileSync(paths.cr, "latin1"), "one\rZtwo\rthree\r");

    await open("right", paths.mixed);
    assert.equal(await status(), "已打开 mixed.txt；混合换行在保存时统一为 LF。");
    assert.match(await txt(".text-file-right .text-format"), /混合/);
    await caretTo("right", 3);
    await keys("W");
    await s.click('button[aria-label="保存右侧文本"]');
    await waitFor(async () => /^\s*LF$/.test(await txt(".text-file-right .text-format")), 8000, "mixed saved as LF");
    assert.equal(readFileSync(paths.mixed, "latin1"), "a\nb\nWc");
  });

  test("a save of a file changed on disk is refused and the edits stay; save-as onto it is refused too", async () => {
    writeFileSync(paths.cr, "changed elsewhere\r");
    await caretTo("left", 1);
    await keys("Q");
    await saveAll();
    await waitFor(async () => (await alertText()) !== "", 8000, "the refusal");
    assert.equal(await alertText(), "原文件已被外部修改，未保存。请先另存编辑内容，再重新打开原文件");
    assert.match(await txt(".text-file-left .text-side-name"), /\*/);
    assert.equal(readFileSync(paths.cr, "latin1"), "changed elsewhere\r");
    await s.screenshot("text-refused");

    await s.click(".text-save-as");
    await s.answerFileDialog("保存文件", paths.cr);
    // The dialog's own question whether to replace the file: yes, so the back end's refusal shows.
    await new Promise((r) => setTimeout(r, 800));
    await s.xdotool("key", "alt+r");
    await waitFor(async () => (await alertText()) === "目标已存在，请选择新文件名", 10000, "save-as refusal");

    // Reloading asks first; "取消" stops it, "不保存" reloads the changed file.
    await s.click('button[aria-label="重新加载文件"]');
    await s.find(".text-confirm");
    assert.equal(await txt(".text-confirm .lk-dialog-content"), "cr.txt 有未保存修改，是否保存？");
    assert.equal(await s.script(`return document.activeElement.textContent`), "取消");
    await press("Escape");
    await waitFor(async () => !(await s.script(`return !!document.querySelector(".text-confirm")`)), 5000, "closed");
    assert.match(await txt(".text-file-left .text-side-name"), /\*/);
    await s.click('button[aria-label="重新加载文件"]');
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(2)");
    await idle();
    assert.equal(await status(), "已重新加载文件并更新比较。");
    await waitLines(EDITOR.left, ["changed elsewhere", ""]);
  });

  test("a change copied to the other side is one undo step there", async () => {
    await open("left", paths.left);
    await open("right", paths.right);
    await waitCount(2);
    await caretTo("left", 2);
    await s.click('button[aria-label="复制到右侧"]');
    assert.equal(await status(), "已复制当前差异段到右侧，Ctrl+S 保存目标文件后生效。");
    await waitLines(EDITOR.right, ["alpha", "beta", "gamma", "inserted", "delta", ""]);
    await waitCount(1);
    assert.match(await txt(".text-file-right .text-side-name"), /右 \*/);
    await caretTo("right", 1);
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.right, ["alpha", "BETA", "gamma", "inserted", "delta", ""]);
    await waitCount(2);
    assert.doesNotMatch(await txt(".text-file-right .text-side-name"), /\*/);

    // A press on a copy arrow copies the whole change of that line.
    const arrow = await s.find(`${EDITOR.right} .lk-text-copy-left`);
    await arrow.click();
    await waitLines(EDITOR.left, ["alpha", "BETA", "gamma", "delta", ""]);
    // Undo acts on the active side: the copy's target is the left one.
    await caretTo("left", 1);
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "delta", ""]);
    await waitCount(2);
    await s.screenshot("text-changes");
  });

  test("navigation reaches the missing lines and typing fills them, IME composition included", async () => {
    await caretTo("left", 1);
    await press("alt+Down");
    await waitFor(async () => (await txt(".text-file-left .text-position")) === "2:1", 5000, "first change");
    assert.equal(await txt(".text-detail-left pre"), "beta");
    assert.equal(await txt(".text-detail-right pre"), "BETA");
    await press("alt+Down");
    await s.find(".text-gap-selection textarea");
    assert.equal(await txt(".text-file-left .text-position"), "缺失行（3 行后）");
    assert.equal(await txt(".text-detail-right pre"), "inserted");
    await s.screenshot("text-gap");
    await keys("n");
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "n", "delta", ""]);
    await keys("ew");
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "new", "delta", ""]);
    await s.click('button[title="撤销 Ctrl+Z"]');
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "delta", ""]);
    await waitCount(2);

    // A press on the placeholder opens the overlay; a composed text arrives once, at its end.
    await (await s.find(`${EDITOR.left} .diagonal-fill`)).click();
    const area = await s.find(".text-gap-selection textarea");
    await s.script(
      `const t = arguments[0];
       t.dispatchEvent(new CompositionEvent("compositionstart", { data: "" }));
       t.value = "中";
       t.dispatchEvent(new InputEvent("input", { data: "中", isComposing: true, bubbles: true }));
       t.value = "中文";
       t.dispatchEvent(new InputEvent("input", { data: "中文", isComposing: true, bubbles: true }));
       t.dispatchEvent(new CompositionEvent("compositionend", { data: "中文", bubbles: true }));
       t.dispatchEvent(new InputEvent("input", { data: "中文", isComposing: false, bubbles: true }));`,
      area);
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "中文", "delta", ""]);
    assert.equal(await s.script(`return !!document.querySelector(".text-gap-selection")`), false);
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "delta", ""]);

    // Enter alone adds one empty line; Escape closes the overlay without a change.
    await (await s.find(`${EDITOR.left} .diagonal-fill`)).click();
    await press("Escape");
    assert.equal(await s.script(`return !!document.querySelector(".text-gap-selection")`), false);
    await (await s.find(`${EDITOR.left} .diagonal-fill`)).click();
    await press("Return");
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "", "delta", ""]);
    assert.equal(await txt(".text-file-left .text-position"), "4:1");
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "delta", ""]);
  });

  test("display filters hide lines through the editor's hidden areas and keep the placeholders", async () => {
    await waitCount(2);
    await s.click('button[aria-label="显示差异项"]');
    await waitLines(EDITOR.left, ["beta"]);
    await waitLines(EDITOR.right, ["BETA", "inserted"]);
    assert.ok(await s.find(`${EDITOR.left} .diagonal-fill[monaco-view-zone]`));
    await s.screenshot("text-filter-diff");
    await s.click('button[aria-label="显示相同行"]');
    await waitLines(".text-same-left", ["alpha", "gamma", "delta", ""]);
    await waitLines(".text-same-right", ["alpha", "gamma", "delta", ""]);
    assert.equal(await s.script(`return document.querySelector('button[title="下一个差异"]').disabled`), true);
    await s.screenshot("text-filter-same");

    // A side that only lacks lines shows nothing but its placeholders under the diff filter.
    await open("left", paths.short);
    await open("right", paths.longer);
    await waitCount(1);
    await s.click('button[aria-label="显示差异项"]');
    await waitFor(async () => s.script(`return document.querySelector(".text-editors").classList.contains("text-only-gap-left")`),
      5000, "the only-gap class");
    assert.equal(await s.script(`return getComputedStyle(document.querySelector(".text-filter-empty.left")).display`), "none");
    assert.ok(await s.find(`${EDITOR.left} .diagonal-fill`));
    await waitLines(EDITOR.right, ["c", "d"]);
    await s.screenshot("text-only-gap");
    // Identical texts: both sides say there is no difference.
    await open("right", paths.short);
    await waitCount(0);
    await waitFor(async () => s.script(`return getComputedStyle(document.querySelector(".text-filter-empty.left")).display !== "none"`),
      5000, "the empty-filter note");
    assert.equal(await txt(".text-filter-empty.left"), "没有差异项");
    await s.click('button[aria-label="显示所有"]');
  });

  test("a drop whose first file fails keeps that failure in sight while the second opens", async () => {
    await s.dragFiles([paths.binary, paths.left], 700, 500);
    await waitFor(async () => (await s.script(`return document.querySelector('input[aria-label="右侧文本路径"]').value`)) === paths.left,
      10000, "the second dropped file");
    assert.equal(await alertText(), "文件包含二进制内容，不能作为文本比较");
  });

  test("leaving with unsaved text asks first", async () => {
    await caretTo("left", 1);
    await keys("K");
    await s.click(".text-toolbar button:first-child");
    await s.find(".text-confirm");
    assert.equal(await txt(".text-confirm .lk-dialog-content"), "short.txt 有未保存修改，是否保存？");
    assert.equal(await s.script(`return document.querySelector(".text-workbench").inert`), true);
    await s.screenshot("text-confirm");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(3)");
    assert.ok(await s.find(".text-workbench"));
    // A close request asks the same question; "取消" keeps the window.
    await s.requestClose();
    await s.find(".text-confirm");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(3)");
    assert.ok(s.running());
    await s.click(".text-toolbar button:first-child");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(2)");
    await s.find(".tool-list");
    assert.equal(readFileSync(paths.short, "latin1"), "a\nb\n");
  });
});
