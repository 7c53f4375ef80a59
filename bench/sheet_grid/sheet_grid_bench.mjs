// The sheet grid in the real program on two 1,000,000 x 15 workbooks: opens both by typed path on the
// Excel comparison screen, then measures in the left pane
//   - a jump to the middle of the list: from setting the scroll offset to the frame after the rows
//     of that place are in the document (two animation frames, so the frame has been painted);
//   - scrolling a page at a time, one page per animation frame, for 5 seconds: the longest stretch
//     the main thread was not free (the largest gap of a zero-delay timer probe, less its 4 ms
//     clamp) and the longest frame;
//   - memory: the web view does not expose its JavaScript heap to the page, so the resident set of
//     the web content process (which holds the heap) is reported, an upper bound of the heap.
//
//   node bench/sheet_grid/sheet_grid_bench.mjs [--rows N] [--keep DIR] [--no-compositing]
//
// Needs the build (build/bin/quandrel and build/bin/compare_screen_books) and, like the end-to-end
// tests, Xvfb, WebKitWebDriver and a free automation port (run it in a network namespace of its own).
import { readFileSync, readdirSync } from "node:fs";
import { launch, waitFor } from "../../e2e/lib/harness.mjs";
import { benchBooks } from "../compare_screen/books.mjs";

// The web view composites through GL, which under Xvfb is a software renderer that costs the
// machine more than the page itself; --no-compositing measures the page without it.
if (process.argv.includes("--no-compositing")) process.env.WEBKIT_DISABLE_COMPOSITING_MODE = "1";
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
