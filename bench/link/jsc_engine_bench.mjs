// The association engine in the web view's JavaScriptCore (bundled with the engine and run by
// jsc_run through run_engine_bench): the joins whose speed the screen depends on.
import { joinTables } from "../../frontend/src/engines/association/index.ts";
import { tables } from "./data.mjs";

const options = (extra = {}) => ({
  fieldMode: "empty", keys: [{ left: 0, right: 0 }], fields: [1, 2], join: "left", trim: true,
  ignoreCase: false, aggregateSource: false, decisions: new Map(), manual: new Map(), ...extra,
});
const time = (label, fn) => {
  const wall = now();
  const cpu = cpuNow();
  const value = fn();
  print(`  ${label.padEnd(38)} ${(now() - wall).toFixed(0).padStart(6)} ms  (cpu ${(cpuNow() - cpu).toFixed(0)} ms)`);
  return value;
};

for (const n of scriptArgs.map(Number)) {
  const { base, source } = tables(n, n);
  print(`${n.toLocaleString("en")} × ${n.toLocaleString("en")} rows`);
  time("left join, cold (builds both indexes)", () => joinTables(base, source, options()));
  time("left join, indexes cached", () => joinTables(base, source, options({ fieldMode: "append" })));
  time("full join, indexes cached", () => joinTables(base, source, options({ join: "full" })));
  time("inner join, ignoreCase (new indexes)", () => joinTables(base, source, options({ join: "inner", ignoreCase: true })));
}
