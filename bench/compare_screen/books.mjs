// The two large workbooks of the screen benchmarks, written by compare_screen_books, and the
// command-line options every such benchmark takes (--rows N, --keep DIR).
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { repoRoot } from "../../e2e/lib/harness.mjs";

export const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? process.argv[i + 1] : fallback;
};

/** Writes (or keeps) DIR/left.xlsx and DIR/right.xlsx; `remove()` deletes them unless --keep named DIR. */
export function benchBooks(name) {
  const rows = Number(arg("--rows", "1000000"));
  const keep = arg("--keep", "");
  const dir = keep || path.join(os.tmpdir(), `qd-${name}-${process.pid}`);
  mkdirSync(dir, { recursive: true });
  const t = Date.now();
  execFileSync(path.join(repoRoot, "build", "bin", "compare_screen_books"), [dir, String(rows)], { stdio: "inherit" });
  const left = path.join(dir, "left.xlsx");
  const right = path.join(dir, "right.xlsx");
  console.log(`workbooks: ${rows} rows x 15 columns, ${(statSync(left).size / 1048576).toFixed(1)} MiB each (${Date.now() - t} ms to have them)`);
  console.log(`machine: ${os.cpus().length} processors, load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
  return {
    rows,
    left,
    right,
    remove() {
      if (!keep && existsSync(dir)) rmSync(dir, { recursive: true, force: true });
    },
  };
}
