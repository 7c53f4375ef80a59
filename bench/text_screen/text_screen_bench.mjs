// Text workbench at scale, in the real program through the end-to-end harness: two texts of 100,000
// lines with about 5 % of their lines changed. Prints the time from asking for the second file to the
// first painted difference, the time until the open finished, and the longest stretch the page's
// main thread was busy (a 10 ms timer probe; the web view has no long-task observer of its own).
//   node bench/text_screen/text_screen_bench.mjs        (after building build/bin/quandrel)
// Run it inside a private network namespace like the end-to-end tests (see e2e/README.md).
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, waitFor } from "../../e2e/lib/harness.mjs";
import { LINES, benchTexts } from "./texts.mjs";

const { left, right, changed } = benchTexts(LINES);
const dir = mkdtempSync(path.join(os.tmpdir(), "text-bench-"));
const leftPath = path.join(dir, "left.txt");
const rightPath = path.join(dir, "right.txt");
writeFileSync(leftPath, left.join("\n") + "\n");
writeFileSync(rightPath, right.join("\n") + "\n");
const load = () => os.loadavg().map((l) => l.toFixed(2)).join(" ");
console.log(`machine: ${os.cpus().length} processors, load average ${load()} at the start`);
console.log(`texts: ${LINES} and ${right.length} lines, ${changed} lines changed (${((100 * changed) / LINES).toFixed(1)} %)`);

const env = await launch();
const s = env.session;
try {
  await s.click(".tool-list button:nth-child(3)");
  await s.find(".text-editors .original-in-monaco-diff-editor .view-lines", 30000);
  const open = async (label, p) => {
    await s.script(
      `const input = document.querySelector(arguments[0]);
       input.value = arguments[1];
       input.dispatchEvent(new Event("input"));`,
      `input[aria-label="${label}"]`, p);
  };
  await open("左侧文本路径", leftPath);
  await s.script(`document.querySelector('input[aria-label="左侧文本路径"]').dispatchEvent(
    new KeyboardEvent("keydown", { key: "Enter", bubbles: true }))`);
  await waitFor(async () => (await s.script(`return document.querySelector(".text-status").textContent`)).startsWith("已打开"),
    60000, "the left text");
  await new Promise((r) => setTimeout(r, 1500));
  await open("右侧文本路径", rightPath);
  // The probe and the paint watch start together with the open of the second text.
  await s.script(`
    const m = (window.__bench = { gaps: [], start: performance.now(), painted: 0, opened: 0 });
    let last = performance.now();
    m.timer = setInterval(() => {
      const now = performance.now();
      m.gaps.push(now - last);
      if (now - last > 200) m.long.push([Math.round(last - m.start), Math.round(now - last)]);
      if (now - last > 25) m.busy.push([Math.round(last - m.start), Math.round(now - last)]);
      last = now;
    }, 10);
    m.long = []; m.busy = []; m.counts = []; m.prof = []; m.rafs = []; m.frames = []; m.tasks = [];
    // Every animation-frame callback of the page (the editors render in one) is timed, and a message
    // posted from a frame callback of our own arrives when the page's rendering of that frame (the
    // remaining callbacks, style, layout and painting) is over.
    const raf = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => raf((time) => {
      const t0 = performance.now();
      try { callback(time); } finally {
        const d = performance.now() - t0;
        if (d >= 4) m.rafs.push([Math.round(t0 - m.start), Math.round(d)]);
      }
    });
    const label = (f) => (f.name || String(f).slice(0, 70)).replace(/\s+/g, " ");
    const timed = (kind, callback) => function (...args) {
      const t0 = performance.now();
      try { return callback.apply(this, args); } finally {
        const d = performance.now() - t0;
        m.tasks.push([Math.round(t0 - m.start), Math.round(d), kind + " " + label(callback)]);
      }
    };
    const timeout = window.setTimeout.bind(window);
    window.setTimeout = (callback, ...rest) => timeout(typeof callback === "function" ? timed("timeout", callback) : callback, ...rest);
    if (window.requestIdleCallback) {
      const idle = window.requestIdleCallback.bind(window);
      window.requestIdleCallback = (callback, ...rest) => idle(timed("idle", callback), ...rest);
    }
    const channel = new MessageChannel();
    let frameStart = 0;
    channel.port1.onmessage = () => {
      const d = performance.now() - frameStart;
      if (d >= 8) m.frames.push([Math.round(frameStart - m.start), Math.round(d)]);
    };
    const frame = () => { if (!m.stop) { frameStart = performance.now(); channel.port2.postMessage(0); raf(frame); } };
    raf(frame);
    // Timing probes of a locally instrumented build call this; a normal build never does.
    window.__P = (name, t0) => { const d = performance.now() - t0; if (d >= 1) m.prof.push([Math.round(t0 - m.start), Math.round(d), name]); };
    window.__M = (name) => m.prof.push([Math.round(performance.now() - m.start), 0, name]);
    new MutationObserver(() => m.counts.push([Math.round(performance.now() - m.start), document.querySelector(".lk-statusbar > span:first-child").textContent])).observe(document.querySelector(".lk-statusbar"), { subtree: true, characterData: true, childList: true });
    const count = document.querySelector(".lk-statusbar > span:first-child");
    const check = () => {
      if (!m.opened && document.querySelector(".text-status").textContent.startsWith("已打开 right")) m.opened = performance.now();
      // Before the second text arrives the left one is compared with an empty side: one change.
      if (!m.paintAsked && parseInt(count.textContent, 10) > 1) {
        m.paintAsked = true;
        requestAnimationFrame(() => requestAnimationFrame(() => (m.painted = performance.now())));
      }
      if (!m.paintAsked || !m.opened) requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
    document.querySelector('input[aria-label="右侧文本路径"]').dispatchEvent(
      new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`);
  // On a loaded machine the library's difference can run into its 5-second limit and show the whole
  // text as one change; the texts are then read again (重新加载文件) for another try, at most twice.
  let retries = 0;
  await waitFor(async () => {
    const [done, cut] = await s.script(`return [window.__bench.painted > 0 && window.__bench.opened > 0,
      document.querySelector(".text-status").textContent.startsWith("差异计算超过") &&
      document.querySelector(".lk-statusbar > span:first-child").textContent === "1 个差异段"]`);
    if (!done && cut && retries < 2) {
      retries++;
      await s.click('button[aria-label="重新加载文件"]');
      await waitFor(async () => (await s.script(`return document.querySelector(".text-status").textContent`)) === "已重新加载文件并更新比较。",
        60000, "the texts read again");
    }
    return done;
  }, 180000, "the first painted difference").catch(async (e) => {
    await s.screenshot("text-bench-timeout");
    const shown = await s.script(`return [document.querySelector(".text-status").textContent,
      document.querySelector(".lk-statusbar > span:first-child").textContent, document.querySelector(".text-error")?.textContent ?? ""]`);
    throw new Error(`${e.message}; the screen shows ${JSON.stringify(shown)}`);
  });
  // Keep probing a little after the paint, while the editors settle.
  await new Promise((r) => setTimeout(r, 2000));
  const m = await s.script(`clearInterval(window.__bench.timer); return window.__bench`);
  const changes = await s.script(`return document.querySelector(".lk-statusbar > span:first-child").textContent`);
  const worst = Math.max(...m.gaps);
  const over = m.gaps.filter((g) => g > 200).length;
  console.log(`open of the second text answered and shown: ${(m.opened - m.start).toFixed(0)} ms`);
  console.log(`first painted difference: ${(m.painted - m.start).toFixed(0)} ms (${changes})`);
  if (retries) console.log(`the difference ran into the library's time limit ${retries} time(s) first; the texts were read again`);
  console.log(`longest main-thread stretch: ${worst.toFixed(0)} ms; stretches over 200 ms: ${over}`);
  const status = await s.script(`return document.querySelector(".text-status").textContent`);
  console.log(`status: ${status}`);
  console.log(`load average ${load()} at the end`);
  console.log(`main-thread stretches over 200 ms (start, length): ${JSON.stringify(m.long)}`);
  console.log(`main-thread stretches over 100 ms (start, length): ${JSON.stringify(m.busy.filter(([, ms]) => ms > 100))}`);
  console.log(`change counts as shown (ms, text): ${JSON.stringify(m.counts.slice(0, 10))}`);
  // The copy arrows follow the sight: after a jump to the last change its arrows are drawn.
  const jumpAt = await s.script(`window.__bench.frames = []; window.__bench.rafs = []; return performance.now() - window.__bench.start`);
  await s.click('button[title="最后差异"]');
  await new Promise((r) => setTimeout(r, 1000));
  const later = await s.script(`return [window.__bench.frames, window.__bench.rafs]`);
  console.log(`after the jump at ${Math.round(jumpAt)}: frames ${JSON.stringify(later[0])}, callbacks ${JSON.stringify(later[1])}`);
  // The last change lacks lines on the left: a jump there with the left side active opens the
  // missing-lines overlay on its placeholder.
  await s.click(".original-in-monaco-diff-editor .view-lines");
  await new Promise((r) => setTimeout(r, 500));
  await s.script(`window.__bench.frames = []; window.__bench.rafs = []; window.__bench.at = performance.now()`);
  await s.click('button[title="最后差异"]');
  const overlay = await waitFor(() => s.script(`return document.querySelector(".text-gap-selection") ? performance.now() - window.__bench.at : null`),
    5000, "the missing-lines overlay").catch(() => null);
  const gapFrames = await s.script(`window.__bench.stop = true; return [window.__bench.frames, window.__bench.rafs, Math.round(window.__bench.at - window.__bench.start)]`);
  console.log(`jump with the left side active at ${gapFrames[2]}: overlay ${overlay === null ? "not opened" : `open after ${overlay.toFixed(0)} ms`}; frames ${
    JSON.stringify(gapFrames[0])}, callbacks ${JSON.stringify(gapFrames[1])}`);
  const arrowsShown = await waitFor(() => s.script(
    `const n = document.querySelectorAll(".lk-text-copy-right, .lk-text-copy-left").length; return n > 0 ? n : null;`),
  10000, "copy arrows after the jump").catch(() => 0);
  console.log(`copy arrows drawn after a jump to the last change: ${arrowsShown}; caret at ${await s.script(
    `return document.querySelector(".text-file-left .text-position").textContent`)}`);
  // Each filter and navigation step on the large pair: the longest stretch the page's thread was busy
  // from the click until the page had been idle for a while.
  await s.script(`const m = window.__bench; m.gaps = []; let last = performance.now();
    m.stepTimer = setInterval(() => { const now = performance.now(); m.gaps.push(now - last); last = now; }, 10);`);
  const steps = [
    ["显示差异项", 'button[aria-label="显示差异项"]'],
    ["显示相同行", 'button[aria-label="显示相同行"]'],
    ["显示所有", 'button[aria-label="显示所有"]'],
    ["首个差异", 'button[title="首个差异"]'],
    ["下一个差异", 'button[title="下一个差异"]'],
    ["最后差异", 'button[title="最后差异"]'],
    ["上一个差异", 'button[title="上一个差异"]'],
    ["显示差异项 again", 'button[aria-label="显示差异项"]'],
    ["下一个差异 under 显示差异项", 'button[title="下一个差异"]'],
    ["显示所有 again", 'button[aria-label="显示所有"]'],
  ];
  const stepFigures = [];
  for (const [name, css] of steps) {
    await s.script(`window.__bench.gaps = []`);
    await s.click(css);
    await new Promise((r) => setTimeout(r, 2000));
    const gaps = await s.script(`return window.__bench.gaps`);
    stepFigures.push([name, Math.round(Math.max(...gaps))]);
  }
  console.log(`longest stretch of each step (ms): ${stepFigures.map(([n, ms]) => `${n} ${ms}`).join("; ")}`);
  console.log(`longest stretch of all steps: ${Math.max(...stepFigures.map(([, ms]) => ms))} ms`);
  await s.script(`clearInterval(window.__bench.stepTimer)`);
  // What the page did around the arrival of the difference, from the stretch before it to the paint.
  const shown = m.counts.find(([, text]) => parseInt(text, 10) > 1)?.[0] ?? 0;
  const near = ([at]) => at >= shown - 700 && at <= m.painted - m.start + 50;
  console.log(`main-thread stretches over 25 ms then (start, length): ${JSON.stringify(m.busy.filter(near))}`);
  console.log(`frame callbacks of 4 ms and more: ${JSON.stringify(m.rafs.filter(near))}`);
  console.log(`frames of 8 ms and more, callbacks to rendered: ${JSON.stringify(m.frames.filter(near))}`);
  console.log(`timeouts, idle callbacks (4 ms and more) and messages: ${JSON.stringify(m.tasks.filter((t) => t[0] === 0 || (near(t) && (t[1] < 0 || t[1] >= 4))))}`);
  if (m.prof.length) console.log(`probes (start ms, length ms, name):\n${m.prof.map((p) => `  ${p.join("  ")}`).join("\n")}`);
  await s.screenshot("text-bench");
} finally {
  await env.done();
  rmSync(dir, { recursive: true, force: true });
}
