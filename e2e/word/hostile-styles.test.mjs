// Word documents whose styles are written to restyle the layout preview itself: a style id that
// carries rules against the comparison's marks, gaps and details, and addresses in style ids, fonts,
// shading and numbering texts. Every change stays marked where the reviewer looks, nothing is
// requested from the addresses, and a styles part that cannot be read is named.
import assert from "node:assert/strict";
import http from "node:http";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";
import { writeDocx } from "./fixtures.mjs";

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"';
const xmlAttr = (text) => text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

// The style id that once hid every mark of the right preview.
const HIDING_ID =
  "x{}[data-lk-status]:not(#z){background:none!important;box-shadow:none!important}" +
  "mark[data-lk-detail]:not(#z){color:inherit!important}[class~=lk-alignment-gap]:not(#z){display:none!important}x{";

const styled = (id) => (text) => ({
  xml:
    `<w:p><w:pPr><w:pStyle w:val="${xmlAttr(id)}"/><w:numPr><w:ilvl w:val="0"/><w:numId w:val="${xmlAttr(id)}"/></w:numPr></w:pPr>` +
    `<w:r><w:rPr><w:rStyle w:val="${xmlAttr(id)}"/></w:rPr><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`,
});

/** A styles and a numbering part in which `id` names a paragraph, a character and a numbering style. */
function stylesOf(id, { font = "宋体", fill = "FFFFFF", levelText = "%1." } = {}) {
  return {
    "word/styles.xml": {
      type: "styles",
      text:
        `<w:styles ${W}><w:style w:type="paragraph" w:styleId="${xmlAttr(id)}"><w:pPr><w:shd w:fill="${xmlAttr(fill)}"/></w:pPr>` +
        `<w:rPr><w:rFonts w:ascii="${xmlAttr(font)}" w:eastAsia="${xmlAttr(font)}"/></w:rPr></w:style>` +
        `<w:style w:type="character" w:styleId="${xmlAttr(id)}"><w:rPr><w:color w:val="333333"/></w:rPr></w:style></w:styles>`,
    },
    "word/numbering.xml": {
      type: "numbering",
      text:
        `<w:numbering ${W}><w:abstractNum w:abstractNumId="0"><w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/>` +
        `<w:lvlText w:val="${xmlAttr(levelText)}"/></w:lvl></w:abstractNum>` +
        `<w:num w:numId="${xmlAttr(id)}"><w:abstractNumId w:val="0"/></w:num></w:numbering>`,
    },
  };
}

const LEFT = ["买卖合同", "合同金额为 800 万元。", "甲方：某某公司", "第一条 交货期限为三十日。", "第二条 已删除的条款。", "第三条 争议由甲方所在地法院管辖。"];
const RIGHT = ["买卖合同", "合同金额为 900 万元。", "乙方：某某公司", "第一条 交货期限为三十日。", "第三条 争议由甲方所在地法院管辖。", "第四条 甲方放弃一切抗辩权。"];

describe("Word layout preview against documents that restyle it", () => {
  let env;
  let s;
  let dir;
  let listener;
  const requests = [];
  const file = (name) => path.join(dir, name);

  const painted = () =>
    s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));`);
  const open = async (side, filePath) => {
    const input = await s.find(`input[aria-label="${side === 0 ? "左侧" : "右侧"}Word路径"]`);
    await input.clear();
    await input.sendKeys(filePath, Key.ENTER);
    await waitFor(() => s.script(`return !document.querySelector(".word-cancel")`), 20000, "the read to end");
  };
  // What each preview draws, read from the computed styles inside its frame.
  const drawn = () =>
    s.script(`return [...document.querySelectorAll(".word-preview")].map((pane) => {
      const doc = pane.querySelector("iframe").contentDocument;
      const root = doc && doc.getElementById("document");
      const view = doc && doc.defaultView;
      const look = (e) => { const c = view.getComputedStyle(e); const r = e.getBoundingClientRect();
        return { status: e.getAttribute("data-lk-status"), text: e.textContent, background: c.backgroundColor, image: c.backgroundImage,
          shadow: c.boxShadow, color: c.color, display: c.display, visibility: c.visibility, opacity: c.opacity,
          border: c.borderLeftStyle, height: Math.round(r.height), width: Math.round(r.width) }; };
      return {
        alerts: [...pane.querySelectorAll(".lk-alert")].map((a) => a.textContent),
        articles: root ? root.querySelectorAll("article").length : 0,
        blocks: root ? [...root.querySelectorAll("[data-lk-status]")].map(look) : [],
        marks: root ? [...root.querySelectorAll("mark[data-lk-detail]")].map(look) : [],
        gaps: root ? [...root.querySelectorAll(".lk-alignment-gap[data-lk-pair]")].map(look) : [],
        sheets: doc ? [...doc.querySelectorAll("style")].map((e) => e.textContent) : [],
        rules: doc ? [...doc.styleSheets].flatMap((sheet) => [...sheet.cssRules].map((r) => r.cssText)) : [],
        inline: root ? [...root.querySelectorAll("[style]")].map((e) => e.getAttribute("style")).filter((t) => /url\\(/i.test(t)) : [],
      };
    })`);
  const settled = () =>
    waitFor(async () => {
      const now = await drawn();
      const ready = now.length === 2 && now.every((p) => p.articles > 0 && !p.alerts.some((a) => a.startsWith("正在排版预览…")));
      return ready && now.every((p) => p.blocks.length >= 3 && p.gaps.length > 0) ? now : null;
    }, 20000, "both previews marked and aligned");
  const changedBlocks = async () => Number((await s.script(`return document.querySelector(".word-status").textContent`)).match(/(\d+) 个变化块/)[1]);

  before(async () => {
    dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-word-styles-"));
    listener = http.createServer((request, response) => {
      requests.push(request.url);
      response.end();
    });
    await new Promise((resolve) => listener.listen(0, "127.0.0.1", resolve));
    const address = (name) => `url(http://127.0.0.1:${listener.address().port}/${name})`;

    writeDocx(file("honest.docx"), LEFT);
    writeDocx(file("hiding.docx"), RIGHT.map(styled(HIDING_ID)), {}, {}, stylesOf(HIDING_ID));
    const loading = `a${address("style-id")}`;
    writeDocx(file("loading.docx"), LEFT.map(styled(loading)), {}, {}, stylesOf(loading, {
      font: `x;}p{background:${address("font")}}`,
      fill: address("shading"),
      levelText: `%1";background:${address("numbering")};content:"`,
    }));
    // The added clause as hidden text: the paragraph is not drawn at all.
    writeDocx(file("vanishing.docx"), [...RIGHT.slice(0, -1), { xml: `<w:p><w:pPr><w:vanish/></w:pPr><w:r><w:t>${RIGHT.at(-1)}</w:t></w:r></w:p>` }]);
    writeDocx(file("cut-styles.docx"), LEFT, {}, {}, { "word/styles.xml": { type: "styles", text: stylesOf("a")["word/styles.xml"].text.slice(0, 150) } });

    env = await launch();
    s = env.session;
    await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.textContent.includes("Word 对比")).click()`);
    await s.find(".word-workbench");
  });
  after(async () => {
    if (s) await s.screenshot("word-styles-last").catch(() => {});
    if (env) await env.done();
    listener?.close();
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("a style id carrying rules against the marks: every change in both previews stays marked, every gap shows", async () => {
    await open(0, file("honest.docx"));
    await open(1, file("hiding.docx"));
    assert.equal(await changedBlocks(), 4);
    const [left, right] = await settled();
    await painted();
    await s.screenshot("word-styles-hiding");

    // Three changed blocks on each side (two changed, one deleted on the left or added on the right).
    assert.deepEqual(left.blocks.map((b) => b.status).sort(), ["修改", "修改", "删除"]);
    assert.deepEqual(right.blocks.map((b) => b.status).sort(), ["修改", "修改", "新增"]);
    assert.ok(right.blocks.some((b) => b.text.includes("第四条 甲方放弃一切抗辩权。")));
    const byStatus = (pane, status) => pane.blocks.find((b) => b.status === status);
    for (const pane of [left, right]) {
      for (const block of pane.blocks) {
        assert.match(block.shadow, /inset/, `the bar beside "${block.text}"`);
        assert.notEqual(block.background, "rgba(0, 0, 0, 0)", `the background of "${block.text}"`);
        assert.notEqual(block.display, "none");
        assert.equal(block.visibility, "visible");
        assert.ok(block.height > 0);
      }
      // The same colours as the honest document's.
      assert.equal(byStatus(pane, "修改").background, byStatus(left, "修改").background);
      assert.equal(byStatus(pane, "修改").shadow, byStatus(left, "修改").shadow);
    }
    assert.equal(byStatus(right, "新增").background !== byStatus(right, "修改").background, true);

    // The changed characters ("900", "乙") are marked in the danger colour on both sides.
    for (const pane of [left, right]) {
      for (const mark of pane.marks) {
        assert.equal(mark.color, left.marks[0].color);
        assert.equal(mark.background, "rgba(0, 0, 0, 0)");
      }
    }
    assert.deepEqual(left.marks.map((m) => m.text), ["8", "甲", "第二条 已删除的条款。"]);
    assert.deepEqual(right.marks.map((m) => m.text), ["9", "乙", "第四条 甲方放弃一切抗辩权。"]);

    // The gap for the deleted clause on the right and the one for the added clause on the left.
    for (const pane of [left, right]) {
      assert.equal(pane.gaps.length, 1);
      const [gap] = pane.gaps;
      assert.equal(gap.text, "此侧缺失 · 对齐占位");
      assert.equal(gap.display, "flow-root");
      assert.match(gap.image, /repeating-linear-gradient/);
      assert.equal(gap.border, "dashed");
      assert.ok(gap.height > 10 && gap.width > 100, JSON.stringify(gap));
    }
    assert.deepEqual(
      { ...right.gaps[0], height: 0, width: 0, text: "", status: null },
      { ...left.gaps[0], height: 0, width: 0, text: "", status: null },
    );
  });

  test("addresses in a style id, fonts, shading and numbering texts reach no style sheet and load nothing", async () => {
    await open(0, file("loading.docx"));
    await open(1, file("hiding.docx"));
    const panes = await settled();
    await painted();
    await s.screenshot("word-styles-loading");
    // The frame's sheets, without their strings (a numbering text is a string and shows as text).
    const active = (text) => text.replace(/"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'/g, '""');
    for (const pane of panes) {
      for (const text of [...pane.sheets, ...pane.rules].map(active)) {
        assert.doesNotMatch(text, /url\((?!data:)/i, text);
        assert.doesNotMatch(text, /127\.0\.0\.1/, text);
      }
      assert.deepEqual(pane.inline, []);
    }
    assert.ok(panes[0].sheets.join("").includes("docx_a"), "the document's own styles are in its sheets");
    // Time for any request the frames might make.
    await new Promise((resolve) => setTimeout(resolve, 1000));
    assert.deepEqual(requests, []);
  });

  test("a change the document hides is counted as one that cannot be shown, and selecting it says so", async () => {
    await open(0, file("honest.docx"));
    await open(1, file("vanishing.docx"));
    const UNSHOWN = "1 处变化无法可靠映射，请在结构化模式查看。";
    const [, right] = await waitFor(async () => {
      const now = await drawn();
      return now.length === 2 && now[1].alerts.includes(UNSHOWN) ? now : null;
    }, 20000, "the hidden change counted");
    assert.deepEqual(right.blocks.filter((b) => b.height > 0).map((b) => b.status), ["修改", "修改"]);
    await s.click('button[aria-label="最后差异"]');
    await waitFor(async () => (await drawn())[1].alerts.includes("此内容无法可靠定位，请切回结构化对比查看"), 5000, "the status of the hidden change");
  });

  test("a styles part cut off is named in the preview; the structured view compares the document", async () => {
    await open(0, file("cut-styles.docx"));
    await open(1, file("honest.docx"));
    const [left] = await waitFor(async () => {
      const now = await drawn();
      return now.length === 2 && now[0].alerts.some((a) => a.startsWith("部件 ")) ? now : null;
    }, 20000, "the left preview's failure");
    assert.ok(
      left.alerts.some((a) => /^部件 word\/styles\.xml 无法读取：XML 格式错误（第 1 行，第 \d+ 列）$/.test(a)),
      JSON.stringify(left.alerts),
    );
    await painted();
    await s.screenshot("word-styles-cut");
    assert.equal(await changedBlocks(), 0);
    assert.equal(await s.script(`return document.querySelector(".word-workbench > .lk-alert-error")?.textContent ?? ""`), "");
  });
});
