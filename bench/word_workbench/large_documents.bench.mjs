// The Word workbench's layout view with the largest documents it takes, in the real program through
// the e2e harness: a document of about 19 MB that is mostly one picture, and a pair of long contracts
// of 2,000 blocks each (about 300 printed pages) aligned and previewed side by side. Prints, per case,
// the longest stretch the page's thread was held (the longest gap of a 10 ms beat), the time to the
// first page in the preview and the time until the preview is complete; for the pair also while
// both previews are scrolled together and while changes are stepped through, and for the first of
// the pair while it is previewed and aligned beside the small document.
//
//   mkdir -p /tmp/e2e-$USER && unshare -n bash -c 'ip link set lo up; export TMPDIR=/tmp/e2e-$USER; \
//     node bench/word_workbench/large_documents.bench.mjs'
import { mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, waitFor } from "../../e2e/lib/harness.mjs";
import { longContract, noisePng, writeDocx } from "../../e2e/word/fixtures.mjs";
import { openByPath, readEnded } from "./screen.mjs";

const dir = mkdtempSync(path.join(os.tmpdir(), "quandrel-word-large-"));
const photo = writeDocx(path.join(dir, "photo.docx"), ["大图文档", "图片之后的正文"], { "photo.png": noisePng(2500, 2500) });
const small = writeDocx(path.join(dir, "small.docx"), ["甲", "乙"]);
const left = writeDocx(path.join(dir, "contract-left.docx"), longContract(2000, false));
const right = writeDocx(path.join(dir, "contract-right.docx"), longContract(2000, true));
const mb = (file) => (statSync(file).size / 1e6).toFixed(1);
const kb = (file) => (statSync(file).size / 1e3).toFixed(0);

const load = () => readFileSync("/proc/loadavg", "utf8").trim();
console.log(`load average at the start: ${load()} (${os.cpus().length} processors)`);
console.log(`picture document ${mb(photo)} MB; contracts of 2,000 blocks each, ${kb(left)} KB and ${kb(right)} KB packed`);
const env = await launch();
const s = env.session;
const row = (name, value) => console.log(`${name.padEnd(52)} ${value}`);
try {
  await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.textContent.includes("Word 对比")).click()`);
  await s.find(".word-workbench");
  // The beat, and a watch for the first page and the end of the render in each preview, both
  // timed from the moment `arm` is called.
  await s.script(`window.__beat = { max: 0, last: performance.now(), long: [], t0: 0 };
    setInterval(() => {
      const now = performance.now();
      if (now - window.__beat.last > 150) window.__beat.long.push(Math.round(now - window.__beat.last) + " ms at " + Math.round(now - window.__beat.t0));
      window.__beat.max = Math.max(window.__beat.max, now - window.__beat.last);
      window.__beat.last = now;
    }, 10);
    window.__arm = () => {
      window.__beat.max = 0; window.__beat.last = performance.now(); window.__beat.long = [];
      const t0 = (window.__beat.t0 = performance.now());
      window.__seen = { first: [null, null], done: [null, null] };
      // Only previews made after this moment count: a side whose document stays keeps its preview.
      const before = new Set(document.querySelectorAll(".word-preview"));
      const round = (window.__round = (window.__round || 0) + 1);
      (function look() {
        if (window.__round !== round) return;
        [...document.querySelectorAll(".word-preview-slot")].forEach((slot, side) => {
          const pane = slot.querySelector(".word-preview");
          if (!pane || before.has(pane)) return;
          const doc = pane.querySelector("iframe")?.contentDocument;
          if (window.__seen.first[side] === null && doc && doc.querySelector("#document article p")) window.__seen.first[side] = performance.now() - t0;
          const loading = [...pane.querySelectorAll(".lk-alert")].some((a) => a.textContent.startsWith("正在排版预览"));
          if (window.__seen.done[side] === null && window.__seen.first[side] !== null && !loading) window.__seen.done[side] = performance.now() - t0;
        });
        requestAnimationFrame(look);
      })();
    };`);
  const open = (side, file) => openByPath(s, side, file);
  const idle = () => readEnded(s);
  const beat = () => s.script(`return window.__beat.max`);
  // The stretches over 150 ms since the last `arm`, with when they ended.
  const stretches = () => s.script(`return window.__beat.long.join(", ")`);
  const resetBeat = () => s.script(`window.__beat.max = 0; window.__beat.last = performance.now();`);
  const settle = (ms) => new Promise((r) => setTimeout(r, ms));

  // ---- the 19 MB document -----------------------------------------------------------------------
  await open(1, small);
  await idle();
  await settle(1000);
  await s.script(`window.__arm()`);
  const started = Date.now();
  await open(0, photo);
  await waitFor(() => s.script(`const image = document.querySelector(".word-preview iframe")?.contentDocument?.querySelector("#document img");
    return !!image && image.complete && image.naturalWidth > 1 && window.__seen.done[0] !== null`), 120000, "the picture");
  const pictureShown = Date.now() - started;
  await settle(500);
  const photoSeen = await s.script(`return window.__seen`);
  const photoBeat = await beat();
  // A small file opened right after: how long until its error shows.
  await s.script(`window.__t = performance.now();
    const input = document.querySelector('input[aria-label="左侧Word路径"]');
    input.value = "/nonexistent/小文件.docx"; input.dispatchEvent(new Event("input"));
    input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
    (function look() {
      if (document.querySelector(".word-workbench > .lk-alert-error")) window.__errorAfter = performance.now() - window.__t;
      else requestAnimationFrame(look);
    })();`);
  const errorAfter = await waitFor(() => s.script(`return window.__errorAfter ?? null`), 30000, "the error");
  row("19 MB picture document: longest stretch", `${photoBeat.toFixed(0)} ms`);
  row("  stretches over 150 ms", await stretches());
  row("19 MB picture document: first page in the preview", `${photoSeen.first[0].toFixed(0)} ms`);
  row("19 MB picture document: picture shown", `${pictureShown} ms`);
  row("a small file opened next: its error shown after", `${errorAfter.toFixed(0)} ms`);
  await s.screenshot("word-large-photo");

  // ---- the pair of long contracts ---------------------------------------------------------------
  // The left one first, beside the small document: its previews are aligned with some two thousand
  // gaps on the small side.
  await s.script(`window.__arm()`);
  await open(0, left);
  await idle();
  // The left preview alone first, so that what follows is the right document's.
  await waitFor(() => s.script(`const pane = document.querySelector(".word-preview-slot .word-preview");
    return !!pane && !!pane.querySelector("iframe").contentDocument.querySelector("article p") &&
      ![...pane.querySelectorAll(".lk-alert")].some((a) => a.textContent.startsWith("正在排版预览"))`), 180000, "the left preview");
  await settle(2000);
  row("long beside small: open, render, align: longest stretch", `${(await beat()).toFixed(0)} ms`);
  row("  stretches over 150 ms", await stretches());
  await s.script(`window.__arm()`);
  const pairStarted = Date.now();
  await open(1, right);
  await waitFor(() => s.script(`return window.__seen.done[1] !== null`), 180000, "the right preview");

  // Alignment of the previews follows the render of both.
  await waitFor(() => s.script(`return [...document.querySelectorAll(".word-preview iframe")].every((f) =>
    f.contentDocument.querySelectorAll(".lk-alignment-gap").length > 0)`), 60000, "the aligned previews");
  const bothDone = Date.now() - pairStarted;
  await settle(1500);
  const pairSeen = await s.script(`return window.__seen`);
  const pairBeat = await beat();
  const pages = await s.script(`return [...document.querySelectorAll(".word-preview iframe")].map((f) =>
    f.contentDocument.querySelectorAll("section.docx").length + " pages, " + f.contentDocument.documentElement.scrollHeight + " px")`);
  row("pair: open right, render and align both: longest stretch", `${pairBeat.toFixed(0)} ms`);
  row("  stretches over 150 ms", await stretches());
  row("pair: first page in the right preview", `${pairSeen.first[1].toFixed(0)} ms`);
  row("pair: right preview complete", `${pairSeen.done[1].toFixed(0)} ms (aligned with the left after ${bothDone} ms)`);
  row("pair: preview sizes", pages.join("; "));
  await s.screenshot("word-large-pair");

  await resetBeat();
  await s.driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    const frame = document.querySelector(".word-preview iframe");
    const root = frame.contentDocument.scrollingElement; let step = 0;
    (function next() {
      frame.contentWindow.scrollTo(0, ((root.scrollHeight - root.clientHeight) * step) / 30);
      if (++step > 30) return setTimeout(done, 500);
      requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(next)));
    })();`);
  row("pair: scroll the left preview through, the right following", `longest stretch ${(await beat()).toFixed(0)} ms`);

  await resetBeat();
  const stepStarted = Date.now();
  for (let i = 0; i < 15; i++) await s.click('button[aria-label="下一个差异"]');
  await s.click('button[aria-label="最后差异"]');
  await s.click('button[aria-label="首个差异"]');
  await settle(500);
  row("pair: step through 15 changes, last, first", `longest stretch ${(await beat()).toFixed(0)} ms (${Date.now() - stepStarted} ms in all)`);
  const status = await s.script(`return [...document.querySelectorAll(".word-preview .lk-alert")].map((a) => a.textContent)`);
  row("pair: preview status after the steps", status.join(" | "));
  await s.screenshot("word-large-pair-stepped");
  console.log(`load average at the end: ${load()}`);
} finally {
  await env.done();
  rmSync(dir, { recursive: true, force: true });
}
