// Changes in the real program: copying a change and undoing it, navigation, typing into missing lines
// (IME composition included) and the display filters. The filters and the missing-lines overlay rest on
// the editor library's hidden areas and placeholder view zones, so these fail when an upgrade of the
// library changes them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { waitFor } from "../lib/harness.mjs";
import { EDITOR, fixtures, openWorkbench } from "./workbench.mjs";

describe("text workbench changes", () => {
  const paths = fixtures({
    left: "alpha\nbeta\ngamma\ndelta\n",
    right: "alpha\nBETA\ngamma\ninserted\ndelta\n",
    short: "a\nb\n",
    longer: "a\nb\nc\nd\n",
  });
  let w, s, txt, status, waitLines, open, waitCount, caretTo, press, keys, clickOn;
  before(async () => {
    w = await openWorkbench();
    ({ s, txt, status, waitLines, open, waitCount, caretTo, press, keys, clickOn } = w);
  });
  after(async () => {
    await s.screenshot("text-changes-last");
    await w.env.done();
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
    await clickOn(`${EDITOR.right} .lk-text-copy-left`, "topmost");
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
    await clickOn(`${EDITOR.left} .diagonal-fill`);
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
    await clickOn(`${EDITOR.left} .diagonal-fill`);
    await press("Escape");
    assert.equal(await s.script(`return !!document.querySelector(".text-gap-selection")`), false);
    await clickOn(`${EDITOR.left} .diagonal-fill`);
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

  test("swap exchanges the texts with their unsaved edits; find opens the editor's find widget", async () => {
    await open("right", paths.longer);
    await caretTo("left", 1);
    await keys("S");
    await waitCount(2);
    await s.click('button[aria-label="交换两侧"]');
    assert.equal(await status(), "已交换两侧，未保存内容及撤销记录随文件保留。");
    assert.equal(await s.script(`return document.querySelector('input[aria-label="左侧文本路径"]').value`), paths.longer);
    assert.match(await txt(".text-file-right .text-side-name"), /右 \*/);
    await waitLines(EDITOR.right, ["Sa", "b", ""]);
    await waitLines(EDITOR.left, ["a", "b", "c", "d", ""]);
    await s.click('button[title="查找 Ctrl+F"]');
    await waitFor(async () => s.script(`return !!document.querySelector(".find-widget.visible")`), 5000, "the find widget");
    await s.screenshot("text-swap-find");
  });
});
