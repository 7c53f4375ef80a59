// The text workbench's difference in the real program, through the end-to-end harness: each pair of
// pairs.mjs is opened (left text, then right text) and the page's own round trip to its difference
// worker is timed, from the request the provider posts to the answer that comes back (the worker
// splits the texts, computes the line difference, has its helpers refine the changed regions, and
// answers). Also printed: the time from asking for the right text to the change count on screen, the
// change count, and the status line (which names the 5-second limit when it was reached).
//   node bench/text_screen/diff_screen_bench.mjs [pair number ...]    (after building build/bin/quandrel)
// Run it inside a private network namespace like the end-to-end tests (see e2e/README.md).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, waitFor } from "../../e2e/lib/harness.mjs";
import { pairs } from "./pairs.mjs";

// The largest text the workbench opens (bytes; the texts here are ASCII, one byte a character).
const LIMIT = 10 * 1024 * 1024;
const chosen = process.argv.slice(2).map(Number);
const dir = mkdtempSync(path.join(os.tmpdir(), "diff-screen-bench-"));
const load = () => os.loadavg().map((l) => l.toFixed(2)).join(" ");
console.log(`machine: ${os.cpus().length} processors, load average ${load()} at the start`);

const env = await launch();
const s = env.session;
try {
  await s.click(".tool-list button:nth-child(3)");
  await s.find(".text-editors .original-in-monaco-diff-editor .view-lines", 30000);
  // Every request to a difference worker and its answer, with the page's clock.
  await s.script(`
    const trips = (window.__trips = []);
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (message, ...rest) {
      if (message && typeof message.serial === "number" && message.payload) {
        if (!this.__timed) {
          this.__timed = true;
          this.addEventListener("message", (event) => {
            const trip = trips.find((t) => t.worker === this && t.serial === event.data.serial);
            if (trip) trip.answered = performance.now();
          });
        }
        trips.push({ worker: this, serial: message.serial, posted: performance.now(), answered: 0 });
      }
      return post.call(this, message, ...rest);
    };`);
  const status = () => s.script(`return document.querySelector(".text-status").textContent`);
  const count = () => s.script(`return document.querySelector(".lk-statusbar > span:first-child").textContent`);
  const open = async (label, file) => {
    await s.script(
      `const input = document.querySelector(arguments[0]);
       input.value = arguments[1];
       input.dispatchEvent(new Event("input"));
       window.__asked = performance.now();
       input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`,
      `input[aria-label="${label}"]`, file);
    await waitFor(async () => (await status()).startsWith(`已打开 ${path.basename(file)}`) || (await status()).startsWith("差异计算超过"),
      120000, `the text ${path.basename(file)}`);
  };
  // Waits until a request made after the last open was answered and nothing was asked for a second
  // since (the library asks a moment after the text went in; when it asks nothing for 3 s, the last
  // answer stands).
  const settled = () => waitFor(() => s.script(`
    const last = window.__trips[window.__trips.length - 1];
    const now = performance.now();
    return last !== undefined && last.answered > 0 && now - last.answered > 1000 && (last.posted > window.__asked || now - window.__asked > 3000);`),
  120000, "the difference");
  const list = pairs();
  for (const [k, pair] of list.entries()) {
    if (chosen.length && !chosen.includes(k + 1)) continue;
    if (pair.left.length > LIMIT || pair.right.length > LIMIT) {
      console.log(`\n${k + 1}. ${pair.name}: larger than the workbench opens (10 MiB a text), left out`);
      continue;
    }
    const left = path.join(dir, `pair${k + 1}-left.txt`);
    const right = path.join(dir, `pair${k + 1}-right.txt`);
    writeFileSync(left, pair.left);
    writeFileSync(right, pair.right);
    await open("左侧文本路径", left);
    await settled();
    await s.script(`window.__trips.length = 0;
      const m = (window.__shown = { at: 0, longest: 0 });
      let last = performance.now();
      m.timer = setInterval(() => {
        const now = performance.now();
        m.longest = Math.max(m.longest, now - last);
        last = now;
      }, 10);
      const bar = document.querySelector(".lk-statusbar > span:first-child");
      const before = bar.textContent;
      new MutationObserver((_, o) => { if (bar.textContent !== before && !m.at) { m.at = performance.now(); o.disconnect(); } })
        .observe(document.querySelector(".lk-statusbar"), { subtree: true, characterData: true, childList: true });`);
    const startLoad = load();
    await open("右侧文本路径", right);
    await settled();
    const [trips, asked, shown, longest] = await s.script(`clearInterval(window.__shown.timer);
      return [window.__trips.map((t) => [t.posted, t.answered]), window.__asked, window.__shown.at, window.__shown.longest]`);
    const [posted, answered] = trips[trips.length - 1];
    const lines = (t) => t.split("\n").length - 1;
    console.log(`\n${k + 1}. ${pair.name}: ${lines(pair.left).toLocaleString("en")} and ${lines(pair.right).toLocaleString("en")} lines; load ${startLoad} → ${load()}`);
    console.log(`  worker round trip: ${Math.round(answered - posted).toLocaleString("en")} ms (${trips.length} request(s) after the right text was asked for)`);
    console.log(`  asked for the right text → change count shown: ${shown ? `${Math.round(shown - asked).toLocaleString("en")} ms` : "count unchanged"}`);
    console.log(`  longest stretch of the page's main thread meanwhile: ${Math.round(longest).toLocaleString("en")} ms`);
    console.log(`  shown: ${await count()}; status: ${await status()}`);
    await s.screenshot(`diff-screen-bench-${k + 1}`);
  }
  console.log(`\nload average ${load()} at the end`);
} finally {
  await env.done();
  rmSync(dir, { recursive: true, force: true });
}
