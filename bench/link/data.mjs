// The tables every engine benchmark joins (pandas_merge.py and duckdb_join.mjs make the same ones):
// a base of n rows with unique keys, a source of m rows whose keys are a shuffle of the base's, one
// in ten replaced by a key the base does not have. The source's 姓名 is the base's for the same key,
// for the join on two keys. Built in columns, as the page holds a table read from the back end.
import { ColumnBuilder, ColumnTable } from "../../frontend/src/bridge/tableColumns.ts";
import { aggregateGroups, joinTables } from "../../frontend/src/engines/association/index.ts";

export const baseKey = (i) => `K${String(i).padStart(8, "0")}`;
const sourceRow = (j, m) => (j % 10 === 9 ? -1 : (j * 7919) % m);
export const sourceKey = (j, m) => (j % 10 === 9 ? `X${String(j).padStart(8, "0")}` : baseKey(sourceRow(j, m)));

const num = (value) => ({ value, kind: "number", formula: null });
const text = (value) => ({ value, kind: "text", formula: null });
const meta = (path, headers) => ({ path, active: "Sheet1", sheets: ["Sheet1"], header: 1, fingerprint: "", headers });

export function tables(n, m) {
  const b = new ColumnBuilder(3, n);
  for (let i = 0; i < n; i++) {
    b.set(i, 0, text(baseKey(i)));
    b.set(i, 1, text(`员工${i}`));
    b.set(i, 2, num(`${i}.25`));
  }
  const s = new ColumnBuilder(4, m);
  for (let j = 0; j < m; j++) {
    const r = sourceRow(j, m);
    s.set(j, 0, text(sourceKey(j, m)));
    s.set(j, 1, text(`部门${j % 50}`));
    s.set(j, 2, num(String(j % 7)));
    s.set(j, 3, text(`员工${r < 0 ? j : r}`));
  }
  return { base: asDecoded(b.finish(meta("主表.xlsx", ["编号", "姓名", "金额"]))), source: asDecoded(s.finish(meta("来源.xlsx", ["编号", "部门", "级别", "姓名"]))) };
}

// The texts as the page's decoder gives them: pieces of the one text of all their characters, which
// the table keeps beside them.
function asDecoded(table) {
  const chars = table.texts.join("");
  const starts = new Int32Array(table.texts.length + 1);
  const texts = table.texts.map((t, i) => chars.substring(starts[i], (starts[i + 1] = starts[i] + t.length)));
  return new ColumnTable(table, table.rowCount, texts, table.columns, table.kindWords, { chars, starts });
}

export const options = (extra = {}) => ({
  fieldMode: "empty", keys: [{ left: 0, right: 0 }], fields: [1, 2], join: "left", trim: true,
  ignoreCase: false, aggregateSource: false, decisions: new Map(), manual: new Map(), ...extra,
});
export const twoKeys = [{ left: 0, right: 0 }, { left: 1, right: 3 }];

// What both engine benchmarks time, in order, on fresh tables: the left join's result is what the sum
// is taken over.
export function joinSteps(base, source) {
  let left = null;
  return [
    ["left join, cold (key numbers made)", () => (left = joinTables(base, source, options()))],
    ["option change: field mode → append", () => joinTables(base, source, options({ fieldMode: "append" }))],
    ["option change: join → full", () => joinTables(base, source, options({ fieldMode: "append", join: "full" }))],
    ["inner join, ignoreCase (new key numbers)", () => joinTables(base, source, options({ join: "inner", ignoreCase: true }))],
    ["left join on two keys (cold)", () => joinTables(base, source, options({ keys: twoKeys }))],
    ["sum of 金额 by 部门 over the left join", () => aggregateGroups(left, 3, [2], 3)],
  ];
}
