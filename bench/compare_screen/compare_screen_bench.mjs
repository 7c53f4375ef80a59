// The Excel comparison screen on two 1,000,000 x 15 workbooks in the real program: open both by
// typed path in key mode and time, in the page, from the Enter of the second path to the first
// painted page of differences; then time "next difference" from the click to the painted selection.
//
//   node bench/compare_screen/compare_screen_bench.mjs [--rows N] [--steps N] [--keep DIR]
//
// Needs the build (build/bin/quandrel and build/bin/compare_screen_books) and, like the end-to-end
// tests, Xvfb, WebKitWebDriver and a free automation port (run it in a network namespace of its own).
import { launch, waitFor } from "../../e2e/lib/harness.mjs";
import { arg, benchBooks } from "./books.mjs";

const ENTER = "\uE007"; // the WebDriver Enter key

const books = benchBooks("compare-screen-bench");
const { rows, left, right } = books;
const steps = Number(arg("--steps", "20"));
let t = Date.now();

const env = await launch();
const s = env.session;
try {
  await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === "Excel 对比").click()`);
  await s.find(".compare-workbench");
  await s.script(`const m = document.querySelector('select[aria-label="对比模式"]'); m.value = "key"; m.dispatchEvent(new Event("change"))`);
  const idle = () => waitFor(async () => !(await s.script(`return !!document.querySelector(".status.working")`)), 120000, "the screen to be idle");

  t = Date.now();
  await (await s.find('input[aria-label="左侧文件路径"]')).sendKeys(left, ENTER);
  await waitFor(() => s.script(`return !!document.querySelector(".pane-left .data-row")`), 120000, "the left rows");
  await idle();
  console.log(`left side opened and painted: ${Date.now() - t} ms (wall clock, through WebDriver)`);

  // In the page: the Enter of the second path, then the first frame after a differing row exists.
  // Every command the page sends and every main-thread stretch over 50 ms is logged from the Enter,
  // so the figure can be split into the back end's answers and the page's own work.
  await s.script(`
    window.__bench = { calls: [], stalls: [] };
    const host = window.__QUANDREL_HOST__;
    const invoke = host.invoke.bind(host);
    host.invoke = (command, args) => {
      const call = { command, start: performance.now() };
      window.__bench.calls.push(call);
      const done = () => (call.end = performance.now());
      const answer = invoke(command, args);
      answer.then(done, done);
      return answer;
    };
    let last = performance.now();
    const tick = () => {
      const now = performance.now();
      if (now - last > 50) window.__bench.stalls.push([last, now - last]);
      last = now;
      if (!window.__bench.stopTicks) setTimeout(tick, 10);
    };
    tick();
    const input = document.querySelector('input[aria-label="右侧文件路径"]');
    input.addEventListener("keydown", (e) => { if (e.key === "Enter") window.__bench.enter = performance.now(); }, { capture: true });
    const seen = () => document.querySelector(".pane-left .data-row.modified") && document.querySelector(".pane-right .data-row.modified");
    const observer = new MutationObserver(() => {
      if (window.__bench.painted || !seen()) return;
      observer.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => (window.__bench.painted = performance.now())));
    });
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });`);
  await (await s.find('input[aria-label="右侧文件路径"]')).sendKeys(right, ENTER);
  const first = await waitFor(() => s.script(`return window.__bench.painted && window.__bench.painted - window.__bench.enter`), 120000, "the first page of differences");
  await idle();
  console.log(`status: ${await s.script(`return document.querySelector(".lk-statusbar .status").textContent`)}`);
  console.log(`first page of differences painted ${first.toFixed(0)} ms after the second path's Enter (goal 6000 ms)`);
  const trace = await s.script(`window.__bench.stopTicks = true; const b = window.__bench; const at = (t) => Math.round(t - b.enter);
    return { calls: b.calls.filter((c) => c.start <= b.painted).map((c) => [c.command, at(c.start), c.end === undefined ? null : Math.round(c.end - c.start)]),
             stalls: b.stalls.filter(([t]) => t >= b.enter && t <= b.painted).map(([t, d]) => [at(t), Math.round(d)]) }`);
  console.log(`commands until then (name, sent at ms, answered after ms): ${JSON.stringify(trace.calls)}`);
  console.log(`main-thread stretches over 50 ms until then (at ms, length ms): ${JSON.stringify(trace.stalls)}`);

  // Next difference: click to the frame after the selection moved to another row.
  const times = [];
  for (let i = 0; i < steps; i++) {
    const ms = await s.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const selected = () => document.querySelector(".pane-left .grid-viewport .data-cell.selected")?.closest(".data-row")?.querySelector(".row-number")?.textContent.trim();
      const before = selected();
      const start = performance.now();
      const calls = window.__bench.calls;
      const from = calls.length;
      const finish = (ms) => done([ms, calls.slice(from).map((c) => [c.command, Math.round(c.start - start), c.end === undefined ? null : Math.round(c.end - c.start)])]);
      const observer = new MutationObserver(() => {
        const now = selected();
        if (!now || now === before) return;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => finish(performance.now() - start)));
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      document.querySelector('[title="下一个差异 Alt+↓"]').click();
      setTimeout(() => { observer.disconnect(); finish(-1); }, 10000);`);
    if (ms[0] < 0) throw new Error(`step ${i + 1}: the selection did not move`);
    times.push(ms);
    // Let the commands the step started after its paint (the details pane's rows) finish.
    await new Promise((r) => setTimeout(r, 300));
  }
  times.sort((a, b) => a[0] - b[0]);
  const [median, medianCalls] = times[Math.floor(times.length / 2)];
  console.log(`next difference painted: median ${median.toFixed(1)} ms, worst ${times[times.length - 1][0].toFixed(1)} ms over ${steps} steps (goal 100 ms)`);
  console.log(`commands of the median step (name, sent at ms, answered after ms): ${JSON.stringify(medianCalls)}`);
  await s.screenshot("compare-screen-bench");

  // A run on these sides can be stopped: Ctrl+R runs again, 取消 ends it with the back end's message.
  t = Date.now();
  await s.script(`document.querySelector(".pane-left .grid-viewport").focus();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "r", ctrlKey: true, bubbles: true }))`);
  await waitFor(() => s.script(`return !!document.querySelector(".cancel-button")`), 30000, "the cancel button");
  await s.click(".cancel-button");
  const toast = await waitFor(() => s.script(`return document.querySelector(".toast.error")?.textContent.trim()`), 30000, "the cancelled run");
  await idle();
  console.log(`cancel: "${toast}" ${Date.now() - t} ms after Ctrl+R; status "${await s.script(`return document.querySelector(".lk-statusbar .status").textContent`)}"`);
} catch (e) {
  await s.screenshot("compare-screen-bench-failed").catch(() => {});
  throw e;
} finally {
  await env.done();
  books.remove();
}
