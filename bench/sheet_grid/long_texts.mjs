// The sheet grid on a sheet whose cells hold the most text a cell may hold: 200 rows of 8 cells of
// 32,767 characters each, opened by typed path on the Excel comparison screen of the real program.
// Prints the time from Enter until the first cells are in the document, and, while the left pane
// scrolls a page per animation frame to its end (at most 5 s), the longest stretch the main thread
// was not free (a zero-delay timer probe, less its 4 ms clamp).
//   node bench/sheet_grid/long_texts.mjs        (after building build/bin/quandrel)
// Run it inside a private network namespace like the end-to-end tests (see e2e/README.md).
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { launch, waitFor } from "../../e2e/lib/harness.mjs";
import { writeWorkbook } from "../../e2e/grid/xlsx.mjs";

const ENTER = "\uE007"; // the WebDriver key code of Enter
const dir = mkdtempSync(path.join(os.tmpdir(), "long-texts-bench-"));
const file = path.join(dir, "long.xlsx");
const rows = [Array.from({ length: 8 }, (_, c) => `列${c}`)];
for (let r = 0; r < 200; r++) {
  rows.push(Array.from({ length: 8 }, (_, c) => `行${r}列${c} ${"长文本内容 long text ".repeat(2200)}`.slice(0, 32767)));
}
await writeWorkbook(file, { rows });
console.log(`machine: ${os.cpus().length} processors, load average ${os.loadavg().map((l) => l.toFixed(2)).join(" ")}`);

const env = await launch();
const s = env.session;
try {
  await s.driver.manage().setTimeouts({ script: 120000 });
  await s.script(`[...document.querySelectorAll(".tool-list button")].find((b) => b.querySelector("strong").textContent === "Excel 对比").click()`);
  await s.find(".compare-workbench");
  const input = await s.find('input[aria-label="左侧文件路径"]');
  const start = Date.now();
  await input.sendKeys(file, ENTER);
  await waitFor(() => s.script(`return document.querySelectorAll(".pane-left .grid-viewport .data-cell").length > 20`), 120000, "the first cells");
  console.log(`200 rows x 8 cells of 32,767 characters opened and shown: ${Date.now() - start} ms`);
  const scroll = await s.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const v = document.querySelector(".pane-left .grid-viewport");
    let longest = 0, last = performance.now(), running = true, pages = 0;
    const probe = () => {
      const now = performance.now();
      longest = Math.max(longest, now - last - 4);
      last = now;
      if (running) setTimeout(probe, 0);
    };
    setTimeout(probe, 0);
    const begin = performance.now();
    const frame = () => {
      if (performance.now() - begin > 5000 || v.scrollTop + v.clientHeight >= v.scrollHeight) {
        running = false;
        return done({ pages, longest });
      }
      v.scrollTop += v.clientHeight;
      pages++;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);`);
  console.log(`scrolling a page per frame: ${scroll.pages} pages, longest busy stretch ${scroll.longest.toFixed(0)} ms`);
} finally {
  await env.done();
  rmSync(dir, { recursive: true, force: true });
}
