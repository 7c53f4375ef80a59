// The example built in the page when no desktop host can read the example workbooks.
import type { Cell, DataTable } from "../../../bridge/records";
import { columnTableOf, type ColumnTable } from "../../../bridge/tableColumns";

const cellOf = (value: string | number): Cell =>
  typeof value === "number"
    ? { value: String(value), kind: "number", formula: null }
    : { value, kind: "text", formula: null };

function table(path: string, headers: string[], rows: (string | number)[][]): DataTable {
  return {
    path,
    active: "Sheet1",
    sheets: ["Sheet1"],
    headers,
    rows: rows.map((r) => r.map(cellOf)),
    header: 1,
    fingerprint: "",
  };
}

// Fictitious people; each employee number has one name, the same in both tables.
const NAMES: Record<string, string> = {
  E001: "林一鸣",
  E002: "周若岚",
  E003: "陈立行",
  E004: "吴思远",
  E005: "郑可欣",
};

/** The example's two tables as rows of cells. */
export function exampleRecords(): { base: DataTable; source: DataTable } {
  const base = table(
    "工资明细.xlsx",
    ["员工编号", "姓名", "月份", "基本工资", "奖金"],
    [
      ["E001", NAMES.E001, "2026-09", 6000, 1000],
      ["E001", NAMES.E001, "2026-10", 6100, 900],
      ["E002", NAMES.E002, "2026-10", 7000, 500],
      ["E003", NAMES.E003, "2026-10", 5000, 800],
      ["E004", NAMES.E004, "2026-10", 5600, 400],
    ],
  );
  const source = table(
    "员工基础信息.xlsx",
    ["员工编号", "姓名", "部门"],
    [
      ["E001", NAMES.E001, "销售部"],
      ["E002", NAMES.E002, "财务部"],
      ["E002", NAMES.E002, "运营部"],
      ["E003", NAMES.E003, "行政部"],
      ["E005", NAMES.E005, "技术部"],
    ],
  );
  return { base, source };
}

export function inMemoryExample(): { base: ColumnTable; source: ColumnTable } {
  const { base, source } = exampleRecords();
  return { base: columnTableOf(base), source: columnTableOf(source) };
}
