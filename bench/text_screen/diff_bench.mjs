// The text workbench's difference beside GNU diff (as it is, and with --minimal) and a histogram
// difference (git diff --no-index --histogram), all on the same pairs in the same run. Ours runs in
// WebKitGTK's JavaScriptCore (the engine of the program's web view and its workers), a fresh process
// per pair as a fresh worker computes it: the first run and the fastest of three more. The editor
// library carries the build's edits, as in the program.
//   line pass: split, interned, minimal search (what GNU diff --minimal computes), under the
//   worker's time limit;
//   worker answer: that, the editor library's steps after it and the character refinement, here in
//   one thread (the program spreads the refinement over helper workers; diff_screen_bench.mjs times
//   the program itself).
// The changed lines are counted as GNU diff counts them: ours before the library joins changes
// across short equal runs, which only adds lines. Needs the front end's node_modules,
// libjavascriptcoregtk-4.1-dev, diff and git.
//   node bench/text_screen/diff_bench.mjs [--library]     (--library: the editor library's own
//   difference too, with its 5-second limit, as the workbench computed it before)
import { execFileSync, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { pairs } from "./pairs.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const frontend = path.join(root, "frontend");
const require = createRequire(path.join(frontend, "package.json"));
const esbuild = require("esbuild");
const withLibrary = process.argv.includes("--library");
const out = mkdtempSync(path.join(os.tmpdir(), "diff-bench-"));
const PEER_LIMIT_S = 120;

/** Wall time of a peer in ms (the fastest of `runs`), its output, or null past the limit. */
function peer(command, args, runs) {
  let best = Infinity;
  let output = "";
  for (let r = 0; r < runs; r++) {
    const t0 = process.hrtime.bigint();
    const result = spawnSync(command, args, { maxBuffer: 1 << 30, timeout: PEER_LIMIT_S * 1000 });
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    if (result.error || result.signal) return null;
    best = Math.min(best, ms);
    output = result.stdout.toString();
    if (ms > 2000) break;
  }
  return { ms: best, output };
}

const gnuChanged = (output) => output.split("\n").filter((l) => l.startsWith("<") || l.startsWith(">")).length;
const gnuHunks = (output) => output.split("\n").filter((l) => /^\d/.test(l)).length;
const gitChanged = (output) =>
  output.split("\n").filter((l) => (l.startsWith("+") && !l.startsWith("+++")) || (l.startsWith("-") && !l.startsWith("---"))).length;
const ms = (v) => (v === null || v === undefined ? "—" : `${Math.round(v).toLocaleString("en")} ms`);

try {
  // The editor library with the build's edits of it (frontend/build/libraryPatches.ts), as the
  // program ships it.
  await esbuild.build({
    entryPoints: [path.join(frontend, "build/libraryPatches.ts")],
    bundle: true,
    format: "esm",
    platform: "node",
    outfile: path.join(out, "patches.mjs"),
    logLevel: "warning",
  });
  const { patchModule } = await import(path.join(out, "patches.mjs"));
  const engine = path.join(out, "engine.js");
  await esbuild.build({
    entryPoints: [path.join(here, "diff_engine.mjs")],
    bundle: true,
    format: "iife",
    outfile: engine,
    logLevel: "warning",
    nodePaths: [path.join(frontend, "node_modules")],
    plugins: [
      {
        name: "library-patches",
        setup(build) {
          build.onLoad({ filter: /monaco-editor[\\/].*\.js$/ }, (args) => {
            const code = readFileSync(args.path, "utf8");
            return { contents: patchModule(args.path, code) || code, loader: "js" };
          });
        },
      },
    ],
  });
  const jsc = path.join(out, "jsc_run");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "javascriptcoregtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-o", jsc, path.join(root, "bench/link/jsc_run.c"), ...flags]);
  const load = () => os.loadavg().map((l) => l.toFixed(2)).join(" ");
  console.log(`machine: ${os.cpus().length} processors, load average ${load()} at the start`);
  const all = pairs();
  for (let k = 0; k < all.length; k++) {
    const pair = all[k];
    const a = path.join(out, `${k}-left.txt`);
    const b = path.join(out, `${k}-right.txt`);
    writeFileSync(a, pair.left);
    writeFileSync(b, pair.right);
    const ours = JSON.parse(execFileSync(jsc, [engine, String(k)], { encoding: "utf8", maxBuffer: 1 << 26 }));
    const [first, ...rest] = ours.runs;
    const warmLine = Math.min(...rest.map((r) => r.line));
    const warmAnswer = Math.min(...rest.map((r) => r.answer));
    const gnu = peer("diff", [a, b], 3);
    const minimal = peer("diff", ["--minimal", a, b], 3);
    const histogram = peer("git", ["diff", "--no-index", "--histogram", "--no-color", "-U0", a, b], 3);
    const lines = pair.left.split("\n").length - 1;
    const rightLines = pair.right.split("\n").length - 1;
    console.log(`\n${pair.name}: ${lines.toLocaleString("en")} and ${rightLines.toLocaleString("en")} lines, ${(pair.left.length / 1048576).toFixed(1)} and ${(pair.right.length / 1048576).toFixed(1)} MiB`);
    console.log(`  ours, line pass:     first ${ms(first.line)}, then ${ms(warmLine)}; ${first.changedLines.toLocaleString("en")} changed lines${first.minimal ? "" : " (no exact search in time: rough)"}`);
    console.log(`  ours, worker answer: first ${ms(first.answer)}, then ${ms(warmAnswer)} (CPU ${ms(first.cpu)}); ${first.changes.toLocaleString("en")} changes shown${first.hitTimeout ? ", with the time-limit note" : ""}`);
    console.log(`  GNU diff:            ${gnu ? `${ms(gnu.ms)}; ${gnuHunks(gnu.output).toLocaleString("en")} changes, ${gnuChanged(gnu.output).toLocaleString("en")} changed lines` : `not done in ${PEER_LIMIT_S} s`}`);
    console.log(`  GNU diff --minimal:  ${minimal ? `${ms(minimal.ms)}; ${gnuChanged(minimal.output).toLocaleString("en")} changed lines` : `not done in ${PEER_LIMIT_S} s`}`);
    console.log(`  git --histogram:     ${histogram ? `${ms(histogram.ms)}; ${gitChanged(histogram.output).toLocaleString("en")} changed lines` : `not done in ${PEER_LIMIT_S} s`}`);
    if (gnu) console.log(`  ours / GNU diff:     line pass ${(warmLine / gnu.ms).toFixed(2)}× (first run ${(first.line / gnu.ms).toFixed(2)}×), worker answer ${(warmAnswer / gnu.ms).toFixed(2)}×`);
    if (minimal && gnuChanged(minimal.output) !== first.changedLines) console.log(`  CHANGED LINES DIFFER from diff --minimal`);
    if (withLibrary) {
      const library = JSON.parse(execFileSync(jsc, [engine, String(k), "library"], { encoding: "utf8", maxBuffer: 1 << 26 })).runs[0];
      console.log(`  the library before:  ${ms(library.answer)}; ${library.changes.toLocaleString("en")} changes shown${library.hitTimeout ? ", stopped at its 5-second limit" : ""}`);
    }
  }
  console.log(`\nload average ${load()} at the end`);
} finally {
  rmSync(out, { recursive: true, force: true });
}
