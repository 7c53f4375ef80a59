// The reference figures: the same tables as data.mjs, made inside DuckDB on one thread, then the left
// join (its result kept as a table), the compound-key left join and the sum by 部门 of the join's
// result. Run through run_engine_bench (DuckDB comes from this folder's own package.json, for the
// benchmarks only).
import { DuckDBInstance } from "@duckdb/node-api";
import { performance } from "node:perf_hooks";

const sizes = process.argv.slice(2).map(Number);
const db = await DuckDBInstance.create(":memory:", { threads: "1" });
const c = await db.connect();
await c.run("SET threads = 1");
const time = async (label, sql) => {
  const cpu = process.cpuUsage();
  const t = performance.now();
  await c.run(sql);
  const used = process.cpuUsage(cpu);
  console.log(`  ${label.padEnd(38)} ${(performance.now() - t).toFixed(0).padStart(6)} ms  (cpu ${((used.user + used.system) / 1000).toFixed(0)} ms)`);
};
const count = async (sql) => (await c.runAndReadAll(sql)).getRows()[0][0];

for (const n of sizes) {
  const key = (i) => `'K' || lpad(CAST(${i} AS VARCHAR), 8, '0')`;
  await c.run(`CREATE OR REPLACE TABLE base AS
    SELECT ${key("i")} AS 编号, '员工' || i AS 姓名, i + 0.25 AS 金额 FROM range(${n}) t(i)`);
  await c.run(`CREATE OR REPLACE TABLE source AS
    SELECT CASE WHEN j % 10 = 9 THEN 'X' || lpad(CAST(j AS VARCHAR), 8, '0') ELSE ${key(`(j * 7919) % ${n}`)} END AS 编号,
           '部门' || (j % 50) AS 部门, CAST(j % 7 AS DOUBLE) AS 级别,
           '员工' || CASE WHEN j % 10 = 9 THEN j ELSE (j * 7919) % ${n} END AS 姓名
    FROM range(${n}) t(j)`);
  console.log(`${n.toLocaleString("en")} × ${n.toLocaleString("en")} rows`);
  await time("left join (result kept)", `CREATE OR REPLACE TEMP TABLE joined AS
    SELECT b.*, s.部门, s.级别 FROM base b LEFT JOIN source s ON b.编号 = s.编号`);
  await time("left join again", `CREATE OR REPLACE TEMP TABLE joined AS
    SELECT b.*, s.部门, s.级别 FROM base b LEFT JOIN source s ON b.编号 = s.编号`);
  await time("full join", `CREATE OR REPLACE TEMP TABLE joined_full AS
    SELECT b.*, s.部门, s.级别 FROM base b FULL JOIN source s ON b.编号 = s.编号`);
  await time("left join on two keys", `CREATE OR REPLACE TEMP TABLE joined2 AS
    SELECT b.*, s.部门, s.级别 FROM base b LEFT JOIN source s ON b.编号 = s.编号 AND b.姓名 = s.姓名`);
  await time("sum of 金额 by 部门 over the left join", `CREATE OR REPLACE TEMP TABLE sums AS
    SELECT 部门, count(*) AS 行数, sum(金额) AS 金额 FROM joined GROUP BY 部门`);
  const matched = await count("SELECT count(*) FROM joined WHERE 部门 IS NOT NULL");
  console.log(`  matched ${Number(matched).toLocaleString("en")}; ${Number(await count("SELECT count(*) FROM sums"))} groups`);
}
