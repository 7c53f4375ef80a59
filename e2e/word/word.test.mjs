// The Word workbench in the real program: the example contracts compared in both views, changes
// stepped through and marked, both reports written and read back, and the screen's messages for
// wrong files, pictures, gaps, changed files and documents too large to align.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, truncateSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, describe, test } from "node:test";
import { Key, Origin } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";
import { TINY_PNG, noisePng, writeDocx } from "./fixtures.mjs";

const LIMIT_MESSAGE = "文档比较规模过大，请拆分后比较（当前最多 400 万段落配对）";

describe("Word workbench", () => {
  let env;
  let s;
  let dir;
  const file = (name) => path.join(dir, name);

  const painted = () =>
    s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`);
  const shot = async (name) => {
    await painted();
    await s.screenshot(name);
  };
  const alertText = () => s.script(`return document.querySelector(".word-workbench > .lk-alert-error")?.textContent ?? ""`);
  const status = () => s.script(`return document.querySelector(".word-status").textContent`);
  const notBusy = () => waitFor(() => s.script(`return !document.querySelector(".word-cancel")`), 20000, "the read to end");
  const setSelect = (label, value) =>
    s.script(
      `const el = document.querySelector('select[aria-label="' + arguments[0] + '"]');
       el.value = arguments[1]; el.dispatchEvent(new Event("change"));`,
      label,
      String(value),
    );
  const clickButton = (label) => s.click(`button[aria-label="${label}"], button[title="${label}"]`);
  const clickText = (text) =>
    s.script(
      `[...document.querySelectorAll(".word-toolbar button")].find((b) => b.textContent.trim() === arguments[0]).click()`,
      text,
    );
  // Exports a report to a new file through the save dialog; answers the file's text.
  const exportReport = async (kind, target) => {
    await clickText(`导出 ${kind}`);
    await s.answerFileDialog("保存文件", target);
    await waitFor(() => existsSync(target), 10000, `the ${kind} report`);
    await notBusy();
    return readFileSync(target, "utf8");
  };
  const openTyped = async (side, filePath) => {
    const input = await s.find(`input[aria-label="${side === 0 ? "左侧" : "右侧"}Word路径"]`);
    await input.clear();
    await input.sendKeys(filePath, Key.ENTER);
    await painted();
    await notBusy();
  };
  // What the two layout previews show, read from inside their frames.
  const previews = () =>
    s.script(`return [...document.querySelectorAll(".word-preview")].map((pane) => {
      const frame = pane.querySelector("iframe");
      const doc = frame.contentDocument;
      const root = doc && doc.getElementById("document");
      return {
        alerts: [...pane.querySelectorAll(".lk-alert")].map((a) => a.textContent),
        sandbox: frame.getAttribute("sandbox"),
        policy: doc?.querySelector('meta[http-equiv="Content-Security-Policy"]')?.content ?? null,
        articles: root ? root.querySelectorAll("article").length : 0,
        links: root ? root.querySelectorAll("a[href], [href]").length : -1,
        scripts: doc ? doc.querySelectorAll("script").length : -1,
        statuses: root ? [...root.querySelectorAll("[data-lk-status]")].map((e) => e.getAttribute("data-lk-status")) : [],
        marks: root ? root.querySelectorAll("mark[data-lk-detail]").length : 0,
        current: root ? root.querySelectorAll("[data-lk-current]").length : 0,
        gaps: root ? [...root.querySelectorAll(".lk-alignment-gap")].map((g) => g.textContent) : [],
        images: root ? [...root.querySelectorAll("img")].map((i) => i.src.slice(0, 11)) : [],
        tops: root ? Object.fromEntries([...root.querySelectorAll("[data-lk-pair]:not(.lk-alignment-gap)")].map((e) =>
          [e.getAttribute("data-lk-pair"), Math.round(e.getBoundingClientRect().top + doc.scrollingElement.scrollTop)])) : {},
      };
    })`);
  const rendered = () =>
    waitFor(async () => {
      const p = await previews();
      return p.length === 2 && p.every((x) => x.articles > 0 && !x.alerts.some((a) => a.startsWith("正在排版预览…"))) ? p : null;
    }, 20000, "both previews to render");

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-word-"));
    writeFileSync(file("notes.txt"), "plain text");
    writeFileSync(file("broken.docx"), "not a zip package at all");
    writeFileSync(file("big.docx"), "");
    truncateSync(file("big.docx"), 20 * 1024 * 1024 + 1);
    writeDocx(file("many.docx"), Array.from({ length: 10001 }, (_, i) => `段${i}`));
    writeDocx(file("base.docx"), ["甲", "乙", "丙"]);
    // A paragraph left open: the body part's XML is damaged.
    writeDocx(file("damaged.docx"), ["甲", { xml: "<w:p><w:r><w:t>乙</w:t></w:r>" }]);
    writeDocx(file("added.docx"), ["甲", "乙", "新增的一段", "丙"]);
    writeDocx(file("pictures.docx"), ["图片"], {
      "a.png": TINY_PNG,
      "b.emf": Buffer.from("not drawn"),
      "c.png": Buffer.from("these bytes are not a picture"),
      "d.png": Buffer.alloc(10 * 1024 * 1024 + 1, 7),
      // A picture of exactly the limit: a real PNG followed by padding up to 10 MiB.
      "e.png": Buffer.concat([TINY_PNG, Buffer.alloc(10 * 1024 * 1024 - TINY_PNG.length)]),
      // Stored under a name in an old single-byte encoding: the reader and the page's zip
      // library read the name differently, so the page finds no such entry.
      "f~.png": TINY_PNG,
    }, { "word/media/f~.png": Buffer.from("word/media/f\x81.png", "latin1") });
    writeDocx(file("long-left.docx"), Array.from({ length: 2001 }, (_, i) => `左 ${i}`));
    writeDocx(file("long-right.docx"), Array.from({ length: 2000 }, (_, i) => `右 ${i}`));
    env = await launch();
    s = env.session;
    await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.textContent.includes("Word 对比")).click()`);
    await s.find(".word-workbench");
  });
  after(async () => {
    if (s) await s.screenshot("word-last").catch(() => {});
    if (env) await env.done();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("before anything is open, the screen says what to do; a wrong file is refused", async () => {
    const empty = await s.script(`return {
      meta: [...document.querySelectorAll(".word-file-status")].map((e) => e.textContent.trim()),
      slots: [...document.querySelectorAll(".word-preview-slot")].map((e) => e.textContent.trim()),
      exports: [...document.querySelectorAll(".word-toolbar button")].filter((b) => b.textContent.startsWith("导出")).map((b) => b.disabled),
      coverage: !!document.querySelector(".word-coverage"),
    }`);
    assert.deepEqual(empty, {
      meta: ["尚未加载 Word 文档", "尚未加载 Word 文档"],
      slots: ["请打开左侧文档", "请打开右侧文档"],
      exports: [true, true],
      coverage: false,
    });
    assert.match(await status(), /^0 个匹配块 · 0 个变化块 · 显示 0 块 · 等待载入 · /);
    assert.equal(await s.text(".word-hint"), "原版式段落/表格高亮 · 支持差异定位；未映射内容请切回结构化查看");
    await setSelect("浏览方式", "structured");
    await painted();
    assert.equal(await s.text(".word-scroll .lk-empty"), "打开左右两份 DOCX 开始比较");
    await setSelect("浏览方式", "original");
    await shot("word-empty");
    // Files the reader refuses: the message is shown and the side stays empty.
    for (const [name, message] of [
      ["broken.docx", "不是有效 DOCX，可能已加密或损坏"],
      ["big.docx", "文件超过 20 MB"],
      ["many.docx", "内容超过 10000 块"],
      ["notes.txt", "首版仅支持普通 .docx，请将旧 DOC 另存为 DOCX"],
    ]) {
      await openTyped(0, file(name));
      assert.equal(await alertText(), message, name);
      assert.equal(await s.script(`return document.querySelectorAll(".word-file-status")[0].textContent.trim()`), "尚未加载 Word 文档");
    }
    // Damaged XML names the part of the package it is in.
    await openTyped(0, file("damaged.docx"));
    assert.match(await alertText(), /^部件 word\/document\.xml 无法读取：标签不匹配（第 1 行，第 \d+ 列）$/);
    await shot("word-damaged-part");
    await openTyped(0, file("notes.txt"));
    // A cancelled file dialog is no error and changes nothing.
    await clickButton("右侧选择文件");
    await s.cancelDialog("打开文件");
    await painted();
    assert.equal(await alertText(), "首版仅支持普通 .docx，请将旧 DOC 另存为 DOCX");
    assert.equal(await s.script(`return document.querySelectorAll(".word-file-status")[1].textContent.trim()`), "尚未加载 Word 文档");
  });

  test("the example contracts in the layout view: sandboxed previews, marked changes, a selected change", async () => {
    await clickText("载入示例");
    await notBusy();
    await waitFor(async () => (await s.script(`return document.querySelectorAll(".word-file-status")[1].textContent`)).includes("已加载"), 10000, "the right document");
    assert.equal(await alertText(), "");
    await rendered();
    // The pairs are marked in steps after the render.
    const p = await waitFor(async () => {
      const now = await previews();
      return now.every((pane) => pane.statuses.length > 0 && pane.marks > 0) ? now : null;
    }, 10000, "the marks in both previews");
    for (const pane of p) {
      assert.equal(pane.sandbox, "allow-same-origin");
      assert.equal(pane.policy, "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src 'none'");
      assert.equal(pane.links, 0, "no link keeps its href");
      assert.equal(pane.scripts, 0, "no script in the frame");
      assert.ok(pane.statuses.length > 0, "changes are marked");
      assert.ok(pane.images.every((src) => src === "data:image/"), `pictures as data URLs: ${pane.images}`);
    }
    assert.ok(p[0].statuses.includes("修改") && p[1].statuses.includes("修改"));
    assert.ok(p[0].marks > 0 && p[1].marks > 0, "changed characters are underlined");
    assert.ok(p[1].statuses.includes("新增"), "the added table row or paragraph is marked on the right");
    assert.match(await status(), /个变化块 .* 部分覆盖，非完整文档一致性结论/);
    // With 同步滚动 on, spacers bring every pair shown on both sides to the same height.
    const misaligned = (panes) => Object.keys(panes[0].tops).filter((pair) =>
      pair in panes[1].tops && Math.abs(panes[0].tops[pair] - panes[1].tops[pair]) > 1);
    const aligned = await waitFor(async () => {
      const now = await previews();
      return now.some((x) => x.gaps.includes("对齐占位")) && misaligned(now).length === 0 ? now : null;
    }, 5000, "the previews aligned").catch(previews);
    assert.ok(aligned.some((x) => x.gaps.includes("对齐占位")), "a spacer levels the pairs after the longer table");
    assert.deepEqual(misaligned(aligned), []);
    assert.ok(Object.keys(aligned[0].tops).filter((pair) => pair in aligned[1].tops).length > 10);
    await shot("word-preview");

    await clickButton("下一个差异");
    const selected = await waitFor(async () => {
      const now = await previews();
      return now.some((x) => x.current > 0) ? now : null;
    }, 5000, "the current pair outlined");
    const statusLines = selected.map((x) => x.alerts.find((a) => a.startsWith("内容 ") || a.startsWith("此侧缺失")));
    assert.ok(statusLines.every(Boolean), `a status line on both sides: ${JSON.stringify(selected.map((x) => x.alerts))}`);
    assert.match(statusLines[0], /^内容 \d+ · (修改|删除|新增) · word\/document\.xml#\d+$|^此侧缺失/);
    await shot("word-preview-selected");

    // A click on a marked block in the right preview selects its pair.
    const target = await s.script(`const frame = document.querySelectorAll(".word-preview iframe")[1];
      const el = [...frame.contentDocument.querySelectorAll("[data-lk-status]")].pop();
      el.scrollIntoView({ block: "center" });
      const f = frame.getBoundingClientRect(); const r = el.getBoundingClientRect();
      return { x: Math.round(f.left + r.left + 30), y: Math.round(f.top + r.top + r.height / 2),
        status: el.getAttribute("data-lk-status"), pair: el.getAttribute("data-lk-pair") }`);
    await painted();
    await s.driver.actions({ async: true }).move({ x: target.x, y: target.y, origin: Origin.VIEWPORT }).click().perform();
    await waitFor(async () => (await s.text(".word-details h3")) === `差异详情 · ${target.status}`, 5000, "the clicked pair selected");
    const current = await previews();
    assert.equal(current[1].current, 1);
    await shot("word-preview-clicked");
  });

  test("the structured view: filters, search, change and chapter navigation, both scroll modes", async () => {
    await setSelect("浏览方式", "structured");
    await painted();
    const view = await s.script(`return {
      rows: document.querySelectorAll(".word-pair").length,
      changed: document.querySelectorAll(".word-pair.changed").length,
      marks: document.querySelectorAll(".word-pair mark").length,
      missing: document.querySelectorAll(".word-missing").length,
      cells: document.querySelectorAll(".word-block td.changed").length,
      images: [...document.querySelectorAll(".word-image img")].map((i) => i.src.slice(0, 22)),
      hint: document.querySelector(".word-hint").textContent,
      coverage: document.querySelector(".word-coverage summary").textContent,
    }`);
    const counts = /^(\d+) 个匹配块 · (\d+) 个变化块 · 显示 (\d+) 块/.exec(await status());
    assert.equal(view.rows, Number(counts[1]));
    assert.equal(view.changed, Number(counts[2]));
    assert.ok(view.marks > 0 && view.cells > 0, "changed text and cells are marked");
    assert.equal(view.hint, "结构化只读对比 · 源文件不会修改");
    assert.match(view.coverage, /^部分覆盖 · 点击查看未比较内容（\d+ 项）$/);
    assert.deepEqual(view.images, ["data:image/png;base64,", "data:image/png;base64,"]);
    await shot("word-structured");

    await clickButton("显示差异项");
    assert.equal(await s.script(`return document.querySelectorAll(".word-pair:not(.changed)").length`), 0);
    await s.type('input[aria-label="查找内容"]', "精密轴承");
    await painted();
    const found = await s.script(`return document.querySelectorAll(".word-pair").length`);
    assert.ok(found >= 1 && found < view.changed);
    await clickButton("最后差异");
    await painted();
    await painted();
    const last = await s.script(`return {
      filter: document.querySelector(".filter-symbol.selected").title,
      search: document.querySelector('input[aria-label="查找内容"]').value,
      selected: [...document.querySelectorAll(".word-pair")].findIndex((r) => r.classList.contains("selected")),
      changedIndexes: [...document.querySelectorAll(".word-pair")].map((r, i) => r.classList.contains("changed") ? i : -1).filter((i) => i >= 0),
    }`);
    assert.equal(last.filter, "显示所有");
    assert.equal(last.search, "");
    assert.equal(last.selected, last.changedIndexes.at(-1));
    await clickButton("下一个差异");
    await painted();
    await painted();
    assert.equal(await s.script(`return document.querySelector(".word-pair.selected").id`), `word-pair-${last.changedIndexes[0]}`, "next wraps to the first");
    assert.match(await s.text(".word-details h3"), /^差异详情 · (修改|删除|新增)$/);

    const chapters = await s.script(`return [...document.querySelectorAll('select[aria-label="章节导航"] option')].map((o) => [o.value, o.textContent])`);
    assert.equal(chapters[0][1], "章节导航");
    assert.ok(chapters.length > 2, `headings listed: ${JSON.stringify(chapters)}`);
    await setSelect("章节导航", chapters[2][0]);
    await painted();
    assert.equal(await s.script(`return document.querySelector(".word-pair.selected").id`), `word-pair-${chapters[2][0]}`);
    await setSelect("章节导航", -1);
    await painted();
    assert.equal(await s.text(".word-details h3"), "请选择内容");

    // The splitter moves the column border and the file panels with it.
    const split = await s.script(`const r = document.querySelector(".word-split").getBoundingClientRect();
      const c = document.querySelector(".word-content").getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + 100), left: c.left, width: c.width }`);
    const to = Math.round(split.left + split.width * 0.3);
    await s.driver.actions({ async: true }).move({ x: split.x, y: split.y, origin: Origin.VIEWPORT }).press()
      .move({ x: to, y: split.y, origin: Origin.VIEWPORT }).release().perform();
    await painted();
    const widths = await s.script(`return {
      strip: document.querySelector(".word-files").style.getPropertyValue("--lk-file-left"),
      column: Math.round(document.querySelector(".word-pair > :first-child").getBoundingClientRect().width),
      content: Math.round(document.querySelector(".word-content").getBoundingClientRect().width) }`);
    assert.ok(Math.abs(parseFloat(widths.strip) - 30) < 1, `the file strip follows: ${widths.strip}`);
    assert.ok(Math.abs(widths.column / widths.content - 0.3) < 0.02, `the left column follows: ${JSON.stringify(widths)}`);

    await s.click(".word-toolbar label:nth-of-type(1) input");
    await painted();
    const independent = await s.script(`return {
      columns: document.querySelectorAll(".word-independent .word-column").length,
      items: [...document.querySelectorAll(".word-column")].map((c) => c.querySelectorAll(".word-item").length),
    }`);
    assert.equal(independent.columns, 2);
    assert.deepEqual(independent.items, [view.rows, view.rows]);
    await s.click("#word-independent-1-3");
    await painted();
    assert.equal(await s.script(`return document.querySelectorAll(".word-item.selected").length`), 2);
    await shot("word-independent");
    await s.click(".word-toolbar label:nth-of-type(1) input");
    await painted();
    assert.equal(await s.script(`return !!document.querySelector(".word-scroll #word-pair-3.selected")`), true);
  });

  test("swap exchanges the sides and reload reads both again", async () => {
    const sides = () => s.script(`return {
      paths: [...document.querySelectorAll(".lk-filepath")].map((i) => i.value),
      active: [...document.querySelectorAll(".lk-file-panel")].findIndex((p) => p.classList.contains("active")),
      statuses: [...document.querySelectorAll(".word-pair.changed")].map((r) => r.querySelectorAll(".word-missing").length),
      status: document.querySelector(".word-status").textContent }`);
    const before = await sides();
    await clickButton("交换两侧");
    await painted();
    const swapped = await waitFor(async () => {
      const now = await sides();
      return now.paths[0] === before.paths[1] ? now : null;
    }, 5000, "the swap");
    assert.deepEqual(swapped.paths, [before.paths[1], before.paths[0]]);
    assert.equal(swapped.active, 1 - before.active);
    assert.equal(/(\d+) 个变化块/.exec(swapped.status)[1], /(\d+) 个变化块/.exec(before.status)[1]);
    await clickButton("交换两侧");
    await clickButton("重新加载文件");
    await notBusy();
    await painted();
    const reloaded = await sides();
    assert.deepEqual(reloaded.paths, before.paths);
    assert.equal(reloaded.status, before.status);
    assert.equal(await alertText(), "");
  });

  test("a refused open keeps the loaded document named, and reload and the report act on it; quoted and file:// paths open", async () => {
    const side = () => s.script(`const panel = document.querySelectorAll(".lk-file-panel")[0];
      return {
        box: panel.querySelector(".lk-filepath").value,
        marked: panel.querySelector(".lk-path-box").classList.contains("lk-path-unopened"),
        note: panel.querySelector(".lk-path-note")?.textContent ?? null,
        caption: panel.querySelector(".lk-file-caption")?.textContent ?? null,
        kept: !!panel.querySelector(".lk-file-caption-kept"),
        title: panel.querySelector(".lk-file-caption")?.title ?? null,
        meta: panel.querySelector(".word-file-status").textContent.trim() }`);
    const before = await side();
    const loaded = before.box;
    assert.equal(before.marked, false);
    assert.equal(before.caption, path.basename(loaded));
    assert.equal(before.title, `已加载：${loaded}`);
    const statusBefore = await status();

    const missing = file("不存在的文档.docx");
    await openTyped(0, missing);
    assert.equal(await alertText(), `找不到文件：${missing}`);
    const refused = await side();
    assert.deepEqual(refused, { ...before, box: missing, marked: true, note: "未打开", kept: true });
    await shot("word-refused-open");

    // Reload reads the loaded document, not the box; the box then shows it again.
    await clickButton("重新加载文件");
    await notBusy();
    await painted();
    assert.equal(await alertText(), "");
    assert.deepEqual(await side(), before);
    assert.equal(await status(), statusBefore);

    // The report names the loaded document even while the box holds a refused path.
    await openTyped(0, missing);
    const report = await exportReport("HTML", file("refused-open.html"));
    assert.ok(report.includes(`<td style="white-space:pre-wrap">左文件</td><td style="white-space:pre-wrap">${loaded}</td>`));

    // A quoted path, blank-padded, and a file:// address open; the box then shows the path read.
    await openTyped(0, `  "${loaded}"  `);
    assert.equal(await alertText(), "");
    assert.deepEqual(await side(), before);
    await openTyped(0, pathToFileURL(loaded).href);
    assert.equal(await alertText(), "");
    assert.deepEqual(await side(), before);
    assert.equal(await status(), statusBefore);
  });

  test("both reports are written and read back; an existing file is never replaced", async () => {
    const changed = Number(/(\d+) 个变化块/.exec(await status())[1]);
    const html = file("报告.html");
    const text = await exportReport("HTML", html);
    assert.ok(text.startsWith('<!doctype html><meta charset="utf-8"><title>Word差异报告</title><h1>Word 差异报告（部分覆盖）</h1><table border="1"><tr><td style="white-space:pre-wrap">左文件</td><td style="white-space:pre-wrap">'));
    assert.ok(text.includes('<td style="white-space:pre-wrap">规则</td><td style="white-space:pre-wrap">精确正文</td>'));
    assert.ok(text.includes("采购合同_原版.docx") && text.includes("采购合同_修订版.docx"));
    assert.equal(text.split("<tr>").length - 1, 6 + 1 + changed);
    assert.ok(!text.includes("\n<") && text.endsWith("</td></tr></table>"));

    // Saving over an existing report: the dialog refuses the name itself (no question whether to
    // replace it) and offers to pick again; cancelled then, the export ends and the file stays as it was.
    const before = readFileSync(html);
    const alertBefore = await alertText();
    await clickText("导出 HTML");
    await s.answerFileDialog("保存文件", html);
    const refusal = await s.windowId("文件已存在");
    await s.xdotool("windowfocus", "--sync", refusal);
    await s.xdotool("key", "Return");
    await s.cancelDialog("保存文件");
    await painted();
    assert.equal(await alertText(), alertBefore);
    assert.deepEqual(readFileSync(html), before);

    const xlsx = file("报告.xlsx");
    await exportReport("XLSX", xlsx);
    const list = await s.invoke("read_table", { path: xlsx, sheet: "差异清单", header: 1 });
    assert.deepEqual(list.ok.headers, ["类型", "左来源", "右来源", "原内容", "新内容"]);
    assert.deepEqual(list.ok.sheets, ["差异清单", "比较范围"]);
    assert.equal(list.ok.rows.length, changed);
    assert.ok(list.ok.rows.every((r) => ["修改", "删除", "新增"].includes(r[0].value) && r[0].kind === "text"));
    const scope = await s.invoke("read_table", { path: xlsx, sheet: "比较范围", header: 1 });
    assert.deepEqual(scope.ok.rows.map((r) => r[0].value), ["左文件", "左指纹", "右文件", "右指纹", "规则", "覆盖"]);

    // A cancelled save dialog ends the export quietly.
    await clickText("导出 XLSX");
    await s.cancelDialog("保存文件");
    await painted();
    assert.equal(await s.script(`return document.querySelector(".word-cancel") === null`), true);
  });

  test("pictures in the structured view: shown, or the reason they are not", async () => {
    await openTyped(0, file("pictures.docx"));
    await openTyped(1, file("base.docx"));
    const expected = [
      "img:data:image/png;base64,",
      "此图片格式无法在浏览器显示，请在 Word 中查看（如 EMF/WMF）。",
      "图片无法解码",
      "图片超过10MB，略过显示",
      "img:data:image/png;base64,",
      "未找到图片资源",
    ];
    const pictures = () => s.script(`return [...document.querySelectorAll(".word-pair .word-image")].map((e) =>
      e.querySelector("img") ? "img:" + e.querySelector("img").src.slice(0, 22) : e.textContent.trim())`);
    const images = await waitFor(async () => {
      const now = await pictures();
      return JSON.stringify(now) === JSON.stringify(expected) ? now : null;
    }, 20000, "the pictures").catch(pictures);
    assert.deepEqual(images, expected);
    // The picture of exactly 10 MiB is drawn, not just given a source.
    assert.equal(await s.script(`return document.querySelectorAll(".word-pair .word-image img")[1].naturalWidth`), 1);
    const captions = await s.script(`return [...document.querySelectorAll(".word-pair .word-block small")].map((e) => e.textContent)
      .filter((t) => t.startsWith("word/media/"))`);
    assert.deepEqual(captions, ["a.png", "b.emf", "c.png", "d.png", "e.png", "fü.png"].map((n) => `word/media/${n} · 资源`));
    assert.ok((await s.script(`return [...document.querySelectorAll(".word-missing")].map((e) => e.textContent)`)).every((t) => t === "— 缺失 —"));
    assert.equal(await s.script(`return document.querySelectorAll(".word-missing").length`), 10);
    await shot("word-pictures");
  });

  test("a file changed after reading: its pictures are refused in place, its preview too once it grows past 20 MB", async () => {
    // A long list draws only the rows near its view, so the pictures at its end are asked for
    // only when scrolled to, after the file has changed.
    const long = file("long-pictures.docx");
    writeDocx(long, Array.from({ length: 250 }, (_, i) => `段落 ${i}`), { "p1.png": TINY_PNG, "p2.png": TINY_PNG });
    await setSelect("浏览方式", "structured");
    await openTyped(0, long);
    await openTyped(1, file("base.docx"));
    assert.equal(await s.script(`return document.querySelectorAll(".word-image").length`), 0);
    writeDocx(long, ["已改动"]);
    // Scrolled to the end until the last rows are drawn (row heights are estimated until drawn, so
    // the end moves as rows are measured).
    const refused = await waitFor(async () => {
      const now = await s.script(`document.querySelector(".word-scroll").scrollTop = 1e9;
        return [...document.querySelectorAll(".word-pair .word-image")].map((e) => e.textContent.trim())`);
      return now.length === 2 && !now.includes("正在读取图片…") ? now : null;
    }, 15000, "the pictures at the end");
    assert.deepEqual(refused, ["源文件已变化，请重新打开后预览", "源文件已变化，请重新打开后预览"]);
    await shot("word-pictures-changed");

    truncateSync(long, 20 * 1024 * 1024 + 1);
    await setSelect("浏览方式", "original");
    const p = await waitFor(async () => {
      const now = await previews();
      return now.length === 2 && now[0].alerts.includes("文件超过20MB") && now[1].articles > 0 ? now : null;
    }, 20000, "the size refusal in the left preview");
    assert.equal(p[0].articles, 0);
    assert.ok(!p[1].alerts.some((a) => a.includes("文件超过")), "the right preview is unaffected");
    await shot("word-preview-too-large");
    await setSelect("浏览方式", "structured");
  });

  test("忽略首尾空白: blanks at either end of a block are no change, and the report says so", async () => {
    writeDocx(file("trim-left.docx"), ["甲 ", "\t乙", "丙"]);
    writeDocx(file("trim-right.docx"), ["甲", "乙", "丙"]);
    await openTyped(0, file("trim-left.docx"));
    await openTyped(1, file("trim-right.docx"));
    const trimBox = ".word-toolbar label:nth-of-type(2) input";
    const view = () => s.script(`return {
      counts: /^(\\d+) 个匹配块 · (\\d+) 个变化块/.exec(document.querySelector(".word-status").textContent).slice(1).map(Number),
      changed: document.querySelectorAll(".word-pair.changed").length,
      next: document.querySelector('button[aria-label="下一个差异"]').disabled,
      exports: [...document.querySelectorAll(".word-toolbar button")].filter((b) => b.textContent.startsWith("导出")).map((b) => b.disabled),
    }`);
    assert.deepEqual(await view(), { counts: [3, 2], changed: 2, next: false, exports: [false, false] });
    await s.click(trimBox);
    await painted();
    assert.deepEqual(await view(), { counts: [3, 0], changed: 0, next: true, exports: [false, false] });

    const text = await exportReport("HTML", file("trimmed.html"));
    assert.ok(text.includes('<td style="white-space:pre-wrap">规则</td><td style="white-space:pre-wrap">忽略首尾空白</td>'));
    assert.ok(text.endsWith('<table border="1"><tr><td style="white-space:pre-wrap">类型</td><td style="white-space:pre-wrap">左来源</td>' +
      '<td style="white-space:pre-wrap">右来源</td><td style="white-space:pre-wrap">原内容</td><td style="white-space:pre-wrap">新内容</td></tr></table>'),
      "the difference table holds only its header");

    await s.click(trimBox);
    await painted();
    assert.deepEqual(await view(), { counts: [3, 2], changed: 2, next: false, exports: [false, false] });
  });

  test("gaps stand in for content missing on one side; a changed file is refused in the preview", async () => {
    await openTyped(0, file("base.docx"));
    await openTyped(1, file("added.docx"));
    await setSelect("浏览方式", "original");
    let p = await rendered();
    p = await waitFor(async () => {
      const now = await previews();
      return now[0].gaps.length > 0 ? now : null;
    }, 5000, "the gap on the left");
    assert.deepEqual(p[0].gaps, ["此侧缺失 · 对齐占位"]);
    await clickButton("下一个差异");
    await waitFor(async () => (await previews())[0].alerts.includes("此侧缺失 · 对应另一侧内容（斜线占位）"), 5000, "the gap selected");
    assert.equal((await previews())[0].current, 1);
    await shot("word-gap");
    await s.click(".word-toolbar label:nth-of-type(1) input");
    await waitFor(async () => (await previews())[0].gaps.length === 0, 5000, "gaps removed without sync");
    await clickButton("首个差异");
    await waitFor(async () => (await previews())[0].alerts.includes("此侧缺失 · 对应右侧新增内容；定位相邻内容"), 5000, "the neighbour located");
    await s.click(".word-toolbar label:nth-of-type(1) input");
    await waitFor(async () => (await previews())[0].gaps.length === 1, 5000, "gaps back with sync");

    // Swapped, the paragraph is deleted on the left: without sync the right side points near it.
    await s.click(".word-toolbar label:nth-of-type(1) input");
    await clickButton("交换两侧");
    await waitFor(async () => (await s.script(`return document.querySelectorAll(".lk-filepath")[0].value`)) === file("added.docx"),
      5000, "the swap");
    await rendered();
    await clickButton("首个差异");
    await waitFor(async () => (await previews())[1].alerts.includes("此侧缺失 · 对应左侧删除内容；定位相邻内容"), 5000,
      "the neighbour located on the right");
    await s.click(".word-toolbar label:nth-of-type(1) input");

    // The right file changes after it was read: its preview refuses it.
    // (Package bytes are fetched once per read document, so the file is read afresh first.)
    await setSelect("浏览方式", "structured");
    writeDocx(file("changing.docx"), ["甲", "乙", "新增的一段", "丙"]);
    await openTyped(1, file("changing.docx"));
    writeDocx(file("changing.docx"), ["changed"]);
    await setSelect("浏览方式", "original");
    await waitFor(async () => {
      const now = await previews();
      return now.length === 2 && now[1].alerts.includes("源文件已变化，请重新打开后预览");
    }, 10000, "the refusal in the right preview");
    await shot("word-changed-file");
    await setSelect("浏览方式", "structured");
  });

  test("a read in progress can be cancelled; the side keeps what it had", async () => {
    // A document large enough that its read is still parsing when the cancel arrives; tried a few
    // times, since a fast machine may finish the read first.
    writeDocx(file("slow.docx"), Array.from({ length: 9000 }, (_, i) => `第${i}段 ` + "内容文字".repeat(150)));
    const before = await s.script(`return document.querySelectorAll(".word-file-status")[0].textContent.trim()`);
    // A try whose read ended before the cancel replaced the side: the document it had is opened again.
    const beforePath = await s.script(`return document.querySelector('input[aria-label="左侧Word路径"]').value`);
    let message = "";
    for (const delay of [150, 60, 400]) {
      if (message === "已取消读取") break;
      await s.script(
        `const input = document.querySelector('input[aria-label="左侧Word路径"]');
         input.value = arguments[0]; input.dispatchEvent(new Event("input"));
         input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
         setTimeout(() => {
           window.__reading = document.querySelector(".word-navigation .working")?.textContent ?? null;
           document.querySelector(".word-cancel")?.click();
         }, arguments[1]);`,
        file("slow.docx"),
        delay,
      );
      await waitFor(() => s.script("return window.__reading !== undefined"), 5000, "the cancel");
      await notBusy();
      assert.equal(await s.script("return window.__reading"), "正在读取文档…");
      await s.script("delete window.__reading");
      message = await alertText();
      if (message !== "已取消读取") await openTyped(0, beforePath);
    }
    assert.equal(message, "已取消读取");
    assert.equal(await s.script(`return document.querySelectorAll(".word-file-status")[0].textContent.trim()`), before);
    assert.equal(await s.script(`return document.querySelector('input[aria-label="左侧Word路径"]').value`), file("slow.docx"));
  });

  test("dropped files: the first opens on the left, the second on the right, a third is ignored", async () => {
    // The first is refused; its message stays in view while the second opens.
    const leftPath = await s.script(`return document.querySelectorAll(".lk-filepath")[0].value`);
    const rect = await s.script(`const r = document.querySelector(".word-content").getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }`);
    await s.dragFiles([file("notes.txt"), file("added.docx"), file("pictures.docx")], rect.x, rect.y);
    await waitFor(async () => (await s.script(`return document.querySelectorAll(".lk-filepath")[1].value`)) === file("added.docx"),
      15000, "the second dropped file on the right");
    await notBusy();
    assert.equal(await alertText(), "首版仅支持普通 .docx，请将旧 DOC 另存为 DOCX");
    assert.equal(await s.script(`return document.querySelectorAll(".lk-filepath")[0].value`), leftPath);
    await shot("word-dropped");
  });

  test("a change the layout cannot place is counted, and selecting it says so", async () => {
    // A page break splits one paragraph into two rendered ones, so that block has no element.
    const split = (tail) => ({
      xml: `<w:p><w:r><w:t>分页前</w:t></w:r><w:r><w:br w:type="page"/></w:r><w:r><w:t>${tail}</w:t></w:r></w:p>`,
    });
    writeDocx(file("split-left.docx"), ["开头", split("分页后旧"), "结尾"]);
    writeDocx(file("split-right.docx"), ["开头", split("分页后新"), "结尾"]);
    await openTyped(0, file("split-left.docx"));
    await openTyped(1, file("split-right.docx"));
    await setSelect("浏览方式", "original");
    await rendered();
    const p = await waitFor(async () => {
      const now = await previews();
      return now.every((x) => x.alerts.includes("1 处变化无法可靠映射，请在结构化模式查看。")) ? now : null;
    }, 5000, "the unmapped change counted");
    assert.deepEqual(p.map((x) => x.statuses), [[], []]);
    await clickButton("下一个差异");
    await waitFor(async () => (await previews()).every((x) => x.alerts.includes("此内容无法可靠定位，请切回结构化对比查看")),
      5000, "the unplaceable change selected");
    await shot("word-unmapped");
    await setSelect("浏览方式", "structured");
  });

  test("in a long list of uneven rows, a far change stepped to is brought into view", async () => {
    // Short rows first, long ones after: rows not yet drawn are counted with an estimate that each
    // measurement changes, and the list must still end up at the change.
    const rows = (changed) =>
      Array.from({ length: 600 }, (_, i) => (i < 150 ? `短 ${i}` : `${"长段落的文字".repeat(40)} ${i}${changed.includes(i) ? " 改" : ""}`));
    writeDocx(file("rows-left.docx"), rows([]));
    writeDocx(file("rows-right.docx"), rows([320, 590]));
    await setSelect("浏览方式", "structured");
    await openTyped(0, file("rows-left.docx"));
    await openTyped(1, file("rows-right.docx"));
    const inView = () =>
      s.script(`const row = document.querySelector(".word-scroll .word-pair.selected, .word-column .word-item.selected");
        if (!row) return null;
        const r = row.getBoundingClientRect(), v = row.parentElement.getBoundingClientRect();
        return r.bottom > v.top && r.top < v.bottom ? row.id : null`);
    const syncToggle = ".word-toolbar label:nth-of-type(1) input";
    assert.equal(await s.script(`return document.querySelector(arguments[0]).checked`, syncToggle), true);
    for (const [button, id] of [["最后差异", "word-pair-590"], ["上一个差异", "word-pair-320"], ["下一个差异", "word-pair-590"]]) {
      await clickButton(button);
      await waitFor(async () => (await inView()) === id, 5000, `${id} in view after ${button}`);
    }
    // Each column scrolling by itself: the active one is brought to the change.
    await s.click(syncToggle);
    await s.click(".lk-file-panel .lk-file-meta");
    await clickButton("首个差异");
    await waitFor(async () => (await inView()) === "word-independent-0-320", 5000, "the first change in the left column");
    await s.click(syncToggle);
  });

  test("documents too large to align are refused with both still loaded", async () => {
    await openTyped(0, file("long-left.docx"));
    await openTyped(1, file("long-right.docx"));
    assert.equal(await alertText(), LIMIT_MESSAGE);
    const after = await s.script(`return {
      captions: [...document.querySelectorAll(".lk-file-caption")].map((e) => e.textContent),
      meta: [...document.querySelectorAll(".word-file-status")].map((e) => e.textContent.trim()),
      empty: document.querySelector(".word-scroll .lk-empty")?.textContent,
      exports: [...document.querySelectorAll(".word-toolbar button")].filter((b) => b.textContent.startsWith("导出")).map((b) => b.disabled),
      next: document.querySelector('button[aria-label="下一个差异"]').disabled,
    }`);
    assert.deepEqual(after, {
      captions: ["long-left.docx", "long-right.docx"],
      meta: ["已加载 Word · 2001 个内容块 · 只读", "已加载 Word · 2000 个内容块 · 只读"],
      empty: "没有符合条件的内容",
      exports: [true, true],
      next: true,
    });
    await shot("word-too-large");
  });

  test("a document of 19 MB, mostly one picture, opens with its preview without holding the window", async () => {
    const photo = writeDocx(file("photo.docx"), ["大图文档", "图片之后的正文"], { "photo.png": noisePng(2500, 2500) });
    const size = statSync(photo).size;
    assert.ok(size > 18.5e6 && size < 20 * 1024 * 1024, `${size} bytes`);
    await setSelect("浏览方式", "original");
    await openTyped(1, file("base.docx"));
    // A beat on the page's thread: the longest gap between two beats is the longest time the window
    // could not answer.
    await s.script(`window.__beat = { max: 0, last: performance.now() };
      window.__beat.timer = setInterval(() => {
        const now = performance.now();
        window.__beat.max = Math.max(window.__beat.max, now - window.__beat.last);
        window.__beat.last = now;
      }, 10);`);
    await openTyped(0, photo);
    // A picture this large gets a data URL of the size it is shown at (twice its pixels on screen).
    const shown = await waitFor(() => s.script(`const frame = document.querySelector(".word-preview iframe");
      const image = frame && frame.contentDocument && frame.contentDocument.querySelector("#document article img");
      return image && image.complete && image.naturalWidth > 1 &&
        ![...document.querySelectorAll(".word-preview .lk-alert")].some((a) => a.textContent.startsWith("正在排版预览"))
        ? { text: frame.contentDocument.querySelector("#document article").textContent,
            box: [image.getBoundingClientRect().width, image.getBoundingClientRect().height],
            pixels: [image.naturalWidth, image.naturalHeight], png: image.getAttribute("src").startsWith("data:image/png;base64,") } : null`),
      60000, "the picture in the left preview");
    const longest = await s.script(`clearInterval(window.__beat.timer); return window.__beat.max`);
    assert.ok(shown.text.includes("图片之后的正文"));
    assert.deepEqual({ box: shown.box, pixels: shown.pixels, png: shown.png }, { box: [100, 100], pixels: [200, 200], png: true });
    assert.ok(longest < 500, `the window was held for ${Math.round(longest)} ms`);
    await shot("word-photo");

    // The package's bytes reached the page as binary data, the very bytes that were read.
    const handed = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const input = document.querySelector('input[aria-label="左侧Word路径"]').value;
      window.__QUANDREL_HOST__.invoke("word_read", { path: input }).then(async (doc) => {
        const bytes = await window.__QUANDREL_HOST__.invoke("word_package", { path: doc.path, fingerprint: doc.fingerprint });
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        const hex = [...digest].map((b) => b.toString(16).padStart(2, "0")).join("");
        done({ binary: bytes instanceof Uint8Array, length: bytes.length, same: hex === doc.fingerprint });
      }, (error) => done(String(error)));`);
    assert.deepEqual(handed, { binary: true, length: size, same: true });
    // Malformed and stale requests are refused as before.
    const refusals = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const path = document.querySelector('input[aria-label="左侧Word路径"]').value;
      const ask = (args) => window.__QUANDREL_HOST__.invoke("word_package", args).then((r) => "answered", (e) => e);
      Promise.all([ask({ path }), ask({ path, fingerprint: "0".repeat(64) })]).then(done);`);
    assert.deepEqual(refusals, [
      "invalid args `fingerprint` for command `word_package`: command word_package missing required key fingerprint",
      "源文件已变化，请重新打开后预览",
    ]);
  });
});
