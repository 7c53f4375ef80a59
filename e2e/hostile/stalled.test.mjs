// Files on a file system whose reads never return: the read is let go by the screen's cancel button at
// once, the screen goes on with other files, and the window's close request still ends the program
// within a second, with the stuck read never answered.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const dir = mkdtempSync(path.join(os.tmpdir(), "qd-e2e-stalled-"));
const mount = path.join(dir, "stalled");
const file = (name) => path.join(dir, name);
const cell = (value) => ({ value, kind: "text", formula: null });
const sheet = (name, ...lines) => ({ name, headers: ["编号", "名称"], rows: lines.map((l) => l.map(cell)) });

// The file system, mounted at `mount`; `reads()` counts the reads it holds.
function startStalledFs() {
  mkdirSync(mount);
  const child = spawn(path.join(here, "../artifacts/bin/stalled_fs"), [mount, String(2 * 1024 * 1024)], {
    stdio: ["ignore", "pipe", "inherit"],
  });
  let out = "";
  child.stdout.on("data", (d) => (out += d));
  return {
    child,
    // True once mounted; false where this machine gives no right to mount (exit status 77).
    ready: () =>
      waitFor(() => {
        if (out.includes("ready")) return true;
        if (child.exitCode === 77) return "unmountable";
        if (child.exitCode !== null) throw new Error(`stalled_fs ended with ${child.exitCode}`);
        return false;
      }, 10000, "the stalled file system").then((r) => r === true),
    reads: () => (out.match(/^read$/gm) ?? []).length,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const ended = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await Promise.race([ended, new Promise((r) => setTimeout(r, 5000))]);
    },
  };
}

describe("files on a stalled file system", () => {
  let env, s, fsys, mounted;
  before(async () => {
    fsys = startStalledFs();
    mounted = await fsys.ready();
    if (!mounted) {
      console.log("no FUSE mount is permitted on this machine: the stalled-read tests are skipped");
      return;
    }
    env = await launch();
    s = env.session;
    for (const [name, data] of [["左.xlsx", sheet("L", ["1", "甲"])], ["右.xlsx", sheet("R", ["1", "乙"])]]) {
      assert.deepEqual(await s.invoke("export_tables", { path: file(name), sources: [], sheets: [data] }), { ok: null });
    }
  });
  after(async () => {
    if (s?.driver && s.running()) await s.screenshot("stalled-last").catch(() => {});
    await env?.done();
    await fsys?.stop();
    rmSync(dir, { recursive: true, force: true });
  });

  const toolButton = (label) =>
    s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.textContent.includes(arguments[0])).click()`, label);
  // Types a path in a box and opens it with Enter.
  async function enterPath(label, value) {
    const input = await s.find(`input[aria-label="${label}"]`);
    await s.script("arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('input'))", input, value);
    await input.sendKeys(Key.ENTER);
  }
  // Waits until the file system holds one more read than `before`; answers when the cancel was pressed.
  async function cancelOnceHeld(before, button) {
    await waitFor(() => fsys.reads() > before, 10000, "the read to be held");
    await s.find(button);
    const pressed = Date.now();
    await s.click(button);
    return pressed;
  }

  test("a Word document: 取消读取 answers at once and the side keeps what it had", async (t) => {
    if (!mounted) return t.skip("no FUSE mount permitted here");
    await toolButton("Word 对比");
    await s.find(".word-workbench");
    const before = fsys.reads();
    await enterPath("左侧Word路径", path.join(mount, "stalled.docx"));
    const pressed = await cancelOnceHeld(before, ".word-cancel");
    const alert = () => s.script(`return document.querySelector(".word-workbench > .lk-alert-error")?.textContent ?? ""`);
    await waitFor(async () => (await alert()) === "已取消读取", 5000, "the cancelled read's message");
    const took = Date.now() - pressed;
    console.log(`word read let go in ${took} ms`);
    assert.ok(took < 1000, `the cancel answered in ${took} ms`);
    assert.equal(await s.script(`return document.querySelector(".word-cancel")`), null);
    await s.screenshot("stalled-word-cancelled");
    await s.script(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "工具首页").click()`);
    await s.find(".tool-home");
  });

  test("a workbook: 取消 answers at once, the other side opens, and the close request ends the program", async (t) => {
    if (!mounted) return t.skip("no FUSE mount permitted here");
    await toolButton("Excel 对比");
    await s.find(".compare-workbench");
    const status = () => s.script(`return document.querySelector(".lk-statusbar .status")?.textContent.trim() ?? ""`);
    const toast = () => s.script(`return document.querySelector(".toast .toast-text")?.textContent ?? ""`);
    const before = fsys.reads();
    const statusBefore = await status();
    await enterPath("左侧文件路径", path.join(mount, "stalled.xlsx"));
    await waitFor(async () => (await status()).includes("正在读取工作簿"), 5000, "the read under way");
    const pressed = await cancelOnceHeld(before, ".toolbar .cancel-button");
    await waitFor(async () => (await toast()).includes("已取消读取"), 5000, "the cancelled read's message");
    const took = Date.now() - pressed;
    console.log(`workbook read let go in ${took} ms`);
    assert.ok(took < 1000, `the cancel answered in ${took} ms`);
    assert.equal(await status(), statusBefore);
    await s.screenshot("stalled-workbook-cancelled");

    // The stuck read holds a pool thread, not the screen: both sides open from ordinary files.
    const idle = () => waitFor(async () => !(await s.script(`return !!document.querySelector(".status.working")`)), 20000, "the screen to be idle");
    await enterPath("右侧文件路径", file("右.xlsx"));
    await idle();
    await enterPath("左侧文件路径", file("左.xlsx"));
    await idle();
    const cells = (side) => s.script(`return [...document.querySelectorAll(".pane-${side} .grid-viewport .data-cell")].map((c) => c.textContent.trim())`);
    await waitFor(async () => (await cells("right")).includes("乙") && (await cells("left")).includes("甲"), 10000, "both sides shown");
    // The two sides are compared on their own once both are open.
    await waitFor(async () => (await status()).includes("对比完成"), 20000, "the automatic run");
    await idle();
    assert.equal(await s.script(`return document.querySelector('input[aria-label="左侧文件路径"]').value`), file("左.xlsx"));
    await s.screenshot("stalled-workbook-sides-open");

    // The read is still held; the window's close ends the program all the same.
    assert.ok(s.running());
    const asked = Date.now();
    await s.requestClose();
    await s.exited(10000);
    const ended = Date.now() - asked;
    console.log(`the program ended ${ended} ms after the close request`);
    assert.ok(ended < 1000, `ended ${ended} ms after the close request`);
  });
});
