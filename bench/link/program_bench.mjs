// The association screen in the real program: opens generated base and source workbooks of each size,
// then times a recomputation and the paint that follows for several changes of the node's rules.
// Run inside a network namespace of your own (see e2e/README.md):
//   node bench/link/program_bench.mjs [rows ...]        (default 200000 1000000)
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { launch } from "../../e2e/lib/harness.mjs";
import { openFile } from "./screen.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const sizes = process.argv.slice(2).map(Number);
if (!sizes.length) sizes.push(200000, 1000000);
const cache = path.join(os.tmpdir(), "quandrel-link-bench");
mkdirSync(cache, { recursive: true });

// Time from the change to the second animation frame after it: the update and its paint.
const timed = (s, script) =>
  s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const t = performance.now();
    (${script})();
    requestAnimationFrame(() => requestAnimationFrame(() => done(performance.now() - t)));`);
const change = (css, value) => `() => { const e = document.querySelector(${JSON.stringify(css)});
  if (e.type === "checkbox") e.click(); else { e.value = ${JSON.stringify(value)}; e.dispatchEvent(new Event("change")); } }`;
const counts = (s) => s.script(`return document.querySelector(".lm .lm-counts").textContent.replace(/\\s+/g, " ").trim()`);

const env = await launch();
const s = env.session;
try {
  await s.driver.manage().setTimeouts({ script: 900000 });
  await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.textContent.includes("关联补全")).click()`);
  await s.find(".lm");
  for (const n of sizes) {
    const base = path.join(cache, `base-${n}.xlsx`);
    const source = path.join(cache, `source-${n}.xlsx`);
    if (!existsSync(base) || !existsSync(source)) {
      execFileSync("/usr/bin/python3", [path.join(here, "make_tables.py"), String(n), base, source]);
    }
    console.log(`${n.toLocaleString("en")} × ${n.toLocaleString("en")} rows`);
    // Types the path and presses Enter; reports the time until the host's answer is parsed (the read)
    // and from there to the paint after the screen has joined and drawn it.
    const open = async (css, file) => {
      const [total, read, alert] = await openFile(s, css, file);
      if (alert) throw new Error(alert);
      return `${read.toFixed(0).padStart(6)} ms + ${(total - read).toFixed(0).padStart(5)} ms`;
    };
    // The rules a source node starts with, so every size times the same changes from the same state.
    await s.script(`const set = (css, value) => { const e = document.querySelector(css); e.value = value; e.dispatchEvent(new Event("change")); };
      set(".lm select.join", "left"); set(".lm select.field-mode", "empty");
      const box = document.querySelector(".lm input.ignore-case"); if (box.checked) box.click();
      [...document.querySelectorAll(".lm .lm-views button")][0].click();`);
    console.log(`  read base + show it                  ${await open(".lm .base-path", base)}`);
    console.log(`  read source + join and render        ${await open(".lm .source-path", source)}`);
    console.log(`  ${await counts(s)}`);
    for (const [label, css, value] of [
      ["join → inner (output + review)", ".lm select.join", "inner"],
      ["join → full", ".lm select.join", "full"],
      ["join → left (review is the output)", ".lm select.join", "left"],
      ["field mode → append", ".lm select.field-mode", "append"],
      ["field mode → empty", ".lm select.field-mode", "empty"],
      ["ignoreCase on (new key index)", ".lm input.ignore-case", null],
      ["ignoreCase off (index kept)", ".lm input.ignore-case", null],
      ["view → unmatched", null, null],
    ]) {
      const script = css
        ? change(css, value)
        : `() => [...document.querySelectorAll(".lm .lm-views button")].find((b) => b.textContent.includes("近似")).click()`;
      const ms = await timed(s, script);
      console.log(`  ${label.padEnd(36)} ${ms.toFixed(0).padStart(6)} ms`);
    }
    await s.script(`[...document.querySelectorAll(".lm .lm-views button")][0].click()`);
    const scroll = await timed(s, `() => { const g = document.querySelector(".lm .grid"); g.scrollTop = g.scrollHeight / 2; g.dispatchEvent(new Event("scroll")); }`);
    console.log(`  scroll to the middle                 ${scroll.toFixed(0).padStart(6)} ms`);
    await s.screenshot(`link-bench-${n}`);
  }
} finally {
  await env.done();
}
