// Starts the real desktop program under Xvfb with its test switch on, attaches WebKitWebDriver to its
// remote-automation endpoint, and offers the helpers the tests use. Nothing is downloaded: the driver
// is Debian's WebKitWebDriver, reached with selenium-webdriver's usingServer.
import { spawn, execFile } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { Builder, By, until } from "selenium-webdriver";

const here = path.dirname(fileURLToPath(import.meta.url));
export const repoRoot = path.resolve(here, "..", "..");
// Where the program finds its examples (the source tree, unless the program under test runs elsewhere).
export const resourceRoot = process.env.QUANDREL_E2E_RESOURCE_ROOT || repoRoot;
export const artifactsDir = path.join(repoRoot, "e2e", "artifacts");
export const program = process.env.QUANDREL_BIN || path.join(repoRoot, "build", "bin", "quandrel");
const AUTOMATION_PORT = 9223;
const run = promisify(execFile);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls `check` every 100 ms until it answers truthy, at most `ms` milliseconds.
export async function waitFor(check, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

function portOpen(port) {
  return new Promise((resolve) => {
    const s = net.connect({ host: "127.0.0.1", port }, () => {
      s.destroy();
      resolve(true);
    });
    s.on("error", () => resolve(false));
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on("error", reject);
  });
}

// Every process started here ends with the test file, also when the runner stops it early.
const children = new Set();
process.on("exit", () => {
  for (const c of children) c.kill("SIGKILL");
});
for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => process.exit(128 + 15));

function start(cmd, args, env, logName, cwd = undefined) {
  mkdirSync(artifactsDir, { recursive: true });
  const child = spawn(cmd, args, { env, cwd, stdio: ["ignore", "pipe", "pipe"] });
  children.add(child);
  child.on("exit", () => children.delete(child));
  const log = [];
  child.stdout.on("data", (d) => log.push(d));
  child.stderr.on("data", (d) => log.push(d));
  child.on("exit", () => writeFileSync(path.join(artifactsDir, `${logName}.log`), Buffer.concat(log)));
  return child;
}

async function stop(child, ms = 5000) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  const timer = setTimeout(() => child.kill("SIGKILL"), ms);
  await gone;
  clearTimeout(timer);
}

// The automation port is fixed, so one program under test runs at a time on this machine, whichever
// run started it: a lock folder naming the holder's process id, taken over when that process is gone.
const lockDir = path.join(os.tmpdir(), `quandrel-e2e-port-${AUTOMATION_PORT}.lock`);
let lockHeld = false;

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === "EPERM";
  }
}

async function takePortLock() {
  await waitFor(() => {
    try {
      mkdirSync(lockDir);
      writeFileSync(path.join(lockDir, "pid"), String(process.pid));
      lockHeld = true;
      return true;
    } catch (e) {
      if (e.code !== "EEXIST") throw e;
      let holder = NaN;
      try {
        holder = Number(readFileSync(path.join(lockDir, "pid"), "utf8"));
      } catch {
        // being written or removed right now
      }
      if (holder === process.pid) return true;
      if (Number.isInteger(holder) && holder > 0 && !alive(holder)) rmSync(lockDir, { recursive: true, force: true });
      return false;
    }
  }, 300000, `the automation port (held by another test run: ${lockDir})`);
}

function releasePortLock() {
  if (!lockHeld) return;
  lockHeld = false;
  rmSync(lockDir, { recursive: true, force: true });
}
process.on("exit", releasePortLock);

// One X server for a test file: 1920x1080, no window manager.
export async function startDisplay() {
  let n = 90 + Math.floor(Math.random() * 100);
  while (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) n++;
  const display = `:${n}`;
  const xvfb = start("Xvfb", [display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], process.env, "xvfb");
  await waitFor(() => existsSync(`/tmp/.X11-unix/X${n}`), 10000, "Xvfb");
  return { display, stop: () => stop(xvfb) };
}

// A user profile folder (local storage lives below it); kept across restarts within one test.
export function makeProfile() {
  const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-e2e-"));
  const remove = () => {
    try {
      rmSync(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (e) {
      // A helper process of the engine may still be writing its cache; the folder is temporary anyway.
      console.error(`could not remove ${dir}: ${e.message}`);
    }
  };
  return { dir, remove };
}

export class Session {
  // `options.program` runs another copy of the program (an installed one), `options.cwd` starts it
  // in another folder.
  constructor(display, profile, options = {}) {
    this.display = display;
    this.profile = profile;
    this.program = options.program ?? program;
    this.cwd = options.cwd;
  }

  env() {
    return {
      ...process.env,
      DISPLAY: this.display.display,
      LARKSPIRE_TEST_CDP: "1",
      GSETTINGS_BACKEND: "memory",
      NO_AT_BRIDGE: "1",
      GTK_USE_PORTAL: "0",
      XDG_DATA_HOME: path.join(this.profile.dir, "data"),
      XDG_CACHE_HOME: path.join(this.profile.dir, "cache"),
      XDG_CONFIG_HOME: path.join(this.profile.dir, "config"),
    };
  }

  // Starts the program and attaches a WebDriver session to its web view.
  async open() {
    try {
      return await this.start();
    } catch (e) {
      await this.close();
      throw e;
    }
  }

  async start() {
    if (!existsSync(this.program)) throw new Error(`${this.program} is not built`);
    await takePortLock();
    // A program left over from elsewhere may still hold the port.
    await waitFor(async () => !(await portOpen(AUTOMATION_PORT)), 30000, `port ${AUTOMATION_PORT} to be free`);
    this.app = start(this.program, [], this.env(), "quandrel", this.cwd);
    await waitFor(async () => {
      if (this.app.exitCode !== null || this.app.signalCode !== null) {
        throw new Error(`quandrel exited early (${this.app.exitCode ?? this.app.signalCode})`);
      }
      return portOpen(AUTOMATION_PORT);
    }, 20000, "the program's automation endpoint");
    const port = await freePort();
    this.driverProcess = start("WebKitWebDriver", [`--port=${port}`, `--target=127.0.0.1:${AUTOMATION_PORT}`],
      this.env(), "webdriver");
    await waitFor(() => portOpen(port), 10000, "WebKitWebDriver");
    this.driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "quandrel" })
      .build();
    await this.driver.wait(async () => (await this.driver.executeScript("return document.readyState")) === "complete",
      10000);
    return this;
  }

  // Closes the window as the page would (so the profile is written out), then ends the processes.
  running() {
    return !!this.app && this.app.exitCode === null && this.app.signalCode === null;
  }

  async close() {
    // A WebDriver call to a program that is gone may never answer: bound each one.
    const bounded = (p) => Promise.race([p.catch(() => {}), sleep(5000)]);
    if (this.driver && this.running()) {
      await bounded(this.script(`setTimeout(() => window.__QUANDREL_HOST__.request("window.destroy", {}), 50)`));
    }
    if (this.driver) await bounded(this.driver.quit());
    this.driver = null;
    if (this.running()) {
      await Promise.race([new Promise((r) => this.app.once("exit", r)), sleep(5000)]);
    }
    await stop(this.driverProcess);
    await stop(this.app);
    releasePortLock();
  }

  // ---- page helpers ----------------------------------------------------------------------------
  async find(css, ms = 5000) {
    return this.driver.wait(until.elementLocated(By.css(css)), ms);
  }
  async click(css) {
    await (await this.find(css)).click();
  }
  async type(css, text) {
    await (await this.find(css)).sendKeys(text);
  }
  async text(css) {
    return (await this.find(css)).getText();
  }
  async screenshot(name) {
    mkdirSync(artifactsDir, { recursive: true });
    const file = path.join(artifactsDir, `${name}.png`);
    writeFileSync(file, Buffer.from(await this.driver.takeScreenshot(), "base64"));
    return file;
  }
  script(source, ...args) {
    return this.driver.executeScript(source, ...args);
  }

  // Calls through the real bridge; answers {ok: value} or {err: rejection, type: typeof rejection}.
  async invoke(command, args = {}) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__QUANDREL_HOST__.invoke(arguments[0], arguments[1]).then(
         (v) => done({ ok: v === undefined ? null : v }),
         (e) => done({ err: e, type: typeof e, isError: e instanceof Error }));`,
      command, args);
  }
  async request(facility, args = {}) {
    return this.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       window.__QUANDREL_HOST__.request(arguments[0], arguments[1]).then(
         (v) => done({ ok: v === undefined ? null : v }),
         (e) => done({ err: e, type: typeof e, isError: e instanceof Error }));`,
      facility, args);
  }

  // Starts a host request without waiting (a dialog blocks nothing but the answer); `settled` reads it.
  async startRequest(facility, args = {}) {
    const id = `r${Date.now()}${Math.random().toString(36).slice(2)}`;
    await this.script(
      `const id = arguments[0]; (window.__e2e = window.__e2e || {})[id] = { pending: true };
       window.__QUANDREL_HOST__.request(arguments[1], arguments[2]).then(
         (v) => (window.__e2e[id] = { ok: v === undefined ? null : v }),
         (e) => (window.__e2e[id] = { err: e }));`,
      id, facility, args);
    return {
      settled: (ms = 10000) =>
        waitFor(async () => {
          const r = await this.script("return window.__e2e[arguments[0]]", id);
          return r && !r.pending ? r : null;
        }, ms, `the answer of ${facility}`),
    };
  }

  // ---- the desktop outside the page ------------------------------------------------------------
  async xdotool(...args) {
    const { stdout } = await run("xdotool", args, { env: this.env() });
    return stdout.trim();
  }
  async windowId(name, ms = 10000) {
    return waitFor(async () => {
      try {
        const ids = (await this.xdotool("search", "--onlyvisible", "--name", name)).split("\n").filter(Boolean);
        return ids.length ? ids[ids.length - 1] : null;
      } catch {
        return null;
      }
    }, ms, `a window named ${name}`);
  }
  async mainWindowId() {
    return this.windowId("衡镜 · Quandrel");
  }
  // Outer geometry of a window as the X server has it: {x, y, width, height}.
  async geometry(id) {
    const out = await this.xdotool("getwindowgeometry", "--shell", id);
    const v = Object.fromEntries(out.split("\n").map((l) => l.split("=")));
    return { x: Number(v.X), y: Number(v.Y), width: Number(v.WIDTH), height: Number(v.HEIGHT) };
  }
  // The minimum size the window asks for (its size hints).
  async minimumSize(id) {
    const { stdout } = await run("xprop", ["-id", id, "WM_NORMAL_HINTS"], { env: this.env() });
    const m = /minimum size: (\d+) by (\d+)/.exec(stdout);
    return m ? { width: Number(m[1]), height: Number(m[2]) } : null;
  }
  // Answers the open or save dialog titled `title` by typing `filePath` into its location field.
  async answerFileDialog(title, filePath) {
    const id = await this.windowId(title);
    await this.xdotool("windowfocus", "--sync", id);
    // The location field; in a save dialog the proposed name is replaced whole.
    await this.xdotool("key", "ctrl+l");
    await sleep(200);
    await this.xdotool("key", "ctrl+a");
    await this.typeText(filePath);
    await sleep(200);
    await this.xdotool("key", "Return");
  }
  // Types text into the focused window. Characters outside ASCII are typed one by one with a pause:
  // xdotool maps each to a spare key for a moment, and a fast sequence can lose one.
  async typeText(text) {
    for (const part of text.match(/[\x20-\x7e]+|[^\x20-\x7e]/gu) || []) {
      if (/^[\x20-\x7e]+$/.test(part)) {
        await this.xdotool("type", "--delay", "20", part);
      } else {
        await this.xdotool("type", "--delay", "80", part);
        await sleep(120);
      }
    }
  }
  // Cancels the dialog titled `title` with Escape.
  async cancelDialog(title) {
    const id = await this.windowId(title);
    await this.xdotool("windowfocus", "--sync", id);
    await this.xdotool("key", "Escape");
  }
}

const helperDir = path.join(artifactsDir, "bin");

Session.prototype.exited = function exited(ms = 10000) {
  return waitFor(() => this.app.exitCode !== null || this.app.signalCode !== null, ms, "the program to end").then(
    () => this.app.exitCode);
};

// Sends the main window the close request a window manager's close box sends.
Session.prototype.requestClose = async function requestClose() {
  const id = await this.mainWindowId();
  await run(path.join(helperDir, "wm_delete"), [id], { env: this.env() });
};

// Collects the host's events in the page: `events()` answers [[event, payload], ...] so far.
Session.prototype.captureEvents = async function captureEvents(...names) {
  await this.script(`window.__e2eEvents = [];
    window.__QUANDREL_HOST__.emit = (event, payload) => window.__e2eEvents.push([event, payload]);`);
  for (const event of names) {
    const r = await this.request("event.listen", { event });
    if (typeof r.ok !== "number") throw new Error(`event.listen ${event}: ${JSON.stringify(r)}`);
  }
  return { events: () => this.script("return window.__e2eEvents") };
};

// Drags files from a small source window at the screen's top-left corner and drops them at (x, y)
// of the web view (the window sits at its laid-out position).
Session.prototype.dragFiles = async function dragFiles(paths, x, y) {
  const source = start(path.join(helperDir, "drag_source"), paths, this.env(), "drag-source");
  try {
    await this.windowId("^drag-source$");
    const win = await this.geometry(await this.mainWindowId());
    await this.xdotool("mousemove", "40", "30");
    await this.xdotool("mousedown", "1");
    for (let i = 1; i <= 10; i++) {
      await this.xdotool("mousemove", String(40 + ((win.x + x - 40) * i) / 10), String(30 + ((win.y + y - 30) * i) / 10));
      await sleep(50);
    }
    await sleep(300);
    await this.xdotool("mousemove", String(win.x + x), String(win.y + y));
    await sleep(300);
    await this.xdotool("mouseup", "1");
    await Promise.race([new Promise((r) => source.once("exit", r)), sleep(5000)]);
  } finally {
    await stop(source);
  }
};

// Starts the program with the test switch set to `value` (undefined: unset) and without a driver;
// answers whether the automation endpoint listened once the window was up, then closes the window.
export async function automationListensWith(display, profile, value) {
  const session = new Session(display, profile);
  const env = session.env();
  if (value === undefined) delete env.LARKSPIRE_TEST_CDP;
  else env.LARKSPIRE_TEST_CDP = value;
  session.env = () => env;
  await takePortLock();
  try {
    await waitFor(async () => !(await portOpen(AUTOMATION_PORT)), 30000, `port ${AUTOMATION_PORT} to be free`);
    session.app = start(program, [], env, "quandrel-switch");
    await session.mainWindowId();
    await sleep(500);
    const listening = await portOpen(AUTOMATION_PORT);
    await session.requestClose();
    await session.exited();
    return listening;
  } finally {
    await stop(session.app);
    releasePortLock();
  }
}

// Opens a display, a profile and a session for one test file; `done()` tears them down. `options` as
// for `Session`.
export async function launch(options = {}) {
  const display = await startDisplay();
  const profile = makeProfile();
  const session = await new Session(display, profile, options).open().catch(async (e) => {
    await display.stop();
    profile.remove();
    throw e;
  });
  return {
    session,
    display,
    profile,
    async done() {
      await this.session.close();
      await display.stop();
      profile.remove();
    },
  };
}
