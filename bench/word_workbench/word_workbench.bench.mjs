// Word workbench at scale, in the real program through the e2e harness: two documents of 2,000
// blocks each are opened, aligned and drawn in the structured view. Prints the time to the first
// painted comparison, the longest main-thread task seen while opening, scrolling, navigating,
// filtering and searching, and how many pairs the long list has in the page.
//
//   mkdir -p /tmp/e2e-$USER && unshare -n bash -c 'ip link set lo up; export TMPDIR=/tmp/e2e-$USER; \
//     node bench/word_workbench/word_workbench.bench.mjs'
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, waitFor } from "../../e2e/lib/harness.mjs";
import { writeDocx } from "../../e2e/word/fixtures.mjs";
import { openByPath, readEnded } from "./screen.mjs";

const BLOCKS = 2000;
const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-word-bench-"));

// Sections of a heading, prose and now and then a table; the right side has every seventh
// paragraph reworded, every 50th removed and a few added, so the alignment has real work.
function documentItems(revised) {
  const items = [];
  for (let i = 0; items.length < BLOCKS; i++) {
    if (i % 40 === 0) items.push({ heading: `第${i / 40 + 1}章 条款与说明` });
    else if (i % 25 === 0) items.push({ table: [["项目", "数量", "单价"], [`货物${i}`, String(i * 3), `${i}.50`]] });
    else if (revised && i % 50 === 13) continue;
    else if (revised && i % 7 === 0) items.push(`第${i}段：修订后的条款内容，交货期限调整为${i % 28}日，付款比例改为${i % 90}%。`);
    else items.push(`第${i}段：双方约定的条款内容，交货期限为${i % 30}日，付款比例为${i % 100}%，其余按原合同执行。`);
    if (revised && i % 97 === 5) items.push(`新增第${i}段：补充约定。`);
  }
  return items.slice(0, BLOCKS);
}

const left = writeDocx(path.join(dir, "left.docx"), documentItems(false));
const right = writeDocx(path.join(dir, "right.docx"), documentItems(true));

// The figures depend on how busy the machine is: its load is printed before and after.
const load = () => readFileSync("/proc/loadavg", "utf8").trim();
console.log(`load average at the start: ${load()} (${os.cpus().length} processors)`);
const env = await launch();
const s = env.session;
try {
  await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.textContent.includes("Word 对比")).click()`);
  await s.find(".word-workbench");
  await s.script(`const el = document.querySelector('select[aria-label="浏览方式"]');
    el.value = "structured"; el.dispatchEvent(new Event("change"));`);
  // A heartbeat on the page's thread: the longest gap between two ticks bounds the longest task.
  await s.script(`window.__beat = { max: 0, last: performance.now(), phase: {} };
    (function tick() {
      const now = performance.now();
      const gap = now - window.__beat.last;
      if (gap > window.__beat.max) window.__beat.max = gap;
      window.__beat.last = now;
      setTimeout(tick, 0);
    })();`);
  const phase = async (name, action) => {
    await s.script(`window.__beat.max = 0; window.__beat.last = performance.now();`);
    const started = Date.now();
    await action();
    await new Promise((r) => setTimeout(r, 300));
    const gap = await s.script(`return window.__beat.max`);
    console.log(`${name.padEnd(34)} longest task ≈ ${gap.toFixed(0).padStart(5)} ms   (${Date.now() - started} ms in all)`);
    return gap;
  };
  const open = (side, file) => openByPath(s, side, file);
  const idle = () => readEnded(s);

  let firstPaint = 0;
  // The same heartbeat with nothing happening: on a busy machine, the page's thread may simply not
  // be given the processor for a while, which shows up here too.
  const idleGap = await phase("idle for three seconds (baseline)", () => new Promise((r) => setTimeout(r, 3000)));
  const results = [];
  results.push(await phase("open left (2,000 blocks)", async () => {
    await open(0, left);
    await idle();
  }));
  results.push(await phase("open right, align and draw", async () => {
    await s.script(`window.__t0 = performance.now(); window.__painted = null;
      (function look() {
        if (document.querySelector(".word-pair")) requestAnimationFrame(() => (window.__painted = performance.now() - window.__t0));
        else requestAnimationFrame(look);
      })();`);
    await open(1, right);
    await idle();
    firstPaint = await waitFor(() => s.script(`return window.__painted`), 60000, "the first painted pair");
  }));
  const drawn = await s.script(`return { rows: document.querySelectorAll(".word-pair").length,
    status: document.querySelector(".word-status").textContent }`);
  results.push(await phase("scroll through the whole list", async () => {
    await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      const el = document.querySelector(".word-scroll"); let step = 0;
      (function next() {
        el.scrollTop = (el.scrollHeight * step) / 40;
        if (++step > 40) return done();
        requestAnimationFrame(() => requestAnimationFrame(next));
      })();`);
  }));
  results.push(await phase("step through 30 changes", async () => {
    for (let i = 0; i < 30; i++) await s.click('button[aria-label="下一个差异"]');
  }));
  results.push(await phase("last change, then the first", async () => {
    await s.click('button[aria-label="最后差异"]');
    await s.click('button[aria-label="首个差异"]');
  }));
  results.push(await phase("filters: differences, same, all", async () => {
    for (const label of ["显示差异项", "显示相同行", "显示所有"]) await s.click(`button[aria-label="${label}"]`);
  }));
  results.push(await phase("search as one types", async () => {
    await s.type('input[aria-label="查找内容"]', "修订后的");
  }));
  results.push(await phase("independent scrolling on, then off", async () => {
    await s.click(".word-toolbar label:nth-of-type(1) input");
    await s.click(".word-toolbar label:nth-of-type(1) input");
  }));
  console.log(`time to the first painted comparison (right read, align, draw): ${firstPaint.toFixed(0)} ms`);
  console.log(`pairs in the page for the long list: ${drawn.rows}; ${drawn.status.split(" · ").slice(0, 3).join(" · ")}`);
  console.log(`longest task over all structured-view phases: ${Math.max(...results).toFixed(0)} ms (goal: at most 200 ms); ` +
    `idle baseline ${idleGap.toFixed(0)} ms`);
  console.log(`load average at the end: ${load()}`);
  await s.screenshot("word-bench");
} finally {
  await env.done();
  rmSync(dir, { recursive: true, force: true });
}
