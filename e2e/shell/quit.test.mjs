// Leaving the program from the home page: the menu item 退出.
import assert from "node:assert/strict";
import { after, describe, test } from "node:test";
import { launch } from "../lib/harness.mjs";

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
    await s.exited(10000);
  });
});
