// The association engine in the web view's JavaScriptCore (bundled with the engine and run by
// jsc_run through run_engine_bench): the joins and the sum whose speed the screen depends on.
import { joinSteps, tables } from "./data.mjs";

const time = (label, fn) => {
  const wall = now();
  const cpu = cpuNow();
  const value = fn();
  print(`  ${label.padEnd(38)} ${(now() - wall).toFixed(0).padStart(6)} ms  (cpu ${(cpuNow() - cpu).toFixed(0)} ms)`);
  return value;
};

for (const n of scriptArgs.map(Number)) {
  print(`${n.toLocaleString("en")} × ${n.toLocaleString("en")} rows`);
  const { base, source } = time("tables built in columns", () => tables(n, n));
  for (const [label, step] of joinSteps(base, source)) time(label, step);
}
