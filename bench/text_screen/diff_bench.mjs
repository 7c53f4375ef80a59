// The editor library's difference of the text benchmark's two 100,000-line texts in WebKitGTK's
// JavaScriptCore (the engine of the program's web view and its worker), once as the library ships
// and once with the build's edits of it (frontend/build/libraryPatches.ts), so the two figures come
// from the same run of the machine. The worker's difference is most of the time to the first painted
// difference of text_screen_bench.mjs. Needs the front end's node_modules and libjavascriptcoregtk-4.1-dev.
//   node bench/text_screen/diff_bench.mjs
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
const frontend = path.join(root, "frontend");
const require = createRequire(path.join(frontend, "package.json"));
const esbuild = require("esbuild");
const out = mkdtempSync(path.join(os.tmpdir(), "diff-bench-"));
try {
  await esbuild.build({
    entryPoints: [path.join(frontend, "build/libraryPatches.ts")],
    bundle: true, format: "esm", platform: "node", outfile: path.join(out, "patches.mjs"), logLevel: "warning",
  });
  const { patchModule } = await import(path.join(out, "patches.mjs"));
  const bundle = async (name, patched) => {
    const file = path.join(out, `${name}.js`);
    await esbuild.build({
      entryPoints: [path.join(here, "diff_engine.mjs")],
      bundle: true, format: "iife", outfile: file, logLevel: "warning",
      nodePaths: [path.join(frontend, "node_modules")],
      plugins: [{
        name: "library-patches",
        setup(build) {
          build.onLoad({ filter: /monaco-editor[\\/].*\.js$/ }, (args) => {
            const code = readFileSync(args.path, "utf8");
            return { contents: (patched && patchModule(args.path, code)) || code, loader: "js" };
          });
        },
      }],
    });
    return file;
  };
  const jsc = path.join(out, "jsc_run");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "javascriptcoregtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
  execFileSync("cc", ["-O2", "-o", jsc, path.join(root, "bench/link/jsc_run.c"), ...flags]);
  console.log(`machine: ${os.cpus().length} processors, load average ${os.loadavg().map((l) => l.toFixed(2)).join(" ")}`);
  console.log("the difference of 100,000 and 100,247 lines; JavaScriptCore processes taken in turn, four differences each:");
  const variants = [["as shipped", false], ["with the build's edits", true]];
  const files = await Promise.all(variants.map(([name, patched]) => bundle(name.replace(/\W+/g, "-"), patched)));
  const runs = variants.map(() => ({ wall: [], cpu: [], cut: 0 }));
  for (let round = 0; round < 4; round++) {
    for (let v = 0; v < variants.length; v++) {
      const r = JSON.parse(execFileSync(jsc, [files[v]], { encoding: "utf8" }));
      runs[v].wall.push(...r.times);
      runs[v].cpu.push(...r.cpu);
      if (r.timedOut) runs[v].cut++;
      console.log(`  ${variants[v][0]}: ${r.times.map((t) => t.toFixed(0)).join(", ")} ms (CPU ${r.cpu.map((t) => t.toFixed(0)).join(", ")} ms; ${r.changes} changes${r.timedOut ? ", the last stopped at the time limit" : ""})`);
    }
  }
  const median = (list) => [...list].sort((a, b) => a - b)[list.length >> 1];
  for (let v = 0; v < variants.length; v++) {
    const { wall, cpu, cut } = runs[v];
    console.log(`${variants[v][0]}: median ${median(wall).toFixed(0)} ms (CPU ${median(cpu).toFixed(0)} ms), fastest ${Math.min(...wall).toFixed(0)} ms; the last difference of a process stopped at the time limit in ${cut} of 4`);
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
