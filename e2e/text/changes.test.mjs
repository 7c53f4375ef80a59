// Changes in the real program: copying a change and undoing it, navigation, typing into missing lines
// (IME composition included) and the display filters. The filters and the missing-lines overlay rest on
// the editor library's hidden areas and placeholder view zones, so these fail when an upgrade of the
// library changes them.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import { waitFor } from "../lib/harness.mjs";
import { benchTexts } from "../../bench/text_screen/texts.mjs";
import { heavyCsv } from "../../bench/text_screen/pairs.mjs";
import { EDITOR, fixtures, openWorkbench } from "./workbench.mjs";

// The benchmark's two texts of 100,000 lines (about 5 % of the lines changed).
const big = benchTexts();
// A CSV of 16,932 rows of which 13,493 changed, in 69 stretches.
const heavy = heavyCsv();

describe("text workbench changes", () => {
  const paths = fixtures({
    left: "alpha\nbeta\ngamma\ndelta\n",
    right: "alpha\nBETA\ngamma\ninserted\ndelta\n",
    short: "a\nb\n",
    longer: "a\nb\nc\nd\n",
    // Without a final line break: every line differs, none is shared.
    pq: "p\nq",
    rs: "r\ns",
    wideLeft: `${"word ".repeat(90)}\n${"same ".repeat(90)}\n`,
    wideRight: `${"WORD ".repeat(90)}\n${"same ".repeat(90)}\n`,
    // 5,000 lines, every other one changed on the right: 2,500 changes and more than 5,000 highlights a side.
    manyLeft: Array.from({ length: 5000 }, (_, i) => `row ${i}\n`).join(""),
    manyRight: Array.from({ length: 5000 }, (_, i) => (i % 2 ? `row ${i}\n` : `row ${i} changed\n`)).join(""),
    // 50,000 lines on either side and none shared.
    distinctLeft: Array.from({ length: 50000 }, (_, i) => `a${i}\n`).join(""),
    distinctRight: Array.from({ length: 50000 }, (_, i) => `b${i}\n`).join(""),
    // The right side has a first line that the left one lacks: a placeholder above line 1.
    topLeft: "b\nc\n",
    topRight: "a\nb\nc\n",
    bigLeft: big.left.join("\n") + "\n",
    bigRight: big.right.join("\n") + "\n",
    heavyLeft: heavy.left,
    heavyRight: heavy.right,
  });
  let w, s, txt, status, waitLines, open, waitCount, caretTo, press, keys, clickOn, clickPlaceholder;
  before(async () => {
    w = await openWorkbench();
    ({ s, txt, status, waitLines, open, waitCount, caretTo, press, keys, clickOn, clickPlaceholder } = w);
  });
  after(async () => {
    await s.screenshot("text-changes-last");
    await w.env.done();
  });

  test("a change copied to the other side is one undo step there", async () => {
    await open("left", paths.left);
    await open("right", paths.right);
    await waitCount(2);
    // Placeholders are view zones: the left side lacks the inserted line and gets one, a line high;
    // the changed line is equally tall on both sides, so the build's edit of the library adds no
    // empty zone for it.
    const zones = () => s.script(
      `const heights = (css) => [...document.querySelectorAll(css + " .view-zones > [monaco-view-zone]")].map((z) => z.style.height);
       return [heights(arguments[0]), heights(arguments[1]), document.querySelector(arguments[0] + " .view-line").style.height];`,
      EDITOR.left, EDITOR.right);
    const [leftZones, rightZones, lineHeight] = await waitFor(async () => {
      const z = await zones();
      return z[0].length > 0 && z[0].every((h) => h && h !== "0px") ? z : null;
    }, 5000, "the placeholder of the inserted line").catch(zones);
    assert.deepEqual([leftZones, rightZones], [[lineHeight], []]);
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
    assert.equal(await status(), "已复制当前差异段到左侧，Ctrl+S 保存目标文件后生效。");
    // Undo acts on the active side: the copy's target is the left one.
    await caretTo("left", 1);
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "delta", ""]);
    await waitCount(2);
    await s.screenshot("text-changes");

    // The arrows' hover texts: the margin under the pointer carries the arrow's text while it is over one.
    const titleAt = async (css) => {
      const [x, y] = await s.script(
        `const all = [...document.querySelectorAll(arguments[0])].sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
         const r = all[0].getBoundingClientRect();
         return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`, css);
      await s.driver.actions().move({ x, y, origin: "viewport" }).perform();
      return waitFor(() => s.script(
        `return document.elementFromPoint(arguments[0], arguments[1])?.closest("[title]")?.title || null`, x, y),
      5000, `a hover text over ${css}`);
    };
    assert.equal(await titleAt(`${EDITOR.left} .lk-text-copy-right`), "复制此差异到右侧");
    assert.equal(await titleAt(`${EDITOR.right} .lk-text-copy-left`), "复制此差异到左侧");
    // Off the arrows the margin has no hover text.
    await caretTo("left", 1);
    assert.equal(await s.script(`return document.querySelectorAll(".text-editors .margin[title]").length`), 0);

    // A press on the blank margin of the line above a placeholder copies nothing: the left side has
    // no arrow for the line the right side inserted there.
    const statusBefore = await status();
    const [mx, my] = await s.script(
      `const root = document.querySelector(arguments[0]);
       const rows = [...root.querySelectorAll(".view-lines .view-line")].sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
       const r = rows[2].getBoundingClientRect();
       const m = root.querySelector(".glyph-margin").getBoundingClientRect();
       return [Math.round(m.left + m.width / 2), Math.round(r.top + r.height / 2)];`, EDITOR.left);
    await s.driver.actions().move({ x: mx, y: my, origin: "viewport" }).click().perform();
    await new Promise((r) => setTimeout(r, 500));
    await waitLines(EDITOR.right, ["alpha", "BETA", "gamma", "inserted", "delta", ""]);
    assert.equal(await status(), statusBefore);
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
    await clickPlaceholder("left");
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
    await clickPlaceholder("left");
    await press("Escape");
    assert.equal(await s.script(`return !!document.querySelector(".text-gap-selection")`), false);
    await clickPlaceholder("left");
    await press("Return");
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "", "delta", ""]);
    assert.equal(await txt(".text-file-left .text-position"), "4:1");
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.left, ["alpha", "beta", "gamma", "delta", ""]);

    // The overlay's own arrow copies from the side that lacks the lines: the other side loses them.
    await waitCount(2);
    await clickPlaceholder("left");
    assert.equal(await s.script(`return document.querySelector(".text-gap-copy").getAttribute("aria-label")`), "缺失行复制到右侧");
    await s.click(".text-gap-copy");
    await waitLines(EDITOR.right, ["alpha", "BETA", "gamma", "delta", ""]);
    assert.equal(await status(), "已复制当前差异段到右侧，Ctrl+S 保存目标文件后生效。");
    await caretTo("right", 1);
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.right, ["alpha", "BETA", "gamma", "inserted", "delta", ""]);

    // Right after an edit the worker is still computing the difference, while the placeholder of the
    // older one is on screen: a press on it and on the overlay's arrow at once copies that change once
    // the new difference has arrived.
    await waitCount(2);
    await caretTo("right", 1);
    await s.typeText("X");
    const pendingAtPress = await s.script(`
      // The typed key has reached the editor once the difference is pending (the filters are disabled);
      // the library waits 200 ms after an edit before it asks the worker.
      const filter = document.querySelector('button[aria-label="显示所有"]');
      for (let i = 0; i < 400 && !filter.disabled; i++) await new Promise((resolve) => setTimeout(resolve, 5));
      const zone = [...document.querySelectorAll(arguments[0] + " .diagonal-fill")].find((e) => e.getBoundingClientRect().height > 0);
      const r = zone.getBoundingClientRect();
      const x = r.left + Math.min(20, r.width / 2), y = r.top + r.height / 2;
      document.elementFromPoint(x, y).dispatchEvent(new PointerEvent("pointerdown", { clientX: x, clientY: y, bubbles: true, cancelable: true }));
      await new Promise((resolve) => setTimeout(resolve, 0));
      const pending = filter.disabled;
      document.querySelector(".text-gap-copy").click();
      return pending;`, EDITOR.left);
    assert.equal(pendingAtPress, true, "the press came while the difference was pending");
    await waitLines(EDITOR.right, ["Xalpha", "BETA", "gamma", "delta", ""]);
    assert.equal(await status(), "已复制当前差异段到右侧，Ctrl+S 保存目标文件后生效。");
    await caretTo("right", 1);
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.right, ["Xalpha", "BETA", "gamma", "inserted", "delta", ""]);
    await caretTo("right", 1);
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.right, ["alpha", "BETA", "gamma", "inserted", "delta", ""]);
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
    // Every line of both sides differs: the same-lines filter has nothing to show on either side.
    await open("left", paths.pq);
    await open("right", paths.rs);
    await waitCount(1);
    await s.click('button[aria-label="显示相同行"]');
    await waitFor(async () => s.script(
      `return [...document.querySelectorAll(".text-filter-empty")].every((e) => getComputedStyle(e).display !== "none")`),
    5000, "both empty-filter notes");
    assert.equal(await txt(".text-filter-empty.left"), "没有相同行");
    assert.equal(await txt(".text-filter-empty.right"), "没有相同行");
    await s.screenshot("text-filter-none-same");
    await s.click('button[aria-label="显示所有"]');
    await open("left", paths.short);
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
    // Now the right side lacks lines: its placeholder opens an overlay that copies to the left.
    await waitCount(2);
    await clickPlaceholder("right");
    await s.find(".text-gap-copy");
    assert.equal(await s.script(`return document.querySelector(".text-gap-copy").getAttribute("aria-label")`), "缺失行复制到左侧");
    assert.equal(await txt(".text-file-right .text-position"), "缺失行（2 行后）");
    await press("Escape");
    await s.click('button[title="查找 Ctrl+F"]');
    await waitFor(async () => s.script(`return !!document.querySelector(".find-widget.visible")`), 5000, "the find widget");
    await s.screenshot("text-swap-find");
    await press("Escape");
  });

  test("read-only browsing refuses typing; the wrap check box wraps long lines in every editor", async () => {
    await caretTo("left", 1);
    assert.equal(await txt(".text-toolbar .muted"), "编辑模式 · 左侧 → 右侧");
    await s.click('button[aria-label="编辑模式"]');
    assert.match(await txt(".text-toolbar .muted"), /^只读浏览 · /);
    await caretTo("right", 2);
    assert.match(await txt(".text-toolbar .muted"), /· 右侧 → 左侧$/);
    await keys("R");
    await waitLines(EDITOR.right, ["Sa", "b", ""]);
    // Nor is a change copied into the other side, by the toolbar or by an arrow.
    assert.equal(await s.script(`return document.querySelector('button[aria-label="复制到左侧"]').disabled`), true);
    await clickOn(`${EDITOR.right} .lk-text-copy-left`, "topmost");
    await w.idle();
    assert.doesNotMatch(await status(), /^已复制/);
    await waitLines(EDITOR.left, ["a", "b", "c", "d", ""]);
    await s.click('button[aria-label="编辑模式"]');
    assert.match(await txt(".text-toolbar .muted"), /^编辑模式 · /);

    // The unsaved side is left as it is; the wide texts come in a new workbench.
    await s.click(".text-toolbar button:first-child");
    await s.click(".text-confirm .lk-dialog-footer button:nth-child(2)");
    await s.click(".tool-list button:nth-child(3)");
    await s.find(`${EDITOR.left} .view-lines`, 20000);
    await open("left", paths.wideLeft);
    await open("right", paths.wideRight);
    await waitCount(1);
    const rows = async (css) => (await w.lines(css)).length;
    assert.equal(await rows(EDITOR.left), 3);
    await s.click(".text-toolbar label.check input");
    await waitFor(async () => (await rows(EDITOR.left)) > 3 && (await rows(EDITOR.right)) > 3, 5000, "wrapped lines");
    await s.screenshot("text-wrap");
    await s.click('button[aria-label="显示相同行"]');
    // The plain editors of the shared lines wrap as well.
    await waitFor(async () => (await rows(".text-same-left")) > 2, 5000, "the wrapped shared line");
    await s.click('button[aria-label="显示所有"]');
    await s.click(".text-toolbar label.check input");
    await waitFor(async () => (await rows(EDITOR.left)) === 3, 5000, "unwrapped lines");
  });

  test("the placeholder above the first line opens by a click and by 首个差异; typed text becomes the new first lines", async () => {
    await open("left", paths.topLeft);
    await open("right", paths.topRight);
    await waitCount(1);
    await clickPlaceholder("left");
    await s.find(".text-gap-selection textarea");
    assert.equal(await txt(".text-file-left .text-position"), "缺失行（0 行后）");
    assert.equal(await txt(".text-detail-right pre"), "a");
    await s.screenshot("text-gap-above-first-line");
    await keys("x");
    await waitLines(EDITOR.left, ["x", "b", "c", ""]);
    assert.equal(await txt(".text-file-left .text-position"), "1:2");
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.left, ["b", "c", ""]);
    await waitCount(1);
    // ArrowUp leaves the overlay for line 1, and the caret label follows.
    await clickPlaceholder("left");
    await s.find(".text-gap-selection textarea");
    await press("Up");
    assert.equal(await s.script(`return !!document.querySelector(".text-gap-selection")`), false);
    assert.equal(await txt(".text-file-left .text-position"), "1:1");
    // 首个差异 with the left side active opens the same overlay; Enter adds a first line and typing goes on there.
    await s.click('button[title="首个差异"]');
    await s.find(".text-gap-selection textarea");
    assert.equal(await txt(".text-file-left .text-position"), "缺失行（0 行后）");
    await press("Return");
    await keys("a");
    await waitLines(EDITOR.left, ["a", "b", "c", ""]);
    await waitCount(0);
    await w.saveAll();
    await waitFor(async () => (await txt(".lk-statusbar > span:last-child")).startsWith("已保存"), 8000, "saved");
    assert.equal(readFileSync(paths.topLeft, "utf8"), "a\nb\nc\n");
  });

  test("keyboard: Escape leaves an editor for the path box, Ctrl+M makes Tab move the focus", async () => {
    const focused = () => s.script(`const e = document.activeElement;
      return e?.closest(".monaco-editor") ? "editor" : (e?.getAttribute("aria-label") ?? e?.tagName ?? "")`);
    await caretTo("left", 2);
    assert.equal(await focused(), "editor");
    // Escape that the editor takes (closing its find box) keeps the focus in it.
    await press("ctrl+f");
    await waitFor(async () => s.script(`return !!document.querySelector(".find-widget.visible")`), 5000, "the find widget");
    await press("Escape");
    await waitFor(async () => s.script(`return !document.querySelector(".find-widget.visible")`), 5000, "the find widget closed");
    assert.equal(await focused(), "editor");
    await press("Escape");
    assert.equal(await focused(), "左侧文本路径");
    // Shift+Tab from there reaches the toolbar.
    await press("shift+Tab");
    assert.equal(await focused(), "BUTTON");
    // Tab types in the editor until Ctrl+M switches it to moving the focus.
    await caretTo("left", 2);
    await press("ctrl+m");
    assert.match(await status(), /^Tab 键现在移到下一个控件/);
    await press("Tab");
    await waitLines(EDITOR.left, ["a", "b", "c", ""]);
    assert.notEqual(await s.script(`return document.activeElement?.closest(".original-in-monaco-diff-editor") ? "left" : ""`), "left");
    await caretTo("left", 2);
    await press("ctrl+m");
    assert.match(await status(), /^Tab 键现在在编辑器中输入/);
    await press("Tab");
    await waitFor(async () => (await w.lines(EDITOR.left))[1] !== "b", 5000, "a typed Tab");
    await s.click('button[title="撤销 Ctrl+Z"]');
    await waitLines(EDITOR.left, ["a", "b", "c", ""]);
  });

  test("a difference with thousands of changes is highlighted far from the first view too", async () => {
    // The build has the library apply a long list of highlights in two steps: those near the view at
    // once, the rest after the next frame. Both steps must land.
    await open("left", paths.manyLeft);
    await open("right", paths.manyRight);
    await waitCount(2500);
    const highlights = () => s.script(
      `const lines = (css) => [...document.querySelectorAll(css + " .view-line")].length;
       return [document.querySelectorAll(arguments[0] + " .char-insert").length, lines(arguments[0])];`, EDITOR.right);
    const [atTop, linesShown] = await highlights();
    assert.ok(atTop > 0 && linesShown > 0);
    await s.click('button[title="最后差异"]');
    await waitFor(async () => (await txt(".text-file-right .text-position")).startsWith("4999:"), 5000, "the last change");
    const [atEnd] = await waitFor(async () => {
      const h = await highlights();
      return h[0] > 0 ? h : null;
    }, 5000, "highlights at the last change").catch(highlights);
    assert.ok(atEnd > 0, "the last change is highlighted");
    assert.match(await s.script(`return document.querySelector(arguments[0] + " .line-insert") ? "line" : "none"`, EDITOR.right), /line/);
  });

  test("texts that share no line, and a CSV whose changes cover most of its rows, show their real difference at once", async () => {
    // A fresh workbench: the large text first meets an empty side, which is compared at once.
    await s.click(".text-toolbar button:first-child");
    await s.click(".tool-list button:nth-child(3)");
    await s.find(`${EDITOR.left} .view-lines`, 20000);
    await open("left", paths.distinctLeft);
    await open("right", paths.distinctRight);
    // Every line differs: one change over both texts, with no note of a time limit.
    await waitCount(1);
    assert.ok(!(await status()).startsWith("差异计算超过"), await status());
    await open("left", paths.heavyLeft);
    await open("right", paths.heavyRight);
    await waitFor(async () => (await w.count()) === `${heavy.changes} 个差异段`, 20000, `${heavy.changes} changes`).catch(async (e) => {
      throw new Error(`${e.message}; shows ${await w.count()}, the status says ${JSON.stringify(await status())}`);
    });
    assert.ok(!(await status()).startsWith("差异计算超过"), await status());
    // The changed amounts are highlighted within the changed rows.
    await s.click('button[title="首个差异"]');
    await waitFor(() => s.script(`return document.querySelectorAll(arguments[0] + " .char-insert").length > 0`, EDITOR.right), 5000, "highlights");
    await s.screenshot("text-heavy-csv");
  });

  test("two files of 100,000 lines opened back to back show their real difference", async () => {
    // The count the editor library's algorithm gives these texts, without a time limit.
    const { DefaultLinesDiffComputer } = await import(
      "../../frontend/node_modules/monaco-editor/esm/vs/editor/common/diff/defaultLinesDiffComputer/defaultLinesDiffComputer.js");
    const expected = new DefaultLinesDiffComputer().computeDiff([...big.left, ""], [...big.right, ""],
      { ignoreTrimWhitespace: false, maxComputationTimeMs: 0, computeMoves: false }).changes.length;
    await s.click(".text-toolbar button:first-child");
    await s.click(".tool-list button:nth-child(3)");
    await s.find(`${EDITOR.left} .view-lines`, 20000);
    await open("left", paths.bigLeft);
    // Every count shown from the moment the right text is asked for.
    await s.script(`window.__counts = [];
      new MutationObserver(() => window.__counts.push(document.querySelector(".lk-statusbar > span:first-child").textContent))
        .observe(document.querySelector(".lk-statusbar"), { subtree: true, characterData: true, childList: true });`);
    await open("right", paths.bigRight);
    await waitFor(async () => (await w.count()) === `${expected} 个差异段`, 60000, `${expected} changes`).catch(async (e) => {
      throw new Error(`${e.message}; shows ${await w.count()}, the status says ${JSON.stringify(await status())}`);
    });
    await s.screenshot("text-big-back-to-back");
    const shown = await s.script(`return window.__counts`);
    // Before the right text is in, the left one is compared with the empty side: one change.
    const after = shown.slice(shown.findIndex((c) => c !== "1 个差异段"));
    assert.deepEqual([...new Set(after)], [`${expected} 个差异段`], `counts shown: ${JSON.stringify(shown)}`);
  });
});
