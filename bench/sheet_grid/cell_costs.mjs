// Where a frame of page scrolling goes, taken apart in the real program's web view: two panes of 29
// rows, each a row number and 7 cells of 120 px laid out as the sheet grid lays them out (flex rows
// in a composited layer, clipped cells with borders), whose every text is rewritten once per
// animation frame. For each variant of the cells' style or texts it prints the median time to lay
// the rows out after the rewrite (forced with getBoundingClientRect) and the median time from the
// rewrite until the page's main thread is free again (layout, painting and the layer commit of the
// frame), per round. The variants answer what the engine's cost follows: the boxes, the clipping,
// the font, the number of distinct texts. Last, the same texts are drawn on a 2D canvas per pane,
// to tell the cost of a text's shaping and drawing from that of the box it sits in.
//   node bench/sheet_grid/cell_costs.mjs        (after building build/bin/quandrel)
// Run it inside a private network namespace like the end-to-end tests (see e2e/README.md).
import os from "node:os";
import { launch } from "../../e2e/lib/harness.mjs";

// [name, extra style, the texts written: "unique" numbers, "two" texts taken in turn, "few"
// (1,000 distinct three-digit numbers), "empty" (an empty text and a blank in turn)]
const VARIANTS = [
  ["as the grid draws them", "", "unique"],
  ["no texts", "", "empty"],
  ["two texts in turn", "", "two"],
  ["1,000 distinct texts", "", "few"],
  ["no cells (row numbers only)", ".c { display: none; }", "unique"],
  ["cells not clipped", ".c { overflow: visible; text-overflow: clip; }", "unique"],
  ["no borders", ".c { border: 0; }", "unique"],
  ["DejaVu Sans", '.c, .n { font-family: "DejaVu Sans"; }', "unique"],
  ["Noto Sans CJK SC", '.c, .n { font-family: "Noto Sans CJK SC"; }', "unique"],
  ["no kerning or ligatures", ".c, .n { font-kerning: none; font-variant-ligatures: none; }", "unique"],
  ["9 px text", ".c { font-size: 9px; }", "unique"],
  ["18 px text", ".c { font-size: 18px; }", "unique"],
  ["no line breaking", ".c, .n { word-break: break-all; line-break: anywhere; }", "unique"],
];
const ROUNDS = 3;
const FRAMES = 40;

console.log(`machine: ${os.cpus().length} processors, load average ${os.loadavg().map((l) => l.toFixed(2)).join(" ")}`);
const env = await launch();
const s = env.session;
try {
  await s.driver.manage().setTimeouts({ script: 600000 });
  const results = await s.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
    const [variants, rounds, frames] = [arguments[0], arguments[1], arguments[2]];
    document.body.innerHTML = "";
    const base = document.createElement("style");
    base.textContent = \`
      .pane { position: absolute; top: 60px; width: 690px; height: 640px; overflow: auto; contain: strict; font: 13px "Segoe UI", "Microsoft YaHei", sans-serif; }
      .layer { position: absolute; top: 0; left: 0; width: 100%; will-change: transform; }
      .r { display: flex; height: 22px; }
      .n { flex: none; width: 38px; height: 100%; line-height: 22px; text-align: center; font-size: 11px; border-right: 1px solid #ddd; border-bottom: 1px solid #ddd; box-sizing: border-box; white-space: nowrap; overflow: hidden; transform: translateX(0); z-index: 3; }
      .c { flex: none; width: 120px; height: 100%; line-height: 22px; padding: 0 6px; box-sizing: border-box; white-space: nowrap; overflow: clip; text-overflow: ellipsis; border-right: 1px solid #ddd; border-bottom: 1px solid #ddd; user-select: none; }\`;
    document.head.appendChild(base);
    const extra = document.createElement("style");
    document.head.appendChild(extra);
    const texts = [];
    const layers = [0, 1].map((p) => {
      const pane = document.createElement("div");
      pane.className = "pane";
      pane.style.left = p * 700 + "px";
      const layer = document.createElement("div");
      layer.className = "layer";
      pane.appendChild(layer);
      for (let r = 0; r < 29; r++) {
        const row = document.createElement("div");
        row.className = "r";
        for (let c = 0; c < 8; c++) {
          const cell = document.createElement("div");
          cell.className = c === 0 ? "n" : "c";
          cell.appendChild(document.createTextNode(""));
          row.appendChild(cell);
          texts.push(cell.firstChild);
        }
        layer.appendChild(row);
      }
      document.body.appendChild(pane);
      return layer;
    });
    let step = 0;
    const write = (kind) => {
      step++;
      texts.forEach((t, i) => {
        t.data = kind === "empty" ? (step % 2 ? "" : " ") : kind === "two" ? (step % 2 ? "1234567" : "7654321")
          : kind === "few" ? String((step * 7 + i) % 1000) : String(step * 3797 + i * 7919);
      });
    };
    const frame = () => new Promise((r) => requestAnimationFrame(r));
    // Resolves at the first message the page's main thread takes after the frame's rendering.
    const free = () => new Promise((r) => { const ch = new MessageChannel(); ch.port1.onmessage = () => r(); setTimeout(() => ch.port2.postMessage(0), 0); });
    const median = (list) => list.sort((a, b) => a - b)[list.length >> 1];
    const out = variants.map(() => []);
    for (let round = 0; round < rounds; round++) {
      for (const [v, [, style, kind]] of variants.entries()) {
        extra.textContent = style;
        await frame();
        await frame();
        const layout = [], busy = [];
        for (let j = 0; j < frames; j++) {
          await frame();
          const t0 = performance.now();
          write(kind);
          for (const layer of layers) layer.lastChild.getBoundingClientRect();
          layout.push(performance.now() - t0);
          await free();
          busy.push(performance.now() - t0);
        }
        out[v].push([median(layout), median(busy)]);
      }
    }
    // The same texts drawn on a 2D canvas per pane instead of into boxes: the first figure is the
    // drawing itself, the second again the time until the main thread is free.
    document.querySelectorAll(".pane").forEach((p) => { p.style.display = "none"; });
    const canvases = [0, 1].map((p) => {
      const c = document.createElement("canvas");
      c.width = 690; c.height = 640;
      c.style.cssText = "position: absolute; top: 60px; left: " + p * 700 + "px";
      document.body.appendChild(c);
      const ctx = c.getContext("2d");
      ctx.font = '13px "Segoe UI", "Microsoft YaHei", sans-serif';
      return ctx;
    });
    const canvasOut = [[], []];
    for (let round = 0; round < rounds; round++) {
      for (const clip of [false, true]) {
        const draw = [], busy = [];
        for (let j = 0; j < frames; j++) {
          await frame();
          const t0 = performance.now();
          step++;
          canvases.forEach((ctx, p) => {
            ctx.clearRect(0, 0, 690, 640);
            for (let r = 0; r < 29; r++) {
              for (let c = 0; c < 8; c++) {
                const i = (p * 29 + r) * 8 + c, x = c === 0 ? 0 : 38 + (c - 1) * 120, w = c === 0 ? 38 : 120;
                if (clip) { ctx.save(); ctx.beginPath(); ctx.rect(x, r * 22, w, 22); ctx.clip(); }
                ctx.fillText(String(step * 3797 + i * 7919), x + 6, r * 22 + 15);
                if (clip) ctx.restore();
              }
            }
          });
          draw.push(performance.now() - t0);
          await free();
          busy.push(performance.now() - t0);
        }
        canvasOut[clip ? 1 : 0].push([median(draw), median(busy)]);
      }
    }
    done([...out, ...canvasOut]);`,
    VARIANTS, ROUNDS, FRAMES);
  console.log("median per frame, each round: layout / until the main thread is free (ms)");
  [...VARIANTS, ["on a canvas (drawing)"], ["on a canvas, clipped per cell"]].forEach(([name], v) =>
    console.log(`  ${name.padEnd(30)} ${results[v].map(([l, b]) => `${l.toFixed(0).padStart(3)} / ${b.toFixed(0).padStart(3)}`).join("   ")}`));
} finally {
  await env.done();
}
