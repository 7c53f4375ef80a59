// Time and memory of the amplifying packages in the real program: for each package and each of
// `load_book` and `read_table`, a program of its own is started, the command is called through the
// page's bridge, and the time to its answer and the program's peak resident memory are taken (the
// memory the window held before the call given beside it). Run through the end-to-end runner, from
// the e2e folder:
//   PACKAGES=DIR [NAMES=a,b] ./run ../bench/amplification/in_program.mjs
// (DIR holds the packages of make_packages.py; QUANDREL_BIN picks another build of the program.)
import { readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { launch } from "../../e2e/lib/harness.mjs";

const folder = process.env.PACKAGES;
const names = (process.env.NAMES || "distinct_30k,distinct_60k,many_formats,last_format_used,many_fonts").split(",");

function memory(pid) {
  const s = readFileSync(`/proc/${pid}/status`, "utf8");
  const mb = (key) => Number(new RegExp(`${key}:\\s+(\\d+)`).exec(s)[1]) / 1024;
  return { peak: mb("VmHWM"), now: mb("VmRSS") };
}

test("amplifying packages in the real program", { skip: !folder && "PACKAGES is not set" }, async () => {
  const lines = [`load average: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`];
  for (const name of names) {
    const file = path.join(folder, `${name}.xlsx`);
    for (const [command, args] of [
      ["load_book", { side: "left", path: file, sheet: null }],
      ["read_table", { path: file, sheet: null, header: 1 }],
    ]) {
      const env = await launch();
      try {
        const s = env.session;
        const before = memory(s.app.pid);
        const r = await s.driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1]; const t = performance.now();
           window.__QUANDREL_HOST__.invoke(arguments[0], arguments[1]).then(
             (v) => done({ ms: performance.now() - t, answer: command(v) }),
             (e) => done({ ms: performance.now() - t, answer: "refused: " + String(e).slice(0, 90) }));
           function command(v) { return Array.isArray(v?.rows) ? v.rows.length + " rows" : typeof v?.rows === "number" ? "loaded, " + v.rows + " rows" : "answered"; }`,
          command, args);
        const after = memory(s.app.pid);
        lines.push(`| ${name} | ${command} | ${(r.ms / 1000).toFixed(2)} s | ${after.peak.toFixed(0)} MB (${before.now.toFixed(0)} MB before) | ${r.answer} |`);
      } finally {
        await env.done();
      }
    }
  }
  lines.push(`load average: ${readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ")}`);
  console.log(lines.join("\n"));
});
