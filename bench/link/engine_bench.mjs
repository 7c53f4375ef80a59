// The association engine in Node on generated tables held in columns: the left join cold (its key
// numbers made) and after an option change, the full join, the join on two keys, the sum by 部门, the
// chain with a change at its second node, and the copy-form test. Bundled and run by run_engine_bench.
import { performance } from "node:perf_hooks";
import { buildChain, joinTables, linkedCopyBlocker } from "../../frontend/src/engines/association/index.ts";
import { joinSteps, options, tables } from "./data.mjs";

const sizes = process.argv.slice(2).map(Number);
// Wall time and the process's CPU time: on a shared machine the second is the steadier figure.
const time = (label, fn) => {
  const cpu = process.cpuUsage();
  const t = performance.now();
  const value = fn();
  const used = process.cpuUsage(cpu);
  const wall = (performance.now() - t).toFixed(0).padStart(6);
  console.log(`  ${label.padEnd(38)} ${wall} ms  (cpu ${((used.user + used.system) / 1000).toFixed(0)} ms)`);
  return value;
};
const mib = (bytes) => `${(bytes / 1048576).toFixed(0)} MiB`;

for (const n of sizes) {
  globalThis.gc?.();
  const before = process.memoryUsage().heapUsed;
  console.log(`${n.toLocaleString("en")} × ${n.toLocaleString("en")} rows`);
  const { base, source } = time("tables built in columns", () => tables(n, n));
  const steps = joinSteps(base, source);
  for (const [label, step] of steps) time(label, step);
  const left = joinTables(base, source, options());
  const node = (id, extra) => ({ id, table: source, path: "", header: 1, options: options(extra) });
  const memo = [];
  time("chain of two nodes", () => buildChain(base, [node(1, { join: "inner" }), node(2, { fields: [3] })], memo));
  time("chain: option change at node 2", () => buildChain(base, [node(1, { join: "inner" }), node(2, { fields: [3], join: "full" })], memo));
  time("copy-form test", () => linkedCopyBlocker(base, ["left"], left, false));
  let matched = 0;
  for (let i = 0; i < left.size; i++) if (!left.unmatched(i)) matched++;
  console.log(`  matched ${matched.toLocaleString("en")}; heap grew ${mib(process.memoryUsage().heapUsed - before)} (tables and results held)`);
}
