// The text workbench driven as a person would: paths typed into the file strip, clicks on the
// editors' rendered lines, keys from the X server. Shared by the text workbench's end-to-end files.
import { mkdtempSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { Key } from "selenium-webdriver";
import { launch, waitFor } from "../lib/harness.mjs";

export const EDITOR = {
  left: ".text-editors .original-in-monaco-diff-editor",
  right: ".text-editors .modified-in-monaco-diff-editor",
};
const PATH_INPUT = { left: "左侧文本路径", right: "右侧文本路径" };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Writes the named fixtures into a fresh folder; answers their paths by name. */
export function fixtures(files) {
  const dir = mkdtempSync(path.join(os.tmpdir(), "text-e2e-"));
  const paths = {};
  for (const [name, bytes] of Object.entries(files)) {
    paths[name] = path.join(dir, `${name}.txt`);
    writeFileSync(paths[name], bytes);
  }
  return paths;
}

/** Starts the program, opens the text workbench and answers the helpers that drive it. */
export async function openWorkbench() {
  const env = await launch();
  const s = env.session;
  await s.click(".tool-list button:nth-child(3)");
  await s.find(`${EDITOR.left} .view-lines`, 20000);
  const LEFT = PATH_INPUT;

  // Texts are read as the document holds them (a clipped status text still counts).
  const txt = (css) => s.script(`return document.querySelector(arguments[0])?.textContent.trim() ?? null`, css);
  const status = () => txt(".text-status");
  const alertText = async () =>
    s.script(`return document.querySelector(".text-error-message")?.textContent ?? ""`);
  const count = async () => txt(".lk-statusbar > span:first-child");
  // Rendered lines of an editor, top to bottom.
  const lines = (selector) =>
    s.script(
      `const root = document.querySelector(arguments[0]);
       if (!root) return null;
       return [...root.querySelectorAll(".view-lines .view-line")]
         .map((e) => [parseFloat(e.style.top), e.textContent.replace(/\\u00a0/g, " ")])
         .sort((a, b) => a[0] - b[0]).map((x) => x[1]);`,
      selector,
    );
  const waitLines = (selector, expected) =>
    waitFor(async () => JSON.stringify(await lines(selector)) === JSON.stringify(expected), 8000,
      `${selector} to show ${JSON.stringify(expected)}`).catch(async (e) => {
      throw new Error(`${e.message}; shows ${JSON.stringify(await lines(selector))}`);
    });
  const idle = async () => {
    await sleep(300);
    await waitFor(async () => (await s.script(`return document.querySelector(".text-workbench").getAttribute("aria-busy")`)) !== "true",
      10000, "the workbench to be idle");
  };

  // Types a path and Enter; waits until the read has been answered (the status names the file, or
  // the alert shows why not: a text or a pattern).
  async function open(side, p, refusal = "") {
    const input = await s.find(`input[aria-label="${LEFT[side]}"]`);
    // Emptied with an input event, unlike the driver's clear(): without one, a redraw of the screen
    // before the typing would put the old path back.
    await s.script(`arguments[0].value = ""; arguments[0].dispatchEvent(new Event("input"));`, input);
    await input.sendKeys(p, Key.ENTER);
    await sleep(300);
    await waitFor(async () => {
      if ((await s.script(`return document.querySelector(".text-workbench").getAttribute("aria-busy")`)) === "true") return false;
      // A path typed with blanks and quotes around it opens the file it names.
      if (!refusal) return (await status()).startsWith(`已打开 ${path.basename(p.trim().replace(/^["']|["']$/g, ""))}`);
      const shown = await alertText();
      return refusal instanceof RegExp ? refusal.test(shown) : shown === refusal;
    }, 10000, `${p} to open`).catch(async (e) => {
      throw new Error(`${e.message}; the alert says ${JSON.stringify(await alertText())}, the status ${JSON.stringify(await status())}`);
    });
  }
  // Waits for the count of a difference that is no longer pending (the filter buttons are enabled again).
  async function waitCount(n) {
    await waitFor(async () => (await count()) === `${n} 个差异段` &&
      (await s.script(`return !document.querySelector('button[aria-label="显示所有"]').disabled`)), 8000, `${n} changes`);
  }
  // Puts the caret at the start of a line of a side's editor by clicking its line number's row.
  async function caretTo(side, line) {
    const [x, y] = await waitFor(() => s.script(
      `const root = document.querySelector(arguments[0]);
       const rows = [...root.querySelectorAll(".view-lines .view-line")].sort((a, b) => parseFloat(a.style.top) - parseFloat(b.style.top));
       if (rows.length < arguments[1]) return null;
       const r = rows[arguments[1] - 1].getBoundingClientRect();
       return [Math.round(r.left + 3), Math.round(r.top + r.height / 2)];`,
      EDITOR[side], line), 8000, `line ${line} of the ${side} editor`);
    await s.driver.actions().move({ x, y, origin: "viewport" }).click().perform();
    await press("Home");
  }
  // Keys come from the X server, as a person types them: a key name (xdotool's) or a text.
  // Focusing a window that has the focus already sends it focus events of its own, which the editors
  // take as a new focus: only a window without the focus is focused.
  const focusWindow = async () => {
    const id = await s.mainWindowId();
    if ((await s.xdotool("getwindowfocus").catch(() => "")) !== id) await s.xdotool("windowfocus", "--sync", id);
  };
  const press = async (...names) => {
    await focusWindow();
    await s.xdotool("key", "--clearmodifiers", ...names);
    await sleep(150);
  };
  const keys = async (text) => {
    await focusWindow();
    await s.typeText(text);
    await sleep(150);
  };
  const saveAll = () => press("ctrl+s");

  // Clicks the middle of an element with the pointer (the editors stack layers over their zones).
  // With "topmost", the matching element highest on the screen (the editors keep their own DOM order).
  async function clickOn(css, which = "first") {
    const [x, y] = await waitFor(() => s.script(
      `const all = [...document.querySelectorAll(arguments[0])];
       if (arguments[1] === "topmost") all.sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top);
       const el = all[0];
       if (!el) return null;
       const r = el.getBoundingClientRect();
       return [Math.round(r.left + Math.min(20, r.width / 2)), Math.round(r.top + r.height / 2)];`, css, which),
      8000, css);
    await s.driver.actions().move({ x, y, origin: "viewport" }).click().perform();
  }
  // Clicks a side's missing-lines placeholder as drawn: a filler of no height (the library keeps one
  // for each change of equal line counts) and one not laid out yet (no size until the editor renders
  // again) are passed over.
  async function clickPlaceholder(side) {
    const [x, y] = await waitFor(() => s.script(
      `const zone = [...document.querySelectorAll(arguments[0] + " .diagonal-fill")].find((e) => e.getBoundingClientRect().height > 0);
       if (!zone) return null;
       const r = zone.getBoundingClientRect();
       return [Math.round(r.left + Math.min(20, r.width / 2)), Math.round(r.top + r.height / 2)];`, EDITOR[side]),
    8000, `a placeholder of the ${side} editor`);
    await s.driver.actions().move({ x, y, origin: "viewport" }).click().perform();
  }
  return { env, s, txt, status, alertText, count, lines, waitLines, idle, open, waitCount, caretTo, press, keys, saveAll, clickOn, clickPlaceholder };
}
