// Leaving the program from the home page: the menu item 退出.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { launch, waitFor } from "../lib/harness.mjs";

const exited = (s, ms) =>
  waitFor(() => s.app.exitCode !== null || s.app.signalCode !== null, ms, "the program to end");

describe("quitting", () => {
  let env;
  after(async () => {
    if (env) await env.done();
  });

  test("退出 ends the program", async () => {
    env = await launch();
    const s = env.session;
    await s.click(".lk-menubar details.menu:nth-of-type(1) summary");
    assert.equal(await s.script('return document.querySelector(".lk-menubar .menu-popup button").disabled'), false);
    // The window goes away while the click is being answered, so the driver may report an error.
    await s.click(".lk-menubar details.menu:nth-of-type(1) .menu-popup button").catch(() => {});
    await exited(s, 10000);
  });
});
