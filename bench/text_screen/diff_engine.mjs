// Runs in JavaScriptCore (bench/link/jsc_run.c provides print, now, cpuNow and scriptArgs): the
// difference worker's computation for one benchmark pair (scriptArgs[0], an index into pairs()),
// first in this fresh process (as a fresh worker computes it) and then a few times more.
//   line pass: the texts split into lines, the lines interned and the minimal search (what GNU diff does);
//   worker answer: that, the library's steps on the lines and the character refinement in this one
//   thread (the program spreads the refinement over helper workers), and the answer serialised.
// With scriptArgs[1] === "library" it times the editor library's own difference instead, with its
// 5-second limit, as the workbench computed it before.
import { DefaultLinesDiffComputer } from "monaco-editor/editor/common/diff/defaultLinesDiffComputer/defaultLinesDiffComputer.js";
import { LineInterner, diffLines, splitLines } from "../../frontend/src/engines/text/lineDiff.ts";
import { computeDocumentDiff } from "../../frontend/src/screens/text/documentDiff.ts";
import { serialise } from "../../frontend/src/screens/text/diffMessages.ts";
import { pairs } from "./pairs.mjs";

const pair = pairs()[Number(scriptArgs[0])];
const options = { ignoreTrimWhitespace: false, maxComputationTimeMs: 5000, computeMoves: false };
const runs = [];

async function once() {
  const run = {};
  let t = now();
  const a = splitLines(pair.left);
  const b = splitLines(pair.right);
  const interner = new LineInterner();
  // The worker's time limit: the exact search may take 70 % of it (documentDiff.ts).
  const started = Date.now();
  const diff = diffLines(interner.ids(a), interner.ids(b), {
    deadline: () => Date.now() > started + options.maxComputationTimeMs,
    exactUntil: () => Date.now() > started + 0.7 * options.maxComputationTimeMs,
  });
  run.line = now() - t;
  run.minimal = diff.minimal;
  run.changedLines = 0;
  for (let k = 0; k < diff.regions.length; k += 4) run.changedLines += diff.regions[k + 1] - diff.regions[k] + diff.regions[k + 3] - diff.regions[k + 2];
  t = now();
  const c = cpuNow();
  const a2 = splitLines(pair.left);
  const b2 = splitLines(pair.right);
  if (scriptArgs[1] === "library") {
    const result = new DefaultLinesDiffComputer().computeDiff(a2, b2, options);
    run.answer = now() - t;
    run.changes = result.changes.length;
    run.hitTimeout = result.hitTimeout;
  } else {
    const result = await computeDocumentDiff(a2, b2, options);
    JSON.stringify(serialise(result.changes));
    run.answer = now() - t;
    run.changes = result.changes.length;
    run.hitTimeout = result.hitTimeout;
  }
  run.cpu = cpuNow() - c;
  runs.push(run);
}

(async () => {
  const repeats = scriptArgs[1] === "library" ? 1 : 4;
  for (let k = 0; k < repeats; k++) await once();
  print(JSON.stringify({ name: pair.name, runs }));
})();
