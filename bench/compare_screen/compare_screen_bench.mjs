// The Excel comparison screen on two 1,000,000 x 15 workbooks in the real program: open both by
// typed path in key mode and time, in the page, from the Enter of the second path to the first
// painted page of differences; then time "next difference" from the click to the painted selection
// (when the selected row is in the document, then two frames later).
//
//   node bench/compare_screen/compare_screen_bench.mjs [--rows N] [--steps N] [--keep DIR] [--profile]
//
// Needs the build (build/bin/quandrel and build/bin/compare_screen_books) and, like the end-to-end
// tests, Xvfb, WebKitWebDriver and a free automation port (run it in a network namespace of its own).
import os from "node:os";
import { launch, waitFor } from "../../e2e/lib/harness.mjs";
import { arg, benchBooks } from "./books.mjs";

const ENTER = "\uE007"; // the WebDriver Enter key

const books = benchBooks("compare-screen-bench");
const { rows, left, right } = books;
const steps = Number(arg("--steps", "20"));
let t = Date.now();

// --profile: a few more steps, each with its timeline: every component update (render and patch, by
// component), the style and layout forced right after each change of the document, the answers of
// the commands and the animation frames until the selection is painted. What a frame takes beyond
// the page's own work is the web view's paint and composite.
async function profileSteps() {
  const out = await s.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const events = [];
    let t0 = 0;
    const at = () => Math.round((performance.now() - t0) * 10) / 10;
    const depth = { n: 0 };
    // Every component instance under the app, found by walking the rendered tree.
    const instances = [];
    for (const stack = [document.querySelector("#app")._vnode]; stack.length; ) {
      const vnode = stack.pop();
      if (!vnode) continue;
      if (vnode.component) {
        instances.push(vnode.component);
        stack.push(vnode.component.subTree);
      } else if (Array.isArray(vnode.children)) {
        stack.push(...vnode.children.filter((c) => c && typeof c === "object"));
      }
    }
    for (const inst of instances) {
      if (inst.__timed) continue;
      inst.__timed = true;
      const name = inst.type.__name || inst.type.name || "?";
      const fn = inst.effect.fn;
      inst.effect.fn = function (...a) {
        const outer = depth.n++ === 0;
        const start = performance.now();
        try {
          return fn.apply(this, a);
        } finally {
          depth.n--;
          if (outer && t0) events.push([Math.round((start - t0) * 10) / 10, "update " + name, Math.round((performance.now() - start) * 10) / 10]);
        }
      };
    }
    const host = window.__QUANDREL_HOST__;
    const invoke = host.invoke;
    host.invoke = function (command, args) {
      const answer = invoke.call(this, command, args);
      if (t0) { events.push([at(), "send " + command, 0]); const note = () => events.push([at(), "answer " + command, 0]); answer.then(note, note); }
      return answer;
    };
    let forcing = false;
    const observer = new MutationObserver(() => {
      if (forcing || !t0) return;
      forcing = true;
      const start = performance.now();
      void document.body.offsetWidth;
      events.push([Math.round((start - t0) * 10) / 10, "layout", Math.round((performance.now() - start) * 10) / 10]);
      forcing = false;
    });
    observer.observe(document.querySelector(".compare-workbench"), { childList: true, subtree: true, attributes: true, characterData: true });
    const selected = () => document.querySelector(".pane-left .grid-viewport .data-cell.selected")?.closest(".data-row")?.querySelector(".row-number")?.textContent.trim();
    const steps = [];
    const one = () => new Promise((resolve) => {
      events.length = 0;
      const before = selected();
      t0 = performance.now();
      let seen = -1;
      let frames = 0;
      const frame = () => {
        events.push([at(), "frame", 0]);
        if (seen < 0 && selected() && selected() !== before) seen = at();
        if (seen >= 0 && ++frames >= 3) { t0 = 0; return resolve({ seen, events: events.slice() }); }
        requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
      document.querySelector('[title="下一个差异 Alt+↓"]').click();
    });
    (async () => {
      for (let i = 0; i < 4; i++) {
        steps.push(await one());
        await new Promise((r) => setTimeout(r, 300));
      }
      observer.disconnect();
      host.invoke = invoke;
      // The cost of a frame by what it repaints: each change is made at the start of a frame, and the
      // time to the next frame is that frame's (median of 7).
      const frameWith = (change) => new Promise((resolve) => requestAnimationFrame((t1) => { change(); requestAnimationFrame((t2) => resolve(t2 - t1)); }));
      const paints = {};
      const tint = (selector) => () => document.querySelectorAll(selector).forEach((el) => (el.style.color = el.style.color ? "" : "rgb(1, 2, 3)"));
      const cases = { "nothing": () => {}, "details pane": tint(".details .difference-cell"), "left pane": tint(".pane-left .data-cell"),
        "both panes": tint(".grids .data-cell"), "toolbar": tint(".toolbar button"), "status bar": tint(".lk-statusbar span") };
      for (const [name, change] of Object.entries(cases)) {
        const ms = [];
        for (let i = 0; i < 7; i++) ms.push(await frameWith(change));
        ms.sort((a, b) => a - b);
        paints[name] = Math.round(ms[3]);
      }
      done({ steps, paints });
    })();`);
  console.log(`frame repainting (median ms): ${JSON.stringify(out.paints)}`);
  for (const step of out.steps) {
    console.log(`profile step: selection seen in the frame at ${step.seen} ms`);
    console.log("  " + step.events.map(([t, what, ms]) => (ms ? `${t} ${what} ${ms}` : `${t} ${what}`)).join(" | "));
  }
}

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

  // Next difference: from the click to two frames after the selection moved to another row, and to
  // two frames after the details pane also shows that record's left row with its cells.
  const times = [];
  for (let i = 0; i < steps; i++) {
    const ms = await s.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const selected = () => document.querySelector(".pane-left .grid-viewport .data-cell.selected")?.closest(".data-row")?.querySelector(".row-number")?.textContent.trim();
      const detailed = (row) => {
        const line = document.querySelector(".details .difference-row.left");
        return line?.querySelector(".difference-gutter")?.title === "左侧原始数据行 " + row && line.querySelector(".difference-cell")?.textContent.trim() !== "";
      };
      const before = selected();
      const start = performance.now();
      const calls = window.__bench.calls;
      const from = calls.length;
      const at = () => Math.round(performance.now() - start);
      const step = { inDocument: -1, frames: [], painted: -1, details: -1 };
      const twoFrames = (then, frames = []) => requestAnimationFrame(() => { frames.push(at()); requestAnimationFrame(() => { frames.push(at()); then(performance.now() - start); }); });
      const finish = () => {
        step.calls = calls.slice(from).map((c) => [c.command, Math.round(c.start - start), c.end === undefined ? null : Math.round(c.end - c.start)]);
        done(step);
      };
      let waitingDetails = false;
      const observer = new MutationObserver(() => {
        const now = selected();
        if (!now || now === before) return;
        if (step.inDocument < 0) {
          step.inDocument = at();
          twoFrames((ms) => { step.painted = ms; if (step.details >= 0) finish(); }, step.frames);
        }
        if (!waitingDetails && detailed(now)) {
          waitingDetails = true;
          observer.disconnect();
          twoFrames((ms) => { step.details = ms; if (step.painted >= 0) finish(); });
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      document.querySelector('[title="下一个差异 Alt+↓"]').click();
      setTimeout(() => { observer.disconnect(); done(null); }, 10000);`);
    if (!ms) throw new Error(`step ${i + 1}: the selection or the details did not move`);
    times.push(ms);
    await new Promise((r) => setTimeout(r, 300));
  }
  const report = (key, what) => {
    const sorted = [...times].sort((a, b) => a[key] - b[key]);
    const median = sorted[Math.floor(sorted.length / 2)];
    const worst = sorted[sorted.length - 1];
    console.log(`next difference, ${what}: median ${median[key].toFixed(1)} ms, worst ${worst[key].toFixed(1)} ms over ${steps} steps (goal 100 ms)`);
    console.log(`  every step (ms): ${sorted.map((t) => t[key].toFixed(0)).join(" ")}`);
    for (const [name, t] of [["median", median], ["worst", worst]]) {
      console.log(`  ${name} step: selection in the document at ${t.inDocument} ms, the next two frames at ${t.frames.join(", ")} ms; commands (name, sent at ms, answered after ms): ${JSON.stringify(t.calls)}`);
    }
  };
  report("painted", "selection painted");
  report("details", "selection and details pane painted");
  await s.screenshot("compare-screen-bench");
  if (process.argv.includes("--profile")) await profileSteps();

  // A run on these sides can be stopped: Ctrl+R runs again, 取消 ends it with the back end's message.
  t = Date.now();
  await s.script(`document.querySelector(".pane-left .grid-viewport").focus();
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "r", ctrlKey: true, bubbles: true }))`);
  await waitFor(() => s.script(`return !!document.querySelector(".cancel-button")`), 30000, "the cancel button");
  await s.click(".cancel-button");
  const toast = await waitFor(() => s.script(`return document.querySelector(".toast.error")?.textContent.trim()`), 30000, "the cancelled run");
  await idle();
  console.log(`cancel: "${toast}" ${Date.now() - t} ms after Ctrl+R; status "${await s.script(`return document.querySelector(".lk-statusbar .status").textContent`)}"`);
  console.log(`load average at the end ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
} catch (e) {
  await s.screenshot("compare-screen-bench-failed").catch(() => {});
  throw e;
} finally {
  await env.done();
  books.remove();
}
