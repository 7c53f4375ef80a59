// Closing the window on the home page: no screen objects, so it closes at once.
import { execFile } from "node:child_process";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { after, describe, test } from "node:test";
import { launch, waitFor } from "../lib/harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const run = promisify(execFile);
const exited = (s, ms) =>
  waitFor(() => s.app.exitCode !== null || s.app.signalCode !== null, ms, "the program to end");

describe("closing the window on the home page", () => {
  let env;
  after(async () => {
    if (env) await env.done();
  });

  test("a close request closes at once", async () => {
    env = await launch();
    const s = env.session;
    await s.find(".tool-home");
    const id = await s.mainWindowId();
    await run("/usr/bin/python3", [path.join(here, "close_request.py"), id], { env: s.env() });
    await exited(s, 10000);
  });
});
