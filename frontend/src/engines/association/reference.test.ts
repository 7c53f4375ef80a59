import { describe, expect, test } from "vitest";
import { aggregateGroups } from "./aggregate";
import { linkedCopyBlocker } from "./blocker";
import { sumDecimals } from "./decimal";
import { joinTables } from "./join";
import { options, table } from "./testTables";
import type { Cell, FieldMode, JoinKind, LinkOptions, LinkRow } from "./types";

// The join written row by row over plain rows of cells, as the rules read, to check the engine
// (which keeps its tables in columns and its results as row numbers) against.
type Rows = Cell[][];
type RefRow = LinkRow;

function refKey(row: Cell[], cols: number[], o: LinkOptions): string {
  const parts: string[] = [];
  for (const c of cols) {
    let v = row[c]?.value ?? "";
    if (o.trim) v = v.trim();
    if (o.ignoreCase) v = v.toLowerCase();
    if (v === "") return "";
    parts.push(v);
  }
  return JSON.stringify(parts);
}

const plain = (c: Cell | undefined): Cell =>
  c ? { value: c.value, kind: c.kind, formula: null } : { value: "", kind: "empty", formula: null };

function refJoin(inH: string[], inR: Rows, srcH: string[], srcR: Rows, active: string, o: LinkOptions) {
  const srcIndex = new Map<string, number[]>();
  srcR.forEach((r, i) => {
    const k = refKey(
      r,
      o.keys.map((p) => p.right),
      o,
    );
    if (k) srcIndex.set(k, [...(srcIndex.get(k) ?? []), i]);
  });
  const inCount = new Map<string, number>();
  inR.forEach((r) => {
    const k = refKey(
      r,
      o.keys.map((p) => p.left),
      o,
    );
    if (k) inCount.set(k, (inCount.get(k) ?? 0) + 1);
  });
  const target = o.fields.map((f) => (o.fieldMode === "append" ? -1 : inH.indexOf(srcH[f])));
  const used = new Set<number>();
  const out: RefRow[] = [];
  let pending = 0;
  inR.forEach((row, i) => {
    const k = refKey(
      row,
      o.keys.map((p) => p.left),
      o,
    );
    const hits = k ? (srcIndex.get(k) ?? []) : [];
    let linked = hits;
    let manual = false;
    const m = o.manual.get(i);
    if (!hits.length && m !== undefined && m >= 0 && m < srcR.length) {
      linked = [m];
      manual = true;
    }
    const h = linked.length;
    const b = k ? (inCount.get(k) ?? 1) : 1;
    const relation = h === 0 ? "—" : h === 1 ? (b === 1 ? "一对一" : "多对一") : b === 1 ? "一对多" : "多对多";
    let held = h > 1 && !o.aggregateSource;
    let chosen = linked;
    const d = o.decisions.get(k);
    if (held && d !== undefined && linked.includes(d)) {
      held = false;
      chosen = [d];
    }
    (held ? linked : chosen).forEach((r) => used.add(r));
    if (held) pending++;
    const status = held
      ? "重复键待处理"
      : k === ""
        ? "空键"
        : chosen.length
          ? manual
            ? "人工确认"
            : "已匹配"
          : "未匹配";
    const cells = inH.map((_, c) => plain(row[c]));
    o.fields.forEach((f, n) => {
      let value: Cell;
      if (held || !chosen.length) value = plain(undefined);
      else if (chosen.length === 1) value = plain(srcR[chosen[0]][f]);
      else {
        const cs = chosen.map((r) => plain(srcR[r][f]));
        value = cs.every((c) => c.kind === "number" || c.kind === "empty")
          ? { value: sumDecimals(cs.map((c) => c.value)), kind: "number", formula: null }
          : {
              value: [...new Set(cs.map((c) => c.value).filter((v) => v !== ""))].join("、"),
              kind: "text",
              formula: null,
            };
      }
      const t = target[n];
      if (t < 0) cells.push(value);
      else if (!held && chosen.length && (o.fieldMode === "overwrite" || cells[t].value === "")) cells[t] = value;
    });
    const r: RefRow = { cells, left: i, right: held ? linked : chosen, key: k, status, relation };
    if (o.join === "inner" && !r.right.length) return;
    if (o.join === "anti" && r.right.length) return;
    out.push(r);
  });
  if (o.join === "full" || o.join === "sourceAnti" || o.join === "bothAnti") {
    srcR.forEach((row, r) => {
      if (used.has(r)) return;
      const cells = inH.map((name) => {
        const s = srcH.indexOf(name);
        return o.fieldMode !== "append" && s >= 0 && o.fields.includes(s) ? plain(row[s]) : plain(undefined);
      });
      for (const p of o.keys) if (p.left >= 0 && p.left < inH.length) cells[p.left] = plain(row[p.right]);
      o.fields.forEach((f, n) => {
        if (target[n] < 0) cells.push(plain(row[f]));
      });
      out.push({
        cells,
        left: null,
        right: [r],
        key: refKey(
          row,
          o.keys.map((p) => p.right),
          o,
        ),
        status: "仅来源",
        relation: "—",
      });
    });
  }
  const rows =
    o.join === "sourceAnti"
      ? out.filter((r) => r.left === null)
      : o.join === "bothAnti"
        ? out.filter((r) => r.left === null || !r.right.length)
        : out;
  const headers = [...inH];
  o.fields.forEach((f, n) => {
    if (target[n] >= 0) return;
    let name = srcH[f] || `列${f + 1}`;
    if (inH.includes(name)) name = `${active}.${name}`;
    headers.push(name);
  });
  const keepsPending = o.join === "left" || o.join === "inner" || o.join === "full";
  return { rows, headers, pending: keepsPending ? pending : 0 };
}

const n = (value: string): Cell => ({ value, kind: "number", formula: null });
const t = (value: string): Cell => ({ value, kind: "text", formula: null });
const E: Cell = { value: "", kind: "empty", formula: null };

// Repeated texts, keys as numbers and as texts, numbers written as the page would not write them
// (leading zeros, a trailing zero, an exponent's range, more than 15 digits), blanks, letter case,
// formulas, a header both tables have (部门) and a compound key on 编号 and 月份.
const inHeaders = ["编号", "月份", "部门", "金额"];
const inRows: Rows = [
  [t("E001"), t("9"), E, n("1.5")],
  [t("e001"), t("9"), t("旧"), n("007")],
  [n("7"), t("10"), E, n("0.30000000000000004")],
  [t(" E002 "), t("9"), t(""), n("1.50")],
  [E, t("9"), t("x"), n("2")],
  [t("E003"), E, E, { value: "3", kind: "number", formula: "A1*3" }],
  [t("E004"), t("9"), t("旧"), n("0.0000001")],
  [t("E002"), t("9"), E, n("12345678901234567890")],
  [t("  "), t("10"), E, n("-0")],
  [t("E005"), t("9"), E, n("5")],
];
const srcHeaders = ["编号", "月份", "部门", "级别", ""];
const srcRows: Rows = [
  [t("E001"), t("9"), t("销售部"), n("1"), t("a")],
  [t("7"), t("10"), t("财务部"), n("2.50"), E],
  [t("E002"), t("9"), t("运营部"), n("3"), t("b")],
  [t("E002"), t("9"), t("运营部"), n("0.50"), t("b")],
  [t("e003"), E, t(""), n("4"), t("c")],
  [t("E006"), t("9"), t("行政部"), E, t("d")],
  [E, t("9"), t("空"), n("5"), E],
  [t("  "), t("10"), t("空白"), n("6"), E],
  [t("E005"), t("9"), E, n("99999999999999999999"), t("e")],
  [t("E005"), t("9"), t("技术部"), n("0.1"), t("e")],
];

const JOINS: JoinKind[] = ["left", "inner", "full", "anti", "sourceAnti", "bothAnti"];
const MODES: FieldMode[] = ["empty", "overwrite", "append"];
const KEYS: [string, LinkOptions["keys"]][] = [
  ["one key", [{ left: 0, right: 0 }]],
  [
    "compound key",
    [
      { left: 0, right: 0 },
      { left: 1, right: 1 },
    ],
  ],
];
const VARIANTS: [string, Partial<LinkOptions>][] = [
  ["trimmed", {}],
  ["untrimmed, ignoring case", { trim: false, ignoreCase: true }],
  ["aggregated", { aggregateSource: true, ignoreCase: true }],
  [
    "decided and confirmed",
    {
      decisions: new Map([
        ['["E002"]', 3],
        ['["E002","9"]', 2],
        ['["E005"]', 8],
      ]),
      manual: new Map([
        [6, 5],
        [4, 1],
        [9, 0],
      ]),
    },
  ],
];

const cases = JOINS.flatMap((join) =>
  MODES.flatMap((fieldMode) =>
    KEYS.flatMap(([keyName, keys]) =>
      VARIANTS.map(
        ([variant, extra]) =>
          [
            join,
            fieldMode,
            keyName,
            variant,
            { join, fieldMode, keys, fields: [2, 3, 4, 0] as number[], ...extra },
          ] as const,
      ),
    ),
  ),
);

describe("the engine against a row-by-row join", () => {
  const input = table(inHeaders, inRows);
  const source = table(srcHeaders, srcRows, { active: "员工" });
  test.each(cases)("%s join, field mode %s, %s, %s", (_j, _m, _k, _v, extra) => {
    const o = options(extra);
    const want = refJoin(inHeaders, inRows, srcHeaders, srcRows, "员工", o);
    const got = joinTables(input, source, o);
    expect(got.headers).toEqual(want.headers);
    expect(got.pending).toBe(want.pending);
    expect(got.size).toBe(want.rows.length);
    expect(got.rows).toEqual(want.rows);
    // Read by position as the screen reads it, the same rows.
    want.rows.forEach((r, i) => {
      expect([got.left(i), got.right(i), got.key(i), got.status(i), got.relation(i)]).toEqual([
        r.left,
        r.right,
        r.key,
        r.status,
        r.relation,
      ]);
      r.cells.forEach((c, col) => expect(got.value(i, col)).toBe(c.value));
    });
    // Sums of the amounts and grades by department: as the plain rows give them, or the same failure.
    const sumColumns = [3, want.headers.indexOf("级别")];
    const sums = () => aggregateGroups(want.rows, 2, sumColumns);
    let expected: unknown;
    try {
      expected = sums();
    } catch (error) {
      expected = (error as Error).message;
    }
    let actual: unknown;
    try {
      actual = aggregateGroups(got, 2, sumColumns);
    } catch (error) {
      actual = (error as Error).message;
    }
    expect(actual).toEqual(expected);
    if (o.join === "left") expect(typeof expected).not.toBe("string");
    expect(linkedCopyBlocker(input, [o.join], got, false)).toBe(linkedCopyBlocker(input, [o.join], want.rows, false));
  });
});
