// Host events delivered to the page: window focus, file drops with absolute paths, close requests.
import assert from "node:assert/strict";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import { launch, resourceRoot, waitFor } from "../lib/harness.mjs";

const settle = (ms) => new Promise((r) => setTimeout(r, ms));

describe("host events", () => {
  let env;
  let s;
  before(async () => {
    env = await launch();
    s = env.session;
  });
  after(async () => {
    if (env) await env.done();
  });

  test("files dropped on the web view arrive as absolute paths, and the page stays", async () => {
    const capture = await s.captureEvents("file-drop");
    const files = [
      path.join(resourceRoot, "examples", "excel-compare", "应收账款_9月.xlsx"),
      path.join(resourceRoot, "examples", "excel-compare", "应收账款_10月.xlsx"),
    ];
    await s.dragFiles(files, 700, 400);
    const events = await waitFor(async () => {
      const e = await capture.events();
      return e.some(([, p]) => p.type === "drop") ? e : null;
    }, 10000, "the drop event");
    const types = events.map(([, p]) => p.type);
    assert.equal(types[0], "enter");
    assert.equal(types.at(-1), "drop");
    assert.ok(types.every((t) => ["enter", "over", "drop"].includes(t)), types.join());
    const drop = events.at(-1)[1];
    assert.deepEqual(drop.paths, files);
    assert.deepEqual(drop.position, { x: 700, y: 400 });
    assert.deepEqual(events[0][1].paths, files);
    assert.equal(await s.script("return location.href"), "quandrel://app/index.html");
  });

  test("focus changes are reported", async () => {
    const capture = await s.captureEvents("window-focus");
    const main = await s.mainWindowId();
    await s.xdotool("windowfocus", "--sync", main);
    // Focus another client's window, then ours again.
    const other = await s.startRequest("dialog.message", { message: "焦点", title: "焦点测试" });
    const box = await s.windowId("^焦点测试$");
    await s.xdotool("windowfocus", "--sync", box);
    await settle(300);
    await s.xdotool("key", "Return");
    await other.settled();
    await s.xdotool("windowfocus", "--sync", main);
    const events = await waitFor(async () => {
      const e = await capture.events();
      return e.some(([, v]) => v === false) && e.at(-1)[1] === true ? e : null;
    }, 5000, "focus events");
    assert.ok(events.every(([name, v]) => name === "window-focus" && typeof v === "boolean"));
  });

  test("with a close listener the page decides, and destroys the window itself", async () => {
    const capture = await s.captureEvents("close-requested");
    await s.requestClose();
    await waitFor(async () => (await capture.events()).length > 0, 5000, "the close request");
    assert.deepEqual(await capture.events(), [["close-requested", null]]);
    await settle(300);
    assert.equal(await s.script("return document.readyState"), "complete", "the window is still open");
    // Deferred, so the WebDriver call returns before the window goes.
    await s.script(`setTimeout(() => window.__QUANDREL_HOST__.request("window.destroy", {}), 100)`);
    assert.equal(await s.exited(), 0);
  });
});

describe("close without a listener", () => {
  test("closes the window at once", async () => {
    const env = await launch();
    try {
      await env.session.requestClose();
      assert.equal(await env.session.exited(), 0);
    } finally {
      await env.done();
    }
  });
});
