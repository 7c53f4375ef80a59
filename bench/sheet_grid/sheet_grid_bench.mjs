// The sheet grid in the real program on two 1,000,000 x 15 workbooks: opens both by typed path on the
// Excel comparison screen, then measures in the left pane
//   - a jump to the middle of the list: from setting the scroll offset to the frame after the rows
//     of that place are in the document (two animation frames, so the frame has been painted);
//   - scrolling a page at a time, one page per animation frame, for 5 seconds: the longest stretch
//     the main thread was not free (the largest gap of a zero-delay timer probe, less its 4 ms
//     clamp) and the longest frame;
//   - memory: the JavaScript heap as the engine's collector reports it (the program runs with
//     JSC_logGC=1, which makes every collection log the heap's size to the program's log): the
//     largest heap before a collection and the live heap after the last one; and the resident set
//     of the web content process, which holds the heap.
//
//   node bench/sheet_grid/sheet_grid_bench.mjs [--rows N] [--keep DIR] [--no-compositing] [--profile]
//
// Needs the build (build/bin/quandrel and build/bin/compare_screen_books) and, like the end-to-end
// tests, Xvfb, WebKitWebDriver and a free automation port (run it in a network namespace of its own).
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { artifactsDir, launch, waitFor } from "../../e2e/lib/harness.mjs";
import { benchBooks } from "../compare_screen/books.mjs";

// The web view composites through GL, which under Xvfb is a software renderer that costs the
// machine more than the page itself; --no-compositing measures the page without it.
if (process.argv.includes("--no-compositing")) process.env.WEBKIT_DISABLE_COMPOSITING_MODE = "1";
// The web view gives the page no figure of its JavaScript heap; its collector logs one per collection.
process.env.JSC_logGC = "1";
const books = benchBooks("sheet-grid-bench");
const ENTER = "\uE007"; // the WebDriver key code of Enter
const { left, right } = books;
let t = Date.now();

// The web content processes started below the program.
function webProcesses(root) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // the process ended meanwhile
    }
  }
  const found = [];
  const walk = (pid) => {
    for (const child of children.get(pid) ?? []) {
      try {
        if (readFileSync(`/proc/${child}/comm`, "utf8").trim().startsWith("WebKitWebProces")) found.push(child);
      } catch {
        // the process ended meanwhile
      }
      walk(child);
    }
  };
  walk(root);
  return found;
}

const sum = (pids, read) => pids.reduce((total, pid) => {
  try {
    return total + read(pid);
  } catch {
    return total;
  }
}, 0);

// Resident set of the web content processes, in MiB.
const webProcessMiB = (root) =>
  sum(webProcesses(root), (pid) => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024);

// CPU time (user + system, in ms) the web content processes and the program itself have used.
function cpuMs(root) {
  const read = (pid) => {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return (Number(f[11]) + Number(f[12])) * 10; // USER_HZ is 100
  };
  return { web: sum(webProcesses(root), read), own: sum([root], read) };
}

// The JavaScript heaps in a program log written with JSC_logGC=1, by heap: the largest size at the
// start of a collection and the live size after the last one, in MiB. Each collection logs
// "[GC<heap>: START <thread> <size>kb => <kind>..." and, when it ends, "=> <live>kb, p=".
function gcHeaps(log) {
  const heaps = new Map();
  const at = (id) => heaps.get(id) ?? heaps.set(id, { peak: 0, live: 0, collections: 0 }).get(id);
  for (const m of log.matchAll(/\[GC<(\w+)>: START \w+ (\d+)kb/g)) {
    const h = at(m[1]);
    h.peak = Math.max(h.peak, Number(m[2]) / 1024);
    h.collections++;
  }
  for (const m of log.matchAll(/\[GC<(\w+)>:[^\n]*=> (\d+)kb, p=/g)) at(m[1]).live = Number(m[2]) / 1024;
  return [...heaps.values()].sort((a, b) => b.peak - a.peak);
}

// In the page: the left pane's figures and helpers for its scaled scroll range.
const PANE = `
  const v = document.querySelector('.grid-viewport[aria-label="左侧工作表"]');
  const pitch = 23;
  const total = Number(v.closest(".grid-wrap").querySelector(".grid-status span:last-child").textContent.replace(/[^0-9]/g, ""));
  const list = total * pitch, canvas = v.scrollHeight, view = v.clientHeight;
  const toScroll = (y) => (list > canvas ? (y * (canvas - view)) / (list - view) : y);
  const frames = (n) => new Promise((r) => { const step = () => (n-- <= 0 ? r() : requestAnimationFrame(step)); step(); });
  const firstShown = () => {
    const top = v.getBoundingClientRect().top;
    for (const row of v.querySelectorAll(".data-row")) {
      const r = row.getBoundingClientRect();
      if (r.bottom > top + 1) return Number(row.querySelector(".row-number").textContent.replace(/[^0-9]/g, ""));
    }
    return -1;
  };`;

// --profile: where a frame's time goes while scrolling a page per frame and over a jump, measured in
// the page after the plain figures (the accounting itself costs a little). Every component's update
// (render and patch) is timed by wrapping its effect; the scroll handlers are timed from a capturing
// listener to a listener added after the grid's own, less the updates and layouts run in between;
// style and layout are forced and timed right
// after each DOM change; what is left of a frame is the engine's paint and composite. Elements
// added to the document are counted per frame.
const PROFILE = `
  if (!window.__gridProfile) window.__gridProfile = (() => {
  const grids = [];
  const depth = { all: 0, grid: 0 };
  const stats = { update: 0, gridUpdate: 0, renders: 0, gridRenders: 0, handler: 0, layout: 0, added: 0, changedAt: 0, calls: 0, callMs: 0, longestCall: 0, answers: 0 };
  // Page reads through the bridge: how long each took from the call to its answer.
  const host = window.__QUANDREL_HOST__;
  const invoke = host.invoke;
  host.invoke = function (command, args) {
    const t0 = performance.now();
    const answer = invoke.call(this, command, args);
    if (command !== "page") return answer;
    const note = () => {
      const ms = performance.now() - t0;
      stats.answers++;
      stats.calls++;
      stats.callMs += ms;
      stats.longestCall = Math.max(stats.longestCall, ms);
    };
    answer.then(note, note);
    return answer;
  };
  const walk = (vnode) => {
    if (!vnode) return;
    const inst = vnode.component;
    if (inst) {
      if (!inst.__timed) {
        inst.__timed = true;
        const isGrid = inst.type.__name === "SheetGrid";
        if (isGrid) grids.push(inst);
        const fn = inst.effect.fn;
        inst.effect.fn = function (...a) {
          const outer = depth.all === 0, outerGrid = isGrid && depth.grid === 0;
          depth.all++;
          if (isGrid) depth.grid++;
          const t0 = performance.now();
          try {
            return fn.apply(this, a);
          } finally {
            const ms = performance.now() - t0;
            depth.all--;
            if (isGrid) depth.grid--;
            // Updates nested in another one are part of its time.
            if (outer) stats.update += ms;
            if (outerGrid) stats.gridUpdate += ms;
            stats.renders++;
            if (isGrid) stats.gridRenders++;
          }
        };
      }
      walk(inst.subTree);
      return;
    }
    if (Array.isArray(vnode.children)) for (const c of vnode.children) if (c && typeof c === "object") walk(c);
    if (vnode.suspense) walk(vnode.suspense.activeBranch);
  };
  walk(document.querySelector("#app")._vnode);
  // The updates and layouts that run between the two listeners (the microtasks after the grid's
  // own listener) are counted as such, not as the handler's.
  let handlerStart = 0, handlerOthers = 0;
  window.addEventListener("scroll", () => { handlerStart = performance.now(); handlerOthers = stats.update + stats.layout; }, true);
  for (const g of document.querySelectorAll(".grid-viewport")) g.addEventListener("scroll", () => {
    stats.handler += performance.now() - handlerStart - (stats.update + stats.layout - handlerOthers);
  });
  let forcing = false;
  const observer = new MutationObserver((records) => {
    for (const r of records) for (const n of r.addedNodes) if (n.nodeType === 1) stats.added += 1 + n.getElementsByTagName("*").length;
    if (forcing) return;
    stats.changedAt = performance.now();
    forcing = true;
    const t0 = performance.now();
    void document.body.offsetWidth;
    stats.layout += performance.now() - t0;
    forcing = false;
  });
  observer.observe(document.querySelector(".grids"), { childList: true, subtree: true, attributes: true, characterData: true });
  const take = () => { const out = { ...stats }; for (const k in stats) stats[k] = 0; return out; };
  return { take, grids };
  })();
  const { take, grids } = window.__gridProfile;
`;

async function profile() {
  const frameRows = await s.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    ${PANE}
    ${PROFILE}
    v.scrollTop = 0;
    const log = [];
    let last = 0;
    const start = performance.now();
    const frame = (now) => {
      if (last) log.push({ ms: now - last, ...take() });
      else take();
      last = now;
      if (now - start > 3000) {
        return done({ gt: window.__gt, frames: log, elements: document.getElementsByTagName("*").length, grids: grids.length });
      }
      v.scrollTop += toScroll(view);
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`);
  const { frames } = frameRows;
  if (frameRows.gt) console.log("handler parts", JSON.stringify(frameRows.gt));
  const sumOf = (k) => frames.reduce((t, f) => t + f[k], 0);
  const maxOf = (k) => Math.max(...frames.map((f) => f[k]));
  const total = sumOf("ms");
  const script = sumOf("update") + sumOf("handler");
  const layout = sumOf("layout");
  console.log(`profile, scrolling a page per frame for 3 s (${frameRows.grids} grids found, ${frameRows.elements} elements in the document at the end): ${frames.length} frames, ${(total / frames.length).toFixed(1)} ms per frame on average, longest ${maxOf("ms").toFixed(1)} ms`);
  const worst = [...frames].sort((a, b) => b.ms - a.ms).slice(0, 6);
  console.log(`  longest frames (ms: frame / updates / handlers / style and layout / page answers): ${worst.map((f) => `${f.ms.toFixed(0)}/${f.update.toFixed(0)}/${f.handler.toFixed(0)}/${f.layout.toFixed(0)}/${f.answers}`).join(", ")}`);
  console.log(`  component updates ${sumOf("update").toFixed(0)} ms (grids ${sumOf("gridUpdate").toFixed(0)} ms; ${sumOf("gridRenders")} grid renders, ${sumOf("renders")} in all, longest frame's updates ${maxOf("update").toFixed(1)} ms), scroll handlers ${sumOf("handler").toFixed(0)} ms, style and layout ${layout.toFixed(0)} ms (longest ${maxOf("layout").toFixed(1)} ms), the rest (paint, composite, the bridge) ${(total - script - layout).toFixed(0)} ms of ${total.toFixed(0)} ms; elements added ${sumOf("added")} (${(sumOf("added") / frames.length).toFixed(0)} per frame, most ${maxOf("added")}); ${sumOf("calls")} page reads, ${(sumOf("callMs") / Math.max(1, sumOf("calls"))).toFixed(1)} ms from call to answer on average, longest ${maxOf("longestCall").toFixed(1)} ms`);

  const jumps = await s.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    ${PANE}
    ${PROFILE}
    const out = [];
    const one = (where) => new Promise((resolve) => {
      const target = Math.floor(total * where);
      take();
      const start = performance.now();
      v.scrollTop = toScroll(target * pitch);
      const wait = () => {
        const shown = firstShown();
        if (Math.abs(shown - (target + 1)) <= 2) frames(2).then(() => { const t = take(); resolve({ ...t, ms: performance.now() - start, changedAt: t.changedAt - start }); });
        else requestAnimationFrame(wait);
      };
      requestAnimationFrame(wait);
    });
    (async () => {
      for (const where of [0.4, 0.6, 0.3]) out.push(await one(where));
      done(out);
    })();`);
  for (const j of jumps) {
    console.log(`profile, a jump: ${j.ms.toFixed(1)} ms in all; component updates ${j.update.toFixed(1)} ms (grids ${j.gridUpdate.toFixed(1)} ms, ${j.gridRenders} grid renders), scroll handlers ${j.handler.toFixed(1)} ms, style and layout ${j.layout.toFixed(1)} ms, elements added ${j.added}, the last change of the document ${j.changedAt.toFixed(1)} ms after the jump; ${j.calls} page reads, longest ${j.longestCall.toFixed(1)} ms from call to answer`);
  }
}

const env = await launch();
const s = env.session;
try {
  await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === "Excel 对比").click()`);
  await s.find(".compare-workbench");
  const idle = () => waitFor(async () => !(await s.script(`return !!document.querySelector(".status.working")`)), 900000, "the screen to be idle");
  const before = webProcessMiB(s.app.pid);
  t = Date.now();
  await s.type('input[aria-label="左侧文件路径"]', left + ENTER);
  await waitFor(() => s.script(`return !!document.querySelector(".pane-left .data-row")`), 900000, "the left rows");
  await idle();
  await s.type('input[aria-label="右侧文件路径"]', right + ENTER);
  await waitFor(() => s.script(`return !!document.querySelector(".pane-right .data-row")`), 900000, "the right rows");
  await waitFor(() => s.script(`return document.querySelector(".lk-statusbar .status")?.textContent.includes("对比完成")`), 900000, "the comparison");
  await idle();
  console.log(`both sides opened and compared: ${Date.now() - t} ms (wall clock)`);
  console.log(`status: ${await s.script(`return document.querySelector(".lk-statusbar .status").textContent`)}`);

  const jumps = [];
  const jumpCpu = [];
  for (const where of [0.5, 0.25, 0.75, 0.5]) {
    const cpu0 = cpuMs(s.app.pid);
    const ms = await s.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      ${PANE}
      const target = Math.floor(total * ${where});
      const start = performance.now();
      v.scrollTop = toScroll(target * pitch);
      const wait = () => {
        const shown = firstShown();
        if (Math.abs(shown - (target + 1)) <= 2) frames(2).then(() => done(performance.now() - start));
        else if (performance.now() - start > 10000) done(-shown);
        else requestAnimationFrame(wait);
      };
      requestAnimationFrame(wait);`);
    if (ms < 0) throw new Error(`the jump to ${where} did not show its rows (first row ${-ms})`);
    jumps.push(ms);
    const cpu1 = cpuMs(s.app.pid);
    jumpCpu.push(`${cpu1.web - cpu0.web}+${cpu1.own - cpu0.own}`);
  }
  console.log(`jump to a new place until its rows are painted: ${jumps.map((m) => m.toFixed(1)).join(", ")} ms (goal 100 ms); CPU time used meanwhile by the web process + the program: ${jumpCpu.join(", ")} ms`);

  const scrollCpu0 = cpuMs(s.app.pid);
  const scroll = await s.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    ${PANE}
    v.scrollTop = 0;
    let longest = 0, longestFrame = 0, pages = 0, lastProbe = performance.now(), lastFrame = 0;
    const start = performance.now();
    let running = true;
    const probe = () => {
      const now = performance.now();
      longest = Math.max(longest, now - lastProbe - 4);
      lastProbe = now;
      if (running) setTimeout(probe, 0);
    };
    setTimeout(probe, 0);
    const frame = (now) => {
      if (lastFrame) longestFrame = Math.max(longestFrame, now - lastFrame);
      lastFrame = now;
      if (now - start > 5000) {
        running = false;
        return frames(2).then(() => done({ longest, longestFrame, pages, first: firstShown() }));
      }
      v.scrollTop += toScroll(view);
      pages++;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`);
  console.log(`scrolling a page per frame for 5 s: ${scroll.pages} pages (to row ${scroll.first}), longest busy stretch ${scroll.longest.toFixed(1)} ms (goal 50 ms), longest frame ${scroll.longestFrame.toFixed(1)} ms; CPU time of the web process ${cpuMs(s.app.pid).web - scrollCpu0.web} ms in the 5 s`);

  if (process.argv.includes("--profile")) await profile();

  const end = await s.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    ${PANE}
    v.scrollTop = v.scrollHeight;
    frames(30).then(() => done([...v.querySelectorAll(".row-number")].map((e) => e.textContent.trim()).pop()));`);
  console.log(`the last row shown at the bottom: ${end}`);
  const after = webProcessMiB(s.app.pid);
  console.log(`web content process resident set: ${before.toFixed(0)} MiB at start, ${after.toFixed(0)} MiB after loading and scrolling (the JavaScript heap is part of it; goal for the heap 200 MB)`);
  await s.screenshot("sheet-grid-bench");
} finally {
  await env.done();
  books.remove();
}

// The program's log is written when it has ended; the page's heap is the largest one in it.
const [heap] = gcHeaps(readFileSync(path.join(artifactsDir, "quandrel.log"), "utf8"));
if (heap) {
  console.log(`JavaScript heap of the page (the collector's log, ${heap.collections} collections): at most ${heap.peak.toFixed(0)} MiB before a collection, ${heap.live.toFixed(0)} MiB live after the last one (goal 200 MB)`);
} else {
  console.log("JavaScript heap of the page: the program's log holds no collection");
}
