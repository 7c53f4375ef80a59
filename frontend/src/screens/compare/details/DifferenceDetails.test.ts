import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { installFakeHost, removeFakeHost, settle, type FakeHost } from "../../../testing/fakeHost";
import type { Cell, Meta, ResultRow, Row } from "../../../bridge/records";
import DifferenceDetails from "./DifferenceDetails.vue";

interface Call {
  args: { side: string; row: number; version: number };
  resolve: (row: Row) => void;
  reject: (message: string) => void;
}

const cell = (value: string): Cell => ({ value, kind: value ? "text" : "empty", formula: null });
const rowOf = (...values: string[]): Row => ({ source: 0, cells: values.map(cell) });
const meta = (side: string, extra: Partial<Meta> = {}): Meta => ({
  merges: [],
  path: `/tmp/${side}.xlsx`,
  name: `${side}.xlsx`,
  sheets: ["S"],
  active: "S",
  size: 1,
  modified: 0,
  rows: 10,
  columns: [0, 1].map((id) => ({ id, source: id })),
  headers: ["名称", "数量"],
  version: 3,
  dirty: false,
  undo: 0,
  redo: 0,
  ...extra,
});
const record = (left: number | null, right: number | null, status = "modified"): ResultRow => ({
  left,
  right,
  status,
  label: "",
  fields: [{ leftCol: 1, rightCol: 1, label: "", left: null, right: null, status: "modified" }],
  leftOccurrences: [],
  rightOccurrences: [],
  reason: "",
});

let host: FakeHost;
let calls: Call[];
let wrapper: VueWrapper | null = null;

beforeEach(() => {
  calls = [];
  host = installFakeHost();
  host.invoke.mockImplementation(
    (_command, args) =>
      new Promise((resolve, reject) => {
        calls.push({ args: args as Call["args"], resolve: resolve as (r: Row) => void, reject });
      }),
  );
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  removeFakeHost();
});

function mountDetails(props: Record<string, unknown> = {}) {
  wrapper = mount(DifferenceDetails, {
    props: {
      record: null,
      leftMeta: meta("left"),
      rightMeta: meta("right"),
      mode: "position",
      mappings: [],
      leftWidths: [100, 120],
      rightWidths: [90, 80],
      headerRow: 1,
      ...props,
    } as never,
  });
  return wrapper;
}
const rowTexts = (w: VueWrapper, kind: string) =>
  w.findAll(`.difference-row.${kind} .difference-cell`).map((c) => c.text());

describe("difference details", () => {
  test("without a record the letters show, data rows are empty and nothing is read", async () => {
    const w = mountDetails();
    await settle();
    expect(calls).toHaveLength(0);
    expect(rowTexts(w, "columns")).toEqual(["A", "B"]);
    expect(rowTexts(w, "left")).toEqual(["", ""]);
    expect(w.find(".difference-row.left .difference-gutter").attributes("title")).toBe("左侧原始数据行 —");
    expect(w.findAll(".difference-cell.changed")).toHaveLength(0);
    expect(w.find(".difference-canvas").attributes("style")).toContain("width: 258px");
  });

  test("the pane's names and tooltips", async () => {
    const w = mountDetails({ freezeHeader: true, headerRow: 2 });
    await settle();
    expect(w.find(".difference-viewport").attributes("aria-label")).toBe("表头与左右差异详情");
    expect(w.find(".difference-canvas").attributes("aria-label")).toBe("当前记录的完整行数据");
    const gutters = w.findAll(".difference-gutter").map((g) => [g.text(), g.attributes("title")]);
    expect(gutters).toEqual([
      ["", "Excel列标"],
      ["表头", "显示表头行 1"],
      ["表头", "显示表头行 2"],
      ["左", "左侧原始数据行 —"],
      ["右", "右侧原始数据行 —"],
    ]);
    expect(w.find(".difference-row.columns .difference-cell").attributes("title")).toBe("Excel列标（左 / 右）");
    expect(w.find(".detail-column-resizer").attributes("title")).toBe("拖动调整详情列宽，双击适应内容");
  });

  test("an added record greys the missing side and marks every column", async () => {
    const w = mountDetails({ record: record(null, 4, "added") });
    await settle();
    expect(calls.map((c) => c.args)).toEqual([{ side: "right", row: 4, version: 3 }]);
    calls[0].resolve(rowOf("x", "7"));
    await settle();
    expect(rowTexts(w, "left")).toEqual(["—", "—"]);
    expect(rowTexts(w, "right")).toEqual(["x", "7"]);
    expect(w.findAll(".difference-row.left .missing")).toHaveLength(2);
    expect(w.findAll(".difference-row.columns .difference-cell.changed")).toHaveLength(2);
    expect(w.find(".difference-row.right .difference-gutter").attributes("title")).toBe("右侧原始数据行 5");
  });

  test("a value of 32,767 characters shows its start and keeps it whole in its tooltip", async () => {
    const long = "长".repeat(32767);
    const w = mountDetails({ record: record(null, 4, "added") });
    await settle();
    calls[0].resolve(rowOf(long, "7"));
    await settle();
    expect(rowTexts(w, "right")).toEqual([`${"长".repeat(1000)}…`, "7"]);
    expect(w.find(".difference-row.right .difference-cell").attributes("title")).toContain(long);
  });

  test("a newer record wins over an older read still under way, whose failure is not reported", async () => {
    const w = mountDetails({ record: record(1, 1) });
    await settle();
    await w.setProps({ record: record(2, 2) });
    await settle();
    expect(calls).toHaveLength(4);
    calls[2].resolve(rowOf("new", "n2"));
    calls[3].resolve(rowOf("r", "r2"));
    await settle();
    calls[0].reject("工作副本已变化，请重新选择记录");
    calls[1].resolve(rowOf("old", "o"));
    await settle();
    expect(rowTexts(w, "left")).toEqual(["new", "n2"]);
    expect(w.emitted("error")).toBeUndefined();
  });

  test("a failed read of the latest record is reported and the rows stay empty", async () => {
    const w = mountDetails({ record: record(1, 1) });
    await settle();
    calls[0].reject("行不存在");
    calls[1].resolve(rowOf("a", "b"));
    await settle();
    expect(w.emitted("error")).toEqual([["行不存在"]]);
    expect(rowTexts(w, "right")).toEqual(["", ""]);
  });

  test("a frozen header of 3 rows on a sheet of 2 reads two rows per side and shows three", async () => {
    const w = mountDetails({
      freezeHeader: true,
      headerRow: 3,
      leftMeta: meta("left", { rows: 2 }),
      rightMeta: meta("right", { rows: 2 }),
    });
    await settle();
    expect(calls.map((c) => `${c.args.side}${c.args.row}`)).toEqual(["left0", "left1", "right0", "right1"]);
    calls[0].resolve(rowOf("Qty", "名称"));
    calls[1].resolve(rowOf("", ""));
    calls[2].resolve(rowOf("数量", "名称"));
    calls[3].resolve(rowOf("x", ""));
    await settle();
    const headers = w.findAll(".difference-row.headers").map((r) => r.findAll(".difference-cell").map((c) => c.text()));
    expect(headers).toEqual([
      ["Qty / 数量", "名称"],
      ["x", ""],
      ["", ""],
    ]);
    expect(w.find(".difference-row.headers .difference-gutter").text()).toBe("表头");
  });

  test("while busy nothing is read; the reads run once the job ends", async () => {
    const w = mountDetails({ busy: true, record: record(1, 1), freezeHeader: true });
    await settle();
    expect(calls).toHaveLength(0);
    await w.setProps({ busy: false });
    await settle();
    expect(calls.map((c) => `${c.args.side}${c.args.row}`).sort()).toEqual(["left0", "left1", "right0", "right1"]);
  });

  test("key mode pairs by the mappings and shows missing columns", async () => {
    const w = mountDetails({
      mode: "key",
      mappings: [{ left: 0, right: 1, key: true, enabled: true, kind: "auto" }],
      rightMeta: meta("right", { columns: [0, 1, 2].map((id) => ({ id, source: id })) }),
    });
    await settle();
    expect(rowTexts(w, "columns")).toEqual(["A / B", "B / —", "— / A", "— / C"]);
    expect(w.findAll(".difference-row.left .difference-cell")[2].attributes("title")).toBe("缺失列");
  });

  test("opening another sheet clears the width overrides", async () => {
    const w = mountDetails();
    const resizer = w.find(".detail-column-resizer");
    resizer.element.dispatchEvent(new PointerEvent("pointerdown", { clientX: 100, bubbles: true }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: -500 }));
    window.dispatchEvent(new PointerEvent("pointerup", {}));
    await settle();
    expect(w.find(".difference-cell").attributes("style")).toContain("width: 48px");
    await w.setProps({ leftMeta: meta("left", { active: "T" }) });
    await settle();
    expect(w.find(".difference-cell").attributes("style")).toContain("width: 100px");
  });

  test("the caption says why a record is what it is, and every row of a duplicated key can be shown", async () => {
    const cases: [ResultRow | null, string][] = [
      [null, "未选择记录"],
      [{ ...record(2, 2), label: "第 3 行" }, "修改 · 第 3 行"],
      [
        { ...record(4, 4, "error"), label: "第 5 行", reason: "公式缓存缺失或编辑后失效" },
        "异常 · 第 5 行 · 公式缓存缺失或编辑后失效",
      ],
      [
        { ...record(1, null, "deleted"), label: "苹果", reason: "左 1 次 · 右 0 次 · 差额 -1" },
        "删除 · 苹果 · 左 1 次 · 右 0 次 · 差额 -1",
      ],
      [{ ...record(0, 0, "same"), label: "第 1 行", reason: " 合并范围不同" }, "相同 · 第 1 行 · 合并范围不同"],
    ];
    const w = mountDetails();
    for (const [rec, text] of cases) {
      await w.setProps({ record: rec });
      expect(w.find(".difference-caption").text()).toBe(text);
    }
    const duplicate: ResultRow = {
      ...record(3, 7, "error"),
      label: "K1",
      reason: "主键重复：该键两侧全部记录已隔离",
      leftOccurrences: [3, 5, 8],
      rightOccurrences: [7],
    };
    await w.setProps({ record: duplicate });
    await settle();
    expect(w.find(".difference-caption .caption-text").text()).toBe("异常 · K1 · 主键重复：该键两侧全部记录已隔离");
    expect(w.findAll(".occurrences").map((o) => o.attributes("aria-label"))).toEqual(["左侧全部出现行"]);
    expect(w.findAll(".occurrence").map((b) => b.text())).toEqual(["4", "6", "9"]);
    calls.splice(0).forEach((c) => c.resolve(rowOf("a", "b")));
    const buttons = w.findAll(".occurrence");
    expect(buttons.map((b) => b.classes().includes("current"))).toEqual([true, false, false]);
    await buttons[2].trigger("click");
    await settle();
    expect(calls.map((c) => `${c.args.side}${c.args.row}`).sort()).toEqual(["left8", "right7"]);
    calls.splice(0).forEach((c) => c.resolve(rowOf(c.args.side, String(c.args.row))));
    await settle();
    expect(rowTexts(w, "left")).toEqual(["left", "8"]);
    expect(w.find(".difference-row.left .difference-gutter").attributes("title")).toBe("左侧原始数据行 9");
    expect(w.findAll(".occurrence")[2].classes()).toContain("current");
    // Another record shows its own rows again.
    await w.setProps({ record: record(1, 1) });
    expect(w.findAll(".occurrence")).toHaveLength(0);
    expect(w.find(".difference-row.left .difference-gutter").attributes("title")).toBe("左侧原始数据行 2");
  });
});
