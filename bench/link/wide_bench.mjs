// The tables of 15,000,000 cells opened in the real program as the association screen's main table
// (make_wide.py writes them into the temporary folder): the time from Enter to the paint of the shown
// table, then a left join with a small source, two option changes, and the peak memory of the back
// end (the program's own process) and of the web view's processes. A fresh program per table, so
// each peak is that table's. Run inside a network namespace of your own (see e2e/README.md):
//   node bench/link/wide_bench.mjs [numbers|text ...]
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "../../e2e/lib/harness.mjs";
import { openFile } from "./screen.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const cache = path.join(os.tmpdir(), "quandrel-link-bench");
const which = process.argv.slice(2);
if (!which.length) which.push("numbers", "text");
if (!which.every((w) => existsSync(path.join(cache, `wide-${w}.xlsx`)))) {
  execFileSync("/usr/bin/python3", [path.join(here, "make_wide.py"), cache]);
}

// The program's process and everything it started (the web view's processes), with their peaks.
const status = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return "";
  }
};
const field = (text, name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(text)?.[1] ?? 0) * 1024;
function tree(root) {
  const parents = new Map();
  for (const d of readdirSync("/proc")) {
    if (!/^\d+$/.test(d)) continue;
    const s = status(d);
    parents.set(Number(d), { ppid: field(s, "PPid") / 1024, name: /^Name:\s+(.*)$/m.exec(s)?.[1] ?? "" });
  }
  const out = [root];
  for (let i = 0; i < out.length; i++) for (const [pid, p] of parents) if (p.ppid === out[i]) out.push(pid);
  return out.map((pid) => ({ pid, name: parents.get(pid)?.name ?? "", peak: field(status(pid), "VmHWM"), now: field(status(pid), "VmRSS") }));
}
const mb = (bytes) => `${(bytes / 1e6).toFixed(0)} MB`;
// The web view's process now and at its peak, as a note beside a step.
const web = (pid) => {
  const p = tree(pid).find((q) => q.name.startsWith("WebKitWebProces"));
  return p ? `web view ${mb(p.now)} (peak ${mb(p.peak)})` : "";
};

const timed = (s, script) =>
  s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const t = performance.now();
    (${script})();
    const poll = () => {
      if (document.querySelector(".lm .lk-statusbar span")?.textContent === "正在处理…") return setTimeout(poll, 5);
      requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t)));
    };
    setTimeout(poll, 0);`);
const change = (css, value) => `() => { const e = document.querySelector(${JSON.stringify(css)});
  e.value = ${JSON.stringify(String(value))}; e.dispatchEvent(new Event("change")); }`;
// Types the path and presses Enter; the time until the table is shown and painted.
// Shown: the main table's columns offered for its key; once a source is there, the result's rows.
const open = (s, css, file) =>
  openFile(s, css, file, css.includes("source") ? `document.querySelector(".lm .grid tbody tr:not(.spacer)")`
    : `document.querySelector(".lm .key select")?.options.length`);
const counts = (s) => s.script(`return document.querySelector(".lm .lm-counts")?.textContent.replace(/\\s+/g, " ").trim() ?? ""`);

// The program's memory at one moment, all its processes together, sampled every 20 ms: the peaks
// of the processes fall at different moments (the back end's while it reads, the web view's after).
function sampler(pid) {
  let most = 0;
  const timer = setInterval(() => {
    most = Math.max(most, tree(pid).reduce((a, p) => a + p.now, 0));
  }, 20);
  return { most: () => most, stop: () => clearInterval(timer) };
}

for (const w of which) {
  const env = await launch();
  const s = env.session;
  let sampling = null;
  try {
    await s.driver.manage().setTimeouts({ script: 600000 });
    await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.textContent.includes("关联补全")).click()`);
    await s.find(".lm");
    const idle = tree(s.app.pid);
    sampling = sampler(s.app.pid);
    const file = path.join(cache, `wide-${w}.xlsx`);
    console.log(`wide-${w}.xlsx (${(readFileSync(file).length / 1e3).toFixed(0)} KB), 15,000,000 cells, as the main table`);
    const [ms, read, alert] = await open(s, ".lm .base-path", file);
    if (alert) throw new Error(alert);
    console.log(`  open to the shown table                ${ms.toFixed(0).padStart(6)} ms (the answer in the page at ${read.toFixed(0)} ms); ${web(s.app.pid)}`);
    const shown = tree(s.app.pid);
    const shownAtOnce = sampling.most();
    await s.screenshot(`link-wide-${w}-main`);
    const [joinMs, , joinAlert] = await open(s, ".lm .source-path", path.join(cache, "wide-source.xlsx"));
    if (joinAlert) throw new Error(joinAlert);
    if (w === "text") {
      const ms2 = await timed(s, change(`.lm .key select[aria-label="来源关联字段 1"]`, 2));
      console.log(`  source read and joined                 ${joinMs.toFixed(0).padStart(6)} ms; key → 文字键 ${ms2.toFixed(0)} ms; ${web(s.app.pid)}`);
    } else console.log(`  source read and joined                 ${joinMs.toFixed(0).padStart(6)} ms; ${web(s.app.pid)}`);
    console.log(`  ${await counts(s)}`);
    await s.screenshot(`link-wide-${w}-joined`);
    for (const [label, css, value] of [
      ["field mode → append", ".lm select.field-mode", "append"],
      ["join → inner", ".lm select.join", "inner"],
      ["join → left", ".lm select.join", "left"],
    ]) console.log(`  ${label.padEnd(38)} ${(await timed(s, change(css, value))).toFixed(0).padStart(6)} ms; ${web(s.app.pid)}`);
    await s.screenshot(`link-wide-${w}-changed`);
    const end = tree(s.app.pid);
    const own = (t) => t.filter((p) => p.peak > 0);
    const line = (t, key) => own(t).map((p) => `${p.name} ${mb(p[key])}`).join(", ");
    console.log(`  peak memory before the open: ${line(idle, "peak")}; together ${mb(own(idle).reduce((a, p) => a + p.peak, 0))}`);
    console.log(`  peak memory when shown: ${line(shown, "peak")}; together ${mb(own(shown).reduce((a, p) => a + p.peak, 0))}`);
    console.log(`  the whole program at one moment, at most: ${mb(shownAtOnce)} until shown, ${mb(sampling.most())} to the end`);
    console.log(`  memory at the end: ${line(end, "now")}`);
    console.log(`  peak memory at the end: ${line(end, "peak")}; together ${mb(own(end).reduce((a, p) => a + p.peak, 0))}`);
  } finally {
    sampling?.stop();
    await env.done();
  }
}
