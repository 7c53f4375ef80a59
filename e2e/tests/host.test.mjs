// The desktop host itself: window layout, page loading, the command bridge, refused host calls,
// dialogs and the persistent profile.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { Session, launch, program, resourceRoot } from "../lib/harness.mjs";

describe("desktop host", () => {
  let env;
  let s;
  before(async () => {
    env = await launch();
    s = env.session;
  });
  after(async () => {
    if (s) await s.screenshot("host-last").catch(() => {});
    if (env) await env.done();
  });

  test("the window has its title, size, position and minimum on a 1920x1080 screen", async () => {
    assert.equal(await s.driver.getTitle(), "衡镜 · Quandrel");
    const id = await s.mainWindowId();
    // No window manager: the frame is 0, so the inner size is the whole window.
    assert.deepEqual(await s.geometry(id), { x: 210, y: 70, width: 1500, height: 940 });
    assert.deepEqual(await s.minimumSize(id), { width: 1050, height: 650 });
    assert.deepEqual(await s.script("return [innerWidth, innerHeight, screenX, screenY]"), [1500, 940, 210, 70]);
  });

  test("the start page loads from our own secure origin with its policy", async () => {
    const page = await s.script(`return {
      origin: location.origin, path: location.pathname, secure: isSecureContext,
      desktop: window.__QUANDREL_DESKTOP__ === true, app: !!document.getElementById("app"),
      styles: document.styleSheets.length, lang: document.documentElement.lang }`);
    assert.deepEqual(page, {
      origin: "quandrel://app", path: "/index.html", secure: true, desktop: true, app: true,
      styles: page.styles, lang: "zh-CN",
    });
    assert.ok(page.styles >= 1, "the main style sheet is applied");
    // An unknown asset path is answered with the start page, not an error.
    const fallback = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      fetch("/assets/no-such-file.js").then(async (r) => done([r.status, r.headers.get("content-type"),
        r.headers.get("content-security-policy"), (await r.text()).includes('id="app"')]), (e) => done(String(e)));`);
    assert.deepEqual(fallback, [200, "text/html",
      "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; worker-src 'self' blob:; connect-src 'self'",
      true]);
    await s.screenshot("host-start-page");
  });

  test("commands go through the real bridge and answer their JSON result", async () => {
    assert.deepEqual(await s.invoke("cancel"), { ok: null });
    const r = await s.invoke("example_paths", { tool: "compare" });
    assert.deepEqual(r, {
      ok: {
        left: path.join(resourceRoot, "examples", "excel-compare", "应收账款_9月.xlsx"),
        right: path.join(resourceRoot, "examples", "excel-compare", "应收账款_10月.xlsx"),
      },
    });
  });

  test("a large answer arrives equal to the command's JSON text", async () => {
    // Over 64 KiB, so the host packs it: escapes, characters beyond the basic plane, line and
    // paragraph separators, strings on both sides of the short/long split.
    const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-host-"));
    try {
      const lines = [];
      for (let i = 0; i < 4000; i++) {
        lines.push(`${i}\t"引号" \\ / 😀é\u2028\u2029 ${"x".repeat(i % 90)}`);
      }
      const file = path.join(dir, "大.txt");
      writeFileSync(file, lines.join("\r\n"));
      const runner = path.join(path.dirname(program), "command_runner");
      const line = execFileSync(runner, { input: `text_read\t${JSON.stringify({ path: file, encoding: null })}\n` });
      const expected = JSON.parse(line.toString()).ok;
      assert.ok(JSON.stringify(expected).length > 64 * 1024);
      assert.deepEqual(await s.invoke("text_read", { path: file, encoding: null }), { ok: expected });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("rejections are the bare message string", async () => {
    const cases = [
      ["example_paths", { tool: "Compare" }, "未知示例类型"],
      ["no_such_command", {}, "Command no_such_command not found"],
    ];
    for (const [command, args, message] of cases) {
      assert.deepEqual(await s.invoke(command, args), { err: message, type: "string", isError: false }, command);
    }
    // A blocking command answers from a runtime thread; the answer still reaches the page.
    const blocking = await s.invoke("read_table", {});
    assert.equal(blocking.type, "string");
    assert.match(blocking.err, /^invalid args `path` for command `read_table`/);
  });

  test("host facilities outside the allow-list are refused with the host's message", async () => {
    for (const facility of ["window.setTitle", "window.create", "webview.create", "window.show", "shell.open"]) {
      assert.deepEqual(await s.request(facility, {}),
        { err: `页面无权调用该宿主功能：${facility}`, type: "string", isError: false }, facility);
    }
    const bad = await s.request("event.listen", { event: "window-resized" });
    assert.equal(bad.type, "string");
    assert.match(bad.err, /^页面无权调用该宿主功能/);
    const id = await s.request("event.listen", { event: "window-focus" });
    assert.equal(typeof id.ok, "number");
    assert.deepEqual(await s.request("event.unlisten", { id: id.ok }), { ok: null });
  });

  test("workers, blob addresses, sandboxed frames and the clipboard work for the page", async () => {
    const worker = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const url = URL.createObjectURL(new Blob(["onmessage = (e) => postMessage(e.data * 6)"], { type: "text/javascript" }));
      const w = new Worker(url);
      w.onmessage = (e) => done(e.data);
      w.onerror = (e) => done("worker failed: " + e.message);
      w.postMessage(7);`);
    assert.equal(worker, 42);

    // A sandboxed inline frame shows its content (as the Word preview does); the bridge is not in it.
    const framed = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const f = document.createElement("iframe");
      f.sandbox = "allow-same-origin";
      f.srcdoc = "<p id='x' style='color:red'>合同预览</p>";
      f.onload = () => {
        const d = f.contentDocument;
        const answer = [d.getElementById("x").textContent, typeof f.contentWindow.__QUANDREL_HOST__];
        // A message that does not come from the host's own script is refused.
        const channel = f.contentWindow.webkit && f.contentWindow.webkit.messageHandlers.quandrel;
        if (!channel) return done(answer.concat("no channel"));
        channel.postMessage({ kind: "invoke", name: "cancel", args: { text: "{}" } })
          .then((r) => done(answer.concat(r)), (e) => done(answer.concat("rejected " + e)))
          .finally(() => f.remove());
      };
      document.body.appendChild(f);`);
    assert.deepEqual(framed, ["合同预览", "undefined", "0调用来源不受信任"]);

    await s.script(`const b = document.createElement("button");
      b.id = "e2e-copy"; b.textContent = "copy"; b.style = "position:fixed;left:0;top:0;z-index:99999";
      b.onclick = () => { window.__copied = navigator.clipboard.writeText("衡镜剪贴板").then(() => "ok", (e) => String(e)); };
      document.body.appendChild(b);`);
    await s.click("#e2e-copy");
    assert.equal(await s.driver.executeAsyncScript("arguments[arguments.length - 1](window.__copied)"), "ok");
    await s.script(`document.getElementById("e2e-copy").remove()`);
    const pasted = await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      navigator.clipboard.readText().then(done, (e) => done("read failed: " + e))`);
    assert.equal(pasted, "衡镜剪贴板");
  });

  test("the web view stays on our origin", async () => {
    await s.script(`location.href = "https://example.invalid/"`);
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await s.script("return location.origin"), "quandrel://app");
    assert.equal(await s.script(`return window.open("quandrel://app/index.html") === null`), true);
    // No reload, neither by script nor by key: the page (and its unsaved work) stays.
    await s.script("window.__marker = 42; location.reload()");
    await s.xdotool("windowfocus", "--sync", await s.mainWindowId());
    await s.xdotool("key", "F5");
    await s.xdotool("key", "ctrl+r");
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(await s.script("return window.__marker"), 42);
  });

  test("the open-file dialog answers the path typed into it, and null when cancelled", async () => {
    const file = path.join(resourceRoot, "examples", "linkmatch", "工资明细.xlsx");
    const opened = await s.startRequest("dialog.open", {
      multiple: false, title: "打开主表", filters: [{ name: "Excel", extensions: ["xlsx"] }],
    });
    await s.answerFileDialog("打开主表", file);
    assert.deepEqual(await opened.settled(), { ok: file });

    const cancelled = await s.startRequest("dialog.open", { multiple: false, title: "打开文本" });
    await s.cancelDialog("打开文本");
    assert.deepEqual(await cancelled.settled(), { ok: null });
  });

  test("the save dialog proposes the default name and answers the chosen path", async () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-save-"));
    try {
      const target = path.join(dir, "报告.xlsx");
      const saved = await s.startRequest("dialog.save", {
        defaultPath: "衡镜_对比报告.xlsx", filters: [{ name: "Excel报告", extensions: ["xlsx"] }],
      });
      await s.answerFileDialog("保存文件", target);
      assert.deepEqual(await saved.settled(), { ok: target });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("the save dialog opens in the folder of an absolute proposal and refuses an existing name itself", async () => {
    const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-save-"));
    try {
      const existing = path.join(dir, "已有报告.xlsx");
      writeFileSync(existing, "kept");
      const saved = await s.startRequest("dialog.save", {
        defaultPath: path.join(dir, "新报告.xlsx"), filters: [{ name: "Excel报告", extensions: ["xlsx"] }],
      });
      // A bare name is taken in the folder the proposal chose.
      await s.answerFileDialog("保存文件", "已有报告.xlsx");
      // No question whether to replace it: the program's own refusal, then the dialog again.
      const refusal = await s.windowId("文件已存在");
      await s.xdotool("windowfocus", "--sync", refusal);
      await s.xdotool("key", "Return");
      await s.answerFileDialog("保存文件", "另一份.xlsx");
      assert.deepEqual(await saved.settled(), { ok: path.join(dir, "另一份.xlsx") });
      assert.equal(readFileSync(existing, "utf8"), "kept");

      // Refused, then cancelled: the answer is a cancel and the file is still untouched.
      const again = await s.startRequest("dialog.save", { defaultPath: existing, filters: [] });
      await s.answerFileDialog("保存文件", existing);
      const box = await s.windowId("文件已存在");
      await s.xdotool("windowfocus", "--sync", box);
      await s.xdotool("key", "Escape");
      await s.cancelDialog("保存文件");
      assert.deepEqual(await again.settled(), { ok: null });
      assert.equal(readFileSync(existing, "utf8"), "kept");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test("a message box answers the label of the button chosen", async () => {
    const asked = await s.startRequest("dialog.message", {
      message: "放弃未保存的修改？", title: "未保存的数据", kind: "warning", okLabel: "是", cancelLabel: "否",
    });
    const id = await s.windowId("未保存的数据");
    await s.xdotool("windowfocus", "--sync", id);
    await s.xdotool("key", "Escape");
    assert.deepEqual(await asked.settled(), { ok: "否" });
    // The page's confirm is the same box, asynchronously; its alert returns at once.
    await s.script(`window.__confirmed = window.confirm("继续？")`);
    const box = await s.windowId("^衡镜$");
    await s.xdotool("windowfocus", "--sync", box);
    await s.xdotool("key", "Return");
    assert.equal(await s.driver.executeAsyncScript(
      "const done = arguments[arguments.length - 1]; window.__confirmed.then(done)"), true);
  });

  test("a message box starts on the button the caller names, else on its yes", async () => {
    for (const [defaultButton, expected] of [["cancel", "取消"], ["ok", "是"], [undefined, "是"]]) {
      const asked = await s.startRequest("dialog.message", {
        message: "放弃这些修改？", title: "未保存的数据", kind: "warning", okLabel: "是", cancelLabel: "取消", defaultButton,
      });
      const id = await s.windowId("未保存的数据");
      await s.xdotool("windowfocus", "--sync", id);
      await s.xdotool("key", "Return");
      assert.deepEqual(await asked.settled(), { ok: expected }, `default ${defaultButton}`);
    }
  });
});

describe("profile", () => {
  test("local storage survives a restart", async () => {
    const env = await launch();
    try {
      await env.session.script(`localStorage.setItem("larkspire.templates.v1", '[{"name":"月度对账"}]')`);
      await env.session.close();
      const again = await new Session(env.display, env.profile).open();
      env.session = again;
      assert.equal(await again.script(`return localStorage.getItem("larkspire.templates.v1")`), '[{"name":"月度对账"}]');
    } finally {
      await env.done();
    }
  });
});
