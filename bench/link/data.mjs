// The tables both benchmarks join, built the same way as pandas_merge.py builds its frames: a base of
// n rows with unique keys, a source of m rows whose keys are a shuffle of the base's, one in ten
// replaced by a key the base does not have.
export const baseKey = (i) => `K${String(i).padStart(8, "0")}`;
export const sourceKey = (j, m) => (j % 10 === 9 ? `X${String(j).padStart(8, "0")}` : baseKey((j * 7919) % m));

const num = (value) => ({ value, kind: "number", formula: null });
const text = (value) => ({ value, kind: "text", formula: null });

export function tables(n, m) {
  const base = {
    path: "主表.xlsx", active: "Sheet1", sheets: ["Sheet1"], header: 1, fingerprint: "",
    headers: ["编号", "姓名", "金额"],
    rows: Array.from({ length: n }, (_, i) => [text(baseKey(i)), text(`员工${i}`), num(`${i}.25`)]),
  };
  const source = {
    path: "来源.xlsx", active: "Sheet1", sheets: ["Sheet1"], header: 1, fingerprint: "",
    headers: ["编号", "部门", "级别"],
    rows: Array.from({ length: m }, (_, j) => [text(sourceKey(j, m)), text(`部门${j % 50}`), num(String(j % 7))]),
  };
  return { base, source };
}
