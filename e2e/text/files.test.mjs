// Text files in the real program: encodings, byte-order marks and line breaks kept on save, a save
// refused for a file changed on disk, reloading, a drop of two files and the unsaved-text question.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { waitFor } from "../lib/harness.mjs";
import { EDITOR, fixtures, openWorkbench } from "./workbench.mjs";

const utf16le = (text) => Buffer.from(text, "utf16le");
// 中文 / 测试 in GBK
const GBK = Buffer.from([0xd6, 0xd0, 0xce, 0xc4, 0x0a, 0xb2, 0xe2, 0xca, 0xd4, 0x0a]);
const UTF16 = Buffer.concat([Buffer.from([0xff, 0xfe]), utf16le("一\r\n二\r\n")]);

describe("text workbench files", () => {
  const paths = fixtures({
    gbk: GBK,
    utf16: UTF16,
    cr: "one\rtwo\rthree\r",
    mixed: "a\r\nb\nc",
    left: "alpha\nbeta\ngamma\ndelta\n",
    chosen: "picked\nin the dialog\n",
    binary: Buffer.from([0x61, 0x00, 0x62]),
    huge: Buffer.alloc(10 * 1024 * 1024 + 1, "a\n"),
    // The mark, then a U+FEFF that belongs to the text, as when a mark is put in front twice.
    twoMarks: Buffer.from("\uFEFF\uFEFFsame\ntail\n"),
    oneMark: Buffer.from("\uFEFFsame\ntail\n"),
    gbkEdited: GBK,
    // UTF-16 without a mark: neither UTF-8 nor GBK reads it as a text.
    utf16Bare: utf16le("中文\nab\n"),
  });
  let w, s, txt, status, alertText, waitLines, idle, open, caretTo, press, keys, saveAll;
  let droppedInto = "left";
  before(async () => {
    w = await openWorkbench();
    ({ s, txt, status, alertText, waitLines, idle, open, caretTo, press, keys, saveAll } = w);
  });
  after(async () => {
    if (s.running()) await s.screenshot("text-files-last");
    await w.env.done();
  });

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
    assert.equal(await txt(".lk-statusbar > span:last-child"), "已保存 · 复制只修改缓冲区，Ctrl+S 写入文件");
    // The strip shows the sizes of the written files.
    assert.equal(await txt(".text-file-left .text-metadata span:nth-child(2)"), "11 字节");
    assert.equal(await txt(".text-file-right .text-metadata span:nth-child(2)"), "16 字节");
  });

  test("a U+FEFF that begins the text after its mark is compared and saved with the text", async () => {
    await open("left", paths.twoMarks);
    await open("right", paths.oneMark);
    await w.waitCount(1);
    await caretTo("left", 2);
    await keys("Z");
    await saveAll();
    await waitFor(async () => (await txt(".lk-statusbar > span:last-child")).startsWith("已保存"), 8000, "saved");
    assert.deepEqual(readFileSync(paths.twoMarks), Buffer.from("\uFEFF\uFEFFsame\nZtail\n"));
    // The files of the first test again, for those that follow.
    await open("left", paths.gbk);
    await open("right", paths.utf16);
  });

  test("a UTF-8 reading of a GBK file is refused and the selector shows the encoding again", async () => {
    const select = await s.find('select[aria-label="左侧文本编码"]');
    await s.script(`const el = arguments[0]; el.value = "UTF-8"; el.dispatchEvent(new Event("change"));`, select);
    await idle();
    assert.equal(await alertText(), "文件不能按所选编码无损读取，请选择其他编码");
    assert.equal(await select.getAttribute("value"), "GBK");
  });

  test("a character GBK cannot hold is refused on save; an oversized text, a folder, a missing file on open", async () => {
    await caretTo("left", 1);
    await keys("한");
    await waitLines(EDITOR.left, ["한X中文", "测试", ""]);
    await saveAll();
    await waitFor(async () => (await alertText()) !== "", 8000, "the refusal");
    assert.equal(await alertText(), "文本含有 GBK 无法保存的字符「한」(U+D55C，第 1 行)，未修改原文件；请使用 UTF-8 编码");
    assert.match(await txt(".text-file-left .text-side-name"), /左 \*/);
    assert.deepEqual(readFileSync(paths.gbk), Buffer.concat([Buffer.from("X"), GBK]));
    await s.screenshot("text-gbk-refused");
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitFor(async () => (await txt(".text-file-left .text-side-name")) === "左", 5000, "the left side clean");

    // Refused opens leave the side with its file and text.
    await open("left", paths.huge, "文本超过 10 MB，暂不支持");
    await open("left", path.dirname(paths.huge), "不是普通文件");
    await open("left", `${paths.huge}.missing`, `找不到文件：${paths.huge}.missing`);
    await waitLines(EDITOR.left, ["X中文", "测试", ""]);
    assert.equal(await s.script(`return document.querySelector('select[aria-label="左侧文本编码"]').value`), "GBK");
  });

  test("after a GBK refusal the edited text is saved in UTF-8 chosen in the selector", async () => {
    await open("left", paths.gbkEdited);
    await caretTo("left", 1);
    await keys("한");
    await saveAll();
    await waitFor(async () => (await alertText()) !== "", 8000, "the refusal");
    assert.equal(await alertText(), "文本含有 GBK 无法保存的字符「한」(U+D55C，第 1 行)，未修改原文件；请使用 UTF-8 编码");
    // UTF-8 picked from the selector's list as a person picks it (GBK is the last of four).
    const select = await s.find('select[aria-label="左侧文本编码"]');
    await s.click('select[aria-label="左侧文本编码"]');
    await new Promise((r) => setTimeout(r, 500));
    for (let i = 0; i < 3; i++) await s.xdotool("key", "Up");
    await s.xdotool("key", "Return");
    await waitFor(async () => (await status()).includes("将以"), 8000, "the choice");
    assert.equal(await status(), "左侧 gbkEdited.txt 将以 UTF-8 保存，未保存的修改保留；Ctrl+S 写入文件。");
    // The refusal it answers is gone, and the choice stays through more typing.
    assert.equal(await alertText(), "");
    await waitLines(EDITOR.left, ["한中文", "测试", ""]);
    assert.equal(await select.getAttribute("value"), "UTF-8");
    await caretTo("left", 2);
    await keys("Z");
    await waitLines(EDITOR.left, ["한中文", "Z测试", ""]);
    await caretTo("left", 2);
    await press("Delete");
    await waitLines(EDITOR.left, ["한中文", "测试", ""]);
    assert.equal(await select.getAttribute("value"), "UTF-8");
    assert.equal(await alertText(), "");
    await s.screenshot("text-gbk-refusal-answered");
    assert.deepEqual(readFileSync(paths.gbkEdited), GBK);
    await saveAll();
    await waitFor(async () => (await txt(".lk-statusbar > span:last-child")).startsWith("已保存"), 8000, "saved");
    assert.equal(readFileSync(paths.gbkEdited, "utf8"), "한中文\n测试\n");
    assert.equal(await alertText(), "");
    assert.equal(await s.script(`return document.querySelector('select[aria-label="左侧文本编码"]').value`), "UTF-8");
    assert.equal(await txt(".text-file-left .text-side-name"), "左");
  });

  test("a UTF-16LE file without a mark is opened by choosing its encoding after the refusal", async () => {
    await open("right", paths.utf16);
    await open("right", paths.utf16Bare, "文件包含二进制内容，不能作为文本比较");
    // The side keeps its file and its selector; the alert offers the refused file in another encoding.
    assert.equal(await s.script(`return document.querySelector('select[aria-label="右侧文本编码"]').value`), "UTF-16LE");
    assert.match(await txt(".text-refused-encoding"), /^用其他编码打开 utf16Bare\.txt：/);
    await s.screenshot("text-refused-encoding");
    const chooser = await s.find('select[aria-label="被拒文本编码"]');
    await s.script(`const el = arguments[0]; el.value = "UTF-16LE"; el.dispatchEvent(new Event("change"));`, chooser);
    await waitFor(async () => (await status()) === "已打开 utf16Bare.txt", 8000, "the file opened");
    await waitLines(EDITOR.right, ["中文", "ab", ""]);
    assert.equal(await alertText(), "");
    assert.equal(await s.script(`return document.querySelector('input[aria-label="右侧文本路径"]').value`), paths.utf16Bare);
    assert.match(await txt(".text-file-right .text-format"), /^\s*LF$/);
    // On a side without a file the same way opens it.
    await s.click(".text-toolbar button:first-child");
    await s.click(".tool-list button:nth-child(3)");
    await s.find(`${EDITOR.left} .view-lines`, 20000);
    await open("left", paths.utf16Bare, "文件包含二进制内容，不能作为文本比较");
    await s.script(`const el = document.querySelector('select[aria-label="被拒文本编码"]'); el.value = "UTF-16LE"; el.dispatchEvent(new Event("change"));`);
    await waitFor(async () => (await status()) === "已打开 utf16Bare.txt", 8000, "the file opened on an empty side");
    await waitLines(EDITOR.left, ["中文", "ab", ""]);
  });

  test("a refused open keeps the loaded file named and acted on; a quoted and a file:// path open", async () => {
    await open("left", paths.left);
    await open("left", `${paths.left}.missing`, `找不到文件：${paths.left}.missing`);
    // The box keeps the typed path, marked as not open; the caption names the file still loaded.
    assert.equal(await s.script(`return document.querySelector('input[aria-label="左侧文本路径"]').value`), `${paths.left}.missing`);
    assert.equal(await txt(".text-file-left .lk-path-note"), "未打开");
    assert.equal(await txt(".text-file-left .lk-file-caption"), "left.txt");
    assert.equal(await s.script(`return document.querySelector('select[aria-label="左侧文本编码"]').title`), "编码：left.txt");
    await s.screenshot("text-refused-open-kept");
    // Reload reads the loaded file, not the box, and the box shows it again.
    await s.click('button[aria-label="重新加载文件"]');
    await waitFor(async () => (await status()) === "已重新加载文件并更新比较。", 8000, "the reload");
    assert.equal(await s.script(`return document.querySelector('input[aria-label="左侧文本路径"]').value`), paths.left);
    assert.equal(await alertText(), "");
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "delta", ""]);
    // A path pasted with quotes and blanks, and a file:// address, open the file they name.
    await open("right", `  "${paths.chosen}" `);
    assert.equal(await s.script(`return document.querySelector('input[aria-label="右侧文本路径"]').value`), paths.chosen);
    await open("right", `file://${paths.left.split("/").map(encodeURIComponent).join("/")}`);
    assert.equal(await s.script(`return document.querySelector('input[aria-label="右侧文本路径"]').value`), paths.left);
    await w.waitCount(0);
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
    // No question whether to replace the file: the dialog refuses the name itself and offers to pick
    // again; cancelled then, nothing is written and the edits stay.
    const refusal = await s.windowId("文件已存在");
    await s.xdotool("windowfocus", "--sync", refusal);
    await s.xdotool("key", "Return");
    await s.cancelDialog("保存文件");
    await waitFor(async () => (await alertText()) === "", 5000, "the save-as to end quietly");
    assert.equal(readFileSync(paths.cr, "latin1"), "changed elsewhere\r");
    assert.match(await txt(".text-file-left .text-side-name"), /\*/);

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

  test("a file opened through the dialog; a cancelled dialog changes nothing", async () => {
    const rightPath = await s.script(`return document.querySelector('input[aria-label="右侧文本路径"]').value`);
    await s.click('button[aria-label="打开右侧文本"]');
    await s.cancelDialog("打开右侧文本");
    await idle();
    assert.equal(await alertText(), "");
    assert.equal(await s.script(`return document.querySelector('input[aria-label="右侧文本路径"]').value`), rightPath);
    await s.click('button[aria-label="打开左侧文本"]');
    await s.answerFileDialog("打开左侧文本", paths.chosen);
    await waitFor(async () => (await status()) === "已打开 chosen.txt", 10000, "the file chosen in the dialog");
    await waitLines(EDITOR.left, ["picked", "in the dialog", ""]);
    assert.equal(await s.script(`return document.querySelector('input[aria-label="左侧文本路径"]').value`), paths.chosen);
  });

  test("a drop whose first file fails keeps that failure in sight while the second opens", async () => {
    await s.dragFiles([paths.binary, paths.left], 700, 500);
    droppedInto = await waitFor(async () => {
      for (const side of ["left", "right"]) {
        const value = await s.script(`return document.querySelector(arguments[0]).value`, `input[aria-label="${side === "left" ? "左" : "右"}侧文本路径"]`);
        if (value === paths.left && (await status()) === "已打开 left.txt") return side;
      }
      return null;
    }, 10000, "the second dropped file");
    assert.equal(await alertText(), "文件包含二进制内容，不能作为文本比较");
  });

  test("leaving with unsaved text asks first", async () => {
    await caretTo(droppedInto, 1);
    await keys("K");
    await s.click(".text-toolbar button:first-child");
    await s.find(".text-confirm");
    assert.equal(await txt(".text-confirm .lk-dialog-content"), "left.txt 有未保存修改，是否保存？");
    assert.equal(await s.script(`return document.querySelector(".text-workbench").inert`), true);
    await s.screenshot("text-confirm");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(3)");
    assert.ok(await s.find(".text-workbench"));
    // "取消" gives the focus back to where it was: here the button that asked.
    await waitFor(async () => (await s.script(`return document.activeElement.textContent`)) === "工具首页", 5000, "the focus back");
    // A close request while typing, with both sides unsaved, asks for each side; "不保存" for the left
    // and Escape for the right keep the window, and typing goes on at the caret.
    const other = droppedInto === "left" ? "right" : "left";
    await caretTo(other, 1);
    await keys("M");
    await caretTo(droppedInto, 1);
    await s.requestClose();
    await s.find(".text-confirm");
    const leftQuestion = await txt(".text-confirm .lk-dialog-content");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(2)");
    await waitFor(async () => ![null, leftQuestion].includes(await txt(".text-confirm .lk-dialog-content")), 5000, "the right side's question");
    await press("Escape");
    await waitFor(async () => !(await s.script(`return !!document.querySelector(".text-confirm")`)), 5000, "the questions to close");
    assert.ok(s.running());
    await keys("J");
    await waitFor(async () => (await w.lines(EDITOR[droppedInto]))[0] === "JKalpha", 5000, "typing after Escape");
    await s.click(".text-toolbar button:first-child");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(2)");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(2)");
    await s.find(".tool-list");
    assert.equal(readFileSync(paths.left, "latin1"), "alpha\nbeta\ngamma\ndelta\n");
  });

  test("a side without a file is saved under a new name on leaving; a clean window closes at once", async () => {
    await s.click(".tool-list button:nth-child(3)");
    await s.find(`${EDITOR.left} .view-lines`, 20000);
    assert.equal(await txt(".text-file-left .text-metadata span:first-child"), "尚未打开文本");
    assert.equal(await txt(".text-file-left .text-metadata span:nth-child(2)"), "0 字节");
    assert.equal(await status(), "打开两份文本，定位差异后可复制到另一侧；Ctrl+S 保存已修改的原文件。");
    await caretTo("left", 1);
    await keys("T");
    await s.click(".text-toolbar button:first-child");
    await s.find(".text-confirm");
    assert.equal(await txt(".text-confirm .lk-dialog-content"), "文本 有未保存修改，是否保存？");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(1)");
    const target = path.join(path.dirname(paths.left), "new.txt");
    await s.answerFileDialog("保存文件", target);
    await s.find(".tool-list", 10000);
    assert.equal(readFileSync(target, "latin1"), "T");

    await s.click(".tool-list button:nth-child(3)");
    await s.find(`${EDITOR.left} .view-lines`, 20000);
    await open("left", paths.left);
    // One side without a file: nothing can be copied yet, though the open side differs from the empty one.
    await w.waitCount(1);
    await caretTo("left", 1);
    assert.equal(await s.script(`return document.querySelector('button[aria-label="复制到右侧"]').disabled`), true);
    await s.requestClose();
    assert.equal(await s.exited(), 0);
  });
});
