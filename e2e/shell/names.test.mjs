// Files whose names are in the legacy Chinese encoding (the GBK bytes b1 a8 b8 e6 of 报告, as an old
// archive unpacks them), dropped from the desktop: the text workbench opens, reads again in another
// encoding and saves the very file, and the Excel comparison opens it and reads its other sheet; the
// path boxes show the name readably.
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch, waitFor } from "../lib/harness.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-names-"));
const GBK_NAME = Buffer.from([0xb1, 0xa8, 0xb8, 0xe6]);
// The file's path as bytes, and its address as a file manager hands it over.
const bytesPath = (ext) => Buffer.concat([Buffer.from(`${dir}/`), GBK_NAME, Buffer.from(ext)]);
const address = (ext) => `file://${encodeURI(dir)}/%B1%A8%B8%E6${ext}`;
const cell = (value) => ({ value, kind: "text", formula: null });

describe("files named in the legacy Chinese encoding", () => {
  let env, s;
  const textOf = (css) => s.script(`return document.querySelector(arguments[0])?.textContent.trim() ?? ""`, css);
  const valueOf = (css) => s.script(`return document.querySelector(arguments[0])?.value ?? null`, css);

  before(async () => {
    env = await launch();
    s = env.session;
    writeFileSync(bytesPath(".txt"), "alpha\nbeta\n");
    const made = path.join(dir, "made.xlsx");
    const r = await s.invoke("export_tables", {
      path: made,
      sources: [],
      sheets: [
        { name: "一月", headers: ["编号"], rows: [[cell("一月的行")]] },
        { name: "二月", headers: ["编号"], rows: [[cell("二月的行")]] },
      ],
    });
    assert.deepEqual(r, { ok: null });
    renameSync(made, bytesPath(".xlsx"));
  });
  after(async () => {
    if (s?.driver) await s.screenshot("names-last").catch(() => {});
    await env?.done();
    rmSync(dir, { recursive: true, force: true });
  });

  test("the text workbench opens a dropped one, reads it again in another encoding and saves it", async () => {
    await s.click(".tool-list button:nth-child(3)");
    await s.find(".text-workbench .original-in-monaco-diff-editor .view-lines", 20000);
    await s.dragFiles([address(".txt")], 300, 400);
    await waitFor(async () => (await textOf(".text-status")) === "已打开 报告.txt", 10000, "the dropped file")
      .catch(async (e) => {
        throw new Error(`${e.message}; alert ${JSON.stringify(await textOf(".text-error-message"))}`);
      });
    assert.equal(await valueOf('input[aria-label="左侧文本路径"]'), `${dir}/报告.txt`);
    assert.equal(await textOf(".text-file-left .lk-file-caption"), "报告.txt");
    await s.screenshot("names-text-dropped");

    // Another encoding reads the same file again.
    await s.script(`const el = document.querySelector('select[aria-label="左侧文本编码"]'); el.value = "GBK"; el.dispatchEvent(new Event("change"));`);
    await waitFor(async () => (await valueOf('select[aria-label="左侧文本编码"]')) === "GBK" && (await textOf(".text-status")) === "已打开 报告.txt",
      10000, "the file read as GBK");
    assert.equal(await textOf(".text-error-message"), "");
    await s.script(`const el = document.querySelector('select[aria-label="左侧文本编码"]'); el.value = "UTF-8"; el.dispatchEvent(new Event("change"));`);
    await waitFor(async () => (await valueOf('select[aria-label="左侧文本编码"]')) === "UTF-8", 10000, "the file read as UTF-8 again");

    // An edit saved with Ctrl+S goes to that file and makes no other.
    const id = await s.mainWindowId();
    const line = await s.find(".text-editors .original-in-monaco-diff-editor .view-line");
    await s.driver.actions().move({ origin: line }).click().perform();
    await s.xdotool("windowfocus", "--sync", id);
    await s.xdotool("key", "--clearmodifiers", "Home");
    await s.xdotool("type", "--clearmodifiers", "K");
    await s.xdotool("key", "--clearmodifiers", "ctrl+s");
    await waitFor(async () => (await textOf(".text-status")).startsWith("已保存原文件："), 10000, "the save");
    assert.equal(await textOf(".text-status"), `已保存原文件：${dir}/报告.txt`);
    assert.equal(readFileSync(bytesPath(".txt"), "utf8"), "Kalpha\nbeta\n");
    assert.deepEqual(readdirSync(dir, { encoding: "buffer" }).map((n) => n.toString("hex")).sort(), [
      Buffer.concat([GBK_NAME, Buffer.from(".txt")]).toString("hex"),
      Buffer.concat([GBK_NAME, Buffer.from(".xlsx")]).toString("hex"),
    ].sort());
    await s.script(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "工具首页").click()`);
    await s.find(".tool-list", 10000);
  });

  test("the Excel comparison opens a dropped one and reads its other sheet", async () => {
    if (!(await s.script(`return !!document.querySelector(".tool-list")`))) {
      await s.script(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "工具首页").click()`);
      await s.find(".tool-list", 10000);
    }
    await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === "Excel 对比").click()`);
    await s.find(".compare-workbench");
    await s.dragFiles([address(".xlsx")], 300, 400);
    await waitFor(async () => (await valueOf('select[aria-label="左侧Sheet"]')) === "一月", 10000, "the dropped workbook")
      .catch(async (e) => {
        throw new Error(`${e.message}; toast ${JSON.stringify(await textOf(".toast .toast-text"))}`);
      });
    assert.equal(await valueOf('input[aria-label="左侧文件路径"]'), `${dir}/报告.xlsx`);
    assert.equal(await textOf(".file-panel .lk-file-caption"), "报告.xlsx");
    await s.script(`const el = document.querySelector('select[aria-label="左侧Sheet"]'); el.value = "二月"; el.dispatchEvent(new Event("change"));`);
    await waitFor(async () => (await valueOf('select[aria-label="左侧Sheet"]')) === "二月", 10000, "the other sheet")
      .catch(async (e) => {
        throw new Error(`${e.message}; toast ${JSON.stringify(await textOf(".toast .toast-text"))}`);
      });
    await waitFor(async () => (await s.script(`return [...document.querySelectorAll(".pane-left .grid-viewport .data-cell")].map((c) => c.textContent.trim())`)).includes("二月的行"),
      10000, "the other sheet's rows");
    assert.equal(await textOf(".toast .toast-text"), "");
    assert.ok(existsSync(bytesPath(".xlsx")));
    await s.screenshot("names-compare-dropped");
  });
});
