// The association engine in Node on generated tables: joins cold and with the cached index, the chain
// (output and review), aggregation and the copy-form test. Run through bench/link/run_engine_bench.
import { performance } from "node:perf_hooks";
import { tables } from "./data.mjs";

const engine = await import(process.argv[2]);
const { joinTables, buildChain, aggregateGroups, linkedCopyBlocker } = engine;
const sizes = process.argv.slice(3).map(Number);

const options = (extra = {}) => ({
  fieldMode: "empty", keys: [{ left: 0, right: 0 }], fields: [1, 2], join: "left", trim: true,
  ignoreCase: false, aggregateSource: false, decisions: new Map(), manual: new Map(), ...extra,
});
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
  global.gc?.();
  const { base, source } = tables(n, n);
  const before = process.memoryUsage().heapUsed;
  console.log(`${n.toLocaleString("en")} × ${n.toLocaleString("en")} rows`);
  const left = time("left join, cold (builds both indexes)", () => joinTables(base, source, options()));
  time("left join, indexes cached", () => joinTables(base, source, options({ fieldMode: "append" })));
  time("full join, indexes cached", () => joinTables(base, source, options({ join: "full" })));
  time("inner join, ignoreCase (new indexes)", () => joinTables(base, source, options({ join: "inner", ignoreCase: true })));
  const nodes = [{ table: source, path: "", header: 1, options: options({ join: "inner" }) }];
  time("chain: inner output + left review", () => buildChain(base, nodes));
  time("aggregate by 部门, sum 金额", () => aggregateGroups(left.rows, 3, [2], 3));
  time("copy-form test", () => linkedCopyBlocker(base, ["left"], left.rows, false));
  console.log(`  matched ${left.rows.filter((r) => r.status === "已匹配").length.toLocaleString("en")}; heap grew ${mib(process.memoryUsage().heapUsed - before)} (tables and results held)`);
}
