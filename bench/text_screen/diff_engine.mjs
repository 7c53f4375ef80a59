// Runs in JavaScriptCore (bench/link/jsc_run.c provides print, now and cpuNow): the editor library's
// difference of the two benchmark texts, as its worker computes it for the text workbench, timed over
// a few runs in wall-clock and process CPU time. Bundled by diff_bench.mjs, with and without the
// build's edits of the library.
import { DefaultLinesDiffComputer } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/defaultLinesDiffComputer.js";
import { benchTexts } from "./texts.mjs";

const { left, right } = benchTexts();
// The files end with a line break, so each model has an empty last line.
left.push("");
right.push("");
const options = { ignoreTrimWhitespace: false, maxComputationTimeMs: 5000, computeMoves: false };
const times = [];
const cpu = [];
let changes = 0;
let timedOut = false;
for (let run = 0; run < 4; run++) {
  const t0 = now();
  const c0 = cpuNow();
  const diff = new DefaultLinesDiffComputer().computeDiff(left, right, options);
  times.push(now() - t0);
  cpu.push(cpuNow() - c0);
  changes = diff.changes.length;
  timedOut = diff.hitTimeout;
}
print(JSON.stringify({ times, cpu, changes, timedOut }));
