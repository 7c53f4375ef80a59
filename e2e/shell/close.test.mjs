// Closing the window on the home page: no screen objects, so it closes at once.
import { after, describe, test } from "node:test";
import { launch } from "../lib/harness.mjs";

describe("closing the window on the home page", () => {
  let env;
  after(async () => {
    if (env) await env.done();
  });

  test("a close request closes at once", async () => {
    env = await launch();
    const s = env.session;
    await s.find(".tool-home");
    await s.requestClose();
    await s.exited(10000);
  });
});
