import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { nextTick } from "vue";
import { installFakeHost, removeFakeHost, settle, type FakeHost } from "../../../testing/fakeHost";
import type { Cell, Meta, Page, ViewRow } from "../../../bridge/records";
import SheetGrid from "./SheetGrid.vue";

// A page call waits until the test answers it, so answers can be given in any order.
interface Call {
  args: Record<string, unknown>;
  resolve: (page: Page) => void;
  reject: (message: string) => void;
}

const cell = (value: string, formula: string | null = null): Cell => ({
  value,
  kind: value ? "text" : "empty",
  formula,
});
const row = (r: number | null, values: string[], extra: Partial<ViewRow> = {}): ViewRow => ({
  index: r ?? 1000,
  row: r,
  source: r,
  cells: values.map((v) => cell(v)),
  status: "same",
  fields: [],
  label: "",
  ...extra,
});

function meta(extra: Partial<Meta> = {}): Meta {
  return {
    merges: [],
    path: "/tmp/a.xlsx",
    name: "a.xlsx",
    sheets: ["S"],
    active: "S",
    size: 1,
    modified: 0,
    rows: 50,
    columns: [0, 1, 2].map((id) => ({ id, source: id })),
    headers: ["名称", "数量", "C"],
    version: 1,
    dirty: false,
    undo: 0,
    redo: 0,
    ...extra,
  };
}

let host: FakeHost;
let calls: Call[];
let wrapper: VueWrapper | null;

beforeEach(() => {
  calls = [];
  host = installFakeHost();
  host.invoke.mockImplementation(
    (command, args) =>
      new Promise((resolve, reject) => {
        if (command !== "page") return resolve(null);
        calls.push({ args, resolve: resolve as (p: Page) => void, reject });
      }),
  );
  vi.stubGlobal("requestAnimationFrame", (f: FrameRequestCallback) => setTimeout(() => f(0), 0) as unknown as number);
  vi.stubGlobal("cancelAnimationFrame", (id: number) => clearTimeout(id));
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  removeFakeHost();
  vi.unstubAllGlobals();
});

const baseProps = { side: "left", filter: "all", search: "", revision: 0, headerRow: 1, mode: "position" };
function mountGrid(props: Record<string, unknown> = {}) {
  const w = mount(SheetGrid, { props: { ...baseProps, meta: meta(), ...props } as never, attachTo: document.body });
  wrapper = w;
  return w;
}
const rowsShown = (w: VueWrapper) => w.findAll(".grid-viewport .data-row").map((r) => r.find(".data-cell").text());

const answer = async (call: Call, rows: ViewRow[], total = rows.length) => {
  call.resolve({ total, rows });
  await settle();
};
// A hundred rows from `start`, each showing "r" and its index.
const hundredRows = (start: number) => Array.from({ length: 100 }, (_, i) => row(start + i, [`r${start + i}`]));
// A sheet of `rows` rows with its first page loaded, and its scroll area.
const mountLoaded = async (rows: number) => {
  const w = mountGrid({ meta: meta({ rows }) });
  await settle();
  await answer(calls[0], hundredRows(0), rows);
  return { w, vp: w.find(".grid-viewport").element as HTMLElement };
};
const scrollTo = (vp: HTMLElement, top: number) => {
  vp.scrollTop = top;
  vp.dispatchEvent(new Event("scroll"));
};

describe("loading pages", () => {
  test("without a side nothing is sent and the empty state asks for a file", async () => {
    const w = mountGrid({ meta: null, side: "right" });
    await settle();
    expect(host.invoke).not.toHaveBeenCalled();
    expect(w.find(".grid-empty").text()).toContain("选择右侧 Excel 文件");
    expect(w.find(".grid-empty").text()).toContain("支持 .xlsx · 数据只在本机处理");
    expect(w.find(".grid-status").text()).toMatch(/^浏览模式\s*0 个显示项$/);
  });

  test("the first page is asked for with the view's figures and shown", async () => {
    const w = mountGrid();
    await settle();
    expect(calls).toHaveLength(1);
    expect(calls[0].args).toEqual({
      side: "left",
      start: 0,
      count: 100,
      columnStart: 0,
      columnCount: 16,
      aligned: false,
      filter: "all",
      search: "",
      frozenRows: 0,
    });
    await answer(calls[0], [row(0, ["a"]), row(1, ["b"])], 2);
    expect(rowsShown(w)).toEqual(["a", "b"]);
    expect(w.find(".grid-status").text()).toContain("50 行 × 3 列");
    expect(w.find(".grid-status").text()).toContain("2 个显示项");
  });

  test("an empty list shows its message", async () => {
    const w = mountGrid();
    await settle();
    await answer(calls[0], [], 0);
    expect(w.find(".grid-empty").text()).toContain("没有可显示的记录");
    expect(w.find(".grid-empty").text()).toContain("检查筛选条件或插入数据行");
  });

  test("an answer overtaken by a filter change is dropped and the newer one is shown", async () => {
    const w = mountGrid();
    await settle();
    await w.setProps({ filter: "diff" });
    await settle();
    // The old call is still under way, so the change waits for it.
    expect(calls).toHaveLength(1);
    await answer(calls[0], [row(0, ["old"])]);
    expect(rowsShown(w)).toEqual([]);
    expect(calls).toHaveLength(2);
    expect(calls[1].args.filter).toBe("diff");
    await answer(calls[1], [row(3, ["new"])]);
    expect(rowsShown(w)).toEqual(["new"]);
  });

  test("an answer fetched under another mode is dropped, and its failure is not reported", async () => {
    const w = mountGrid();
    await settle();
    await w.setProps({ mode: "key" });
    await answer(calls[0], [row(0, ["stale"])]);
    expect(rowsShown(w)).toEqual([]);

    w.vm.refresh();
    await settle();
    w.vm.refresh();
    await settle();
    calls[1].reject("旧的错误");
    await settle();
    expect(w.emitted("error")).toBeUndefined();
    calls[2].reject("请先打开文件");
    await settle();
    expect(w.emitted("error")).toEqual([["请先打开文件"]]);
  });

  test("while the screen is busy no page is asked for; the load runs once it ends", async () => {
    const w = mountGrid({ busy: true });
    await settle();
    await w.setProps({ revision: 1 });
    w.vm.jump(10);
    await settle();
    expect(calls).toHaveLength(0);
    await w.setProps({ busy: false });
    await settle();
    expect(calls).toHaveLength(1);
    expect(calls[0].args.count).toBe(100);
  });

  test("a frozen band is fetched beside the page, raw in key mode and aligned in position mode", async () => {
    const w = mountGrid({ freezeHeader: true, headerRow: 3, meta: meta({ rows: 2 }), aligned: true, mode: "key" });
    await settle();
    expect(calls).toHaveLength(2);
    expect(calls[0].args.frozenRows).toBe(2);
    expect(calls[1].args).toMatchObject({
      start: 0,
      count: 2,
      aligned: false,
      filter: "all",
      search: "",
      frozenRows: 0,
    });
    calls[0].resolve({ total: 1, rows: [row(5, ["body"])] });
    await answer(calls[1], [row(0, ["H1"]), row(1, ["H2"])]);
    expect(w.findAll(".frozen-row").map((r) => r.find(".data-cell").text())).toEqual(["H1", "H2"]);
    expect(w.find(".frozen-headers").attributes("aria-label")).toBe("固定表头区域");

    // In the aligned position view the band is the result's first three records, whatever this
    // sheet's own length: the third is a placeholder here.
    await w.setProps({ mode: "position" });
    w.vm.refresh();
    await settle();
    expect(calls[2].args.frozenRows).toBe(3);
    expect(calls[3].args).toMatchObject({ start: 0, count: 3, aligned: true, frozenRows: 0 });
    calls[2].resolve({ total: 1, rows: [row(5, ["body"])] });
    await answer(calls[3], [row(0, ["H1"]), row(1, ["H2"]), row(null, [""], { index: 2 })], 6);
    expect(w.findAll(".frozen-row").map((r) => r.find(".frozen-header-number").text())).toEqual(["1", "2", "—"]);

    // A jump changes neither the state nor the columns: the band it has stays, only the page is fetched.
    w.vm.jump(0);
    await settle();
    expect(calls).toHaveLength(5);
    expect(calls[4].args.frozenRows).toBe(3);
    await answer(calls[4], [row(5, ["body"])], 1);
    expect(w.findAll(".frozen-row").map((r) => r.find(".data-cell").text())).toEqual(["H1", "H2", ""]);
  });

  // Both panes of the aligned view list the same records row for row below bands of one height, and
  // navigation counts its positions with the toolbar's header rows: a pane of a shorter sheet leaves
  // out as many records in the position view and draws its band as high in every mode.
  test.each([
    { what: "an empty sheet by position", mode: "position", rows: 0, frozenRows: 3, bandCount: 3, aligned: true },
    { what: "a sheet of 2 rows by position", mode: "position", rows: 2, frozenRows: 3, bandCount: 3, aligned: true },
    { what: "a sheet of 50 rows by position", mode: "position", rows: 50, frozenRows: 3, bandCount: 3, aligned: true },
    { what: "a sheet of 2 rows by key", mode: "key", rows: 2, frozenRows: 2, bandCount: 2, aligned: true },
    { what: "a sheet of 2 rows unaligned", mode: "position", rows: 2, frozenRows: 2, bandCount: 2, aligned: false },
  ])("with 表头行 3, $what asks for $bandCount band rows", async ({ mode, rows, frozenRows, bandCount, aligned }) => {
    const w = mountGrid({ freezeHeader: true, headerRow: 3, meta: meta({ rows }), aligned, mode });
    await settle();
    expect(calls[0].args.frozenRows).toBe(frozenRows);
    expect(calls[1].args).toMatchObject({ start: 0, count: bandCount, aligned: aligned && mode === "position" });
    calls[0].resolve({ total: 3, rows: [] });
    await answer(
      calls[1],
      Array.from({ length: bandCount }, (_, i) => row(i < rows ? i : null, [`H${i}`], { index: i })),
    );
    expect(w.findAll(".frozen-row")).toHaveLength(bandCount);
    expect(w.find(".frozen-headers").attributes("style")).toContain(`height: ${(aligned ? 3 : bandCount) * 23}px`);
  });

  test("the page and the band fail together", async () => {
    const w = mountGrid({ freezeHeader: true });
    await settle();
    calls[0].resolve({ total: 1, rows: [row(1, ["x"])] });
    calls[1].reject("状态不可用");
    await settle();
    expect(rowsShown(w)).toEqual([]);
    expect(w.emitted("error")).toEqual([["状态不可用"]]);
  });

  test("scrolling inside the loaded window fetches nothing; nearing its end fetches", async () => {
    const { w, vp } = await mountLoaded(1000);
    scrollTo(vp, 40 * 23);
    await settle();
    expect(calls).toHaveLength(1);
    expect(w.emitted("scroll")).toEqual([[40 * 23, 0]]);
    scrollTo(vp, 80 * 23);
    await settle();
    expect(calls).toHaveLength(2);
    expect(calls[1].args.start).toBe(58);
  });

  test("places in view beyond the loaded window are blank rows, and the next page fills those elements", async () => {
    const { w, vp } = await mountLoaded(1000);
    scrollTo(vp, 90 * 23);
    await settle();
    const blanks = w.findAll(".data-row.blank");
    expect(blanks.length).toBeGreaterThan(0);
    for (const b of blanks) {
      expect(b.find(".row-number").text()).toBe("");
      expect(b.find(".data-cell").text()).toBe("");
      expect(b.find(".data-cell").attributes("data-i")).toBeUndefined();
    }
    const before = w.findAll(".grid-viewport .data-row").map((r) => r.element);
    const start = calls[1].args.start as number;
    expect(start).toBe(68);
    await answer(calls[1], hundredRows(start), 1000);
    const after = w.findAll(".grid-viewport .data-row");
    expect(w.findAll(".data-row.blank")).toHaveLength(0);
    expect(after.length).toBe(before.length);
    after.forEach((r, k) => expect(r.element).toBe(before[k]));
    // The first row is the first one in view.
    expect(after[0].find(".row-number").text()).toBe("91");
    expect(rowsShown(w).slice(0, 3)).toEqual(["r90", "r91", "r92"]);
  });

  test("a jump to a place without any loaded row keeps the rows until its page fills them", async () => {
    const { w, vp } = await mountLoaded(100000);
    const before = w.findAll(".grid-viewport .data-row").map((r) => r.element);
    scrollTo(vp, 50000 * 23);
    await settle();
    expect(w.findAll(".data-row.blank")).toHaveLength(0);
    expect(rowsShown(w)[0]).toBe("r0");
    const start = calls[1].args.start as number;
    await answer(calls[1], hundredRows(start), 100000);
    const after = w.findAll(".grid-viewport .data-row");
    before.forEach((el, k) => expect(after[k].element).toBe(el));
    expect(after[0].find(".row-number").text()).toBe(String(50000 + 1));
    expect(w.findAll(".data-row.blank")).toHaveLength(0);
  });
});

type Grid = ReturnType<typeof mountGrid>;

describe("prefetch", () => {
  const rowsFrom = (start: number) => Array.from({ length: 100 }, (_, i) => row(start + i, [`r${start + i}`]));
  async function prefetched(position: number) {
    const w = mountGrid({ meta: meta({ rows: 100000 }) });
    await settle();
    await answer(calls[0], rowsFrom(0), 100000);
    let done = false;
    void w.vm.prefetch(position).then(() => (done = true));
    expect(calls).toHaveLength(2);
    return { w, done: () => done };
  }

  test("a jump takes the page fetched ahead for its place and asks for nothing more", async () => {
    const { w, done } = await prefetched(5000);
    expect(calls[1].args).toMatchObject({ start: 5000 - 22, count: 100, columnStart: 0, aligned: false });
    await settle();
    expect(done()).toBe(false);
    await answer(calls[1], rowsFrom(5000 - 22), 100000);
    expect(done()).toBe(true);
    // Fetched, not shown, until the jump.
    expect(rowsShown(w)[0]).toBe("r0");
    w.vm.jump(5000);
    await settle();
    expect(calls).toHaveLength(2);
    expect(rowsShown(w)[0]).toBe("r5000");
  });

  test.each([
    ["another place", (w: Grid) => w.vm.jump(20000), { start: 20000 - 22 }],
    // A change of mode alone loads nothing but changes the state the page belongs to.
    [
      "another state",
      async (w: Grid) => {
        await w.setProps({ mode: "key" });
        w.vm.jump(5000);
      },
      { start: 5000 - 22 },
    ],
  ])("a prefetch is not taken for %s", async (_, change, args) => {
    const { w } = await prefetched(5000);
    await answer(calls[1], rowsFrom(5000 - 22), 100000);
    await change(w);
    await settle();
    expect(calls).toHaveLength(3);
    expect(calls[2].args).toMatchObject(args);
  });

  test("a failed prefetch resolves; its failure is reported by the jump that takes it, and only then", async () => {
    const { w, done } = await prefetched(5000);
    calls[1].reject("请先打开文件");
    await settle();
    expect(done()).toBe(true);
    expect(w.emitted("error")).toBeUndefined();
    w.vm.jump(5000);
    await settle();
    expect(w.emitted("error")).toEqual([["请先打开文件"]]);
  });

  test("while busy nothing is fetched ahead", async () => {
    const w = mountGrid({ meta: meta({ rows: 100000 }), busy: true });
    await settle();
    await w.vm.prefetch(5000);
    expect(calls).toHaveLength(0);
  });
});

describe("a jump beyond the list and the user's scroll", () => {
  test("a scroll by the user drops a jump's target that waits for more rows", async () => {
    const w = mountGrid();
    await settle();
    await answer(calls[0], [row(0, ["a"])], 1);
    const vp = w.find(".grid-viewport").element as HTMLElement;
    // The list is shorter than the target (here the view has no height at all): the target waits.
    (w.vm as unknown as { jump(p: number): void }).jump(50);
    await settle();
    expect(vp.scrollTop).toBe(50 * 23);
    vp.scrollTop = 0;
    vp.dispatchEvent(new Event("scroll"));
    await settle();
    expect(w.emitted("scroll")).toEqual([[0, 0]]);
    for (const call of calls.slice(1)) call.resolve({ total: 1, rows: [row(0, ["a"])] });
    await settle();
    expect(vp.scrollTop).toBe(0);
  });
});

describe("display", () => {
  test("only the rows and columns in view are in the document, and they follow a scroll", async () => {
    const columns = Array.from({ length: 12 }, (_, id) => ({ id, source: id }));
    const w = mountGrid({ meta: meta({ rows: 1000, columns, headers: columns.map(() => "") }) });
    await settle();
    await answer(
      calls[0],
      Array.from({ length: 100 }, (_, i) =>
        row(
          i,
          columns.map((c) => `${i}:${c.id}`),
        ),
      ),
      1000,
    );
    const captions = () => w.findAll(".column-caption").map((c) => c.find(".column-letter").text());
    const cells = () =>
      w
        .findAll(".grid-viewport .data-row")[0]
        .findAll(".data-cell")
        .map((c) => c.text());
    // 600 px less the 38 px gutter shows columns starting left of 562 px: 0, 132, 264, 396 and 528.
    expect(captions()).toEqual(["A", "B", "C", "D", "E"]);
    expect(cells()).toEqual(["0:0", "0:1", "0:2", "0:3", "0:4"]);
    // 500 px show rows 0 to 21; 10 px further down row 22 shows in part.
    expect(w.findAll(".grid-viewport .data-row")).toHaveLength(22);
    const vp = w.find(".grid-viewport").element as HTMLElement;
    vp.scrollTop = 10;
    vp.scrollLeft = 140;
    vp.dispatchEvent(new Event("scroll"));
    await settle();
    expect(w.findAll(".grid-viewport .data-row")).toHaveLength(23);
    expect(captions()).toEqual(["B", "C", "D", "E", "F"]);
    expect(cells()).toEqual(["0:1", "0:2", "0:3", "0:4", "0:5"]);
  });

  test("rows show their numbers, inserted and placeholder rows, formulas and status classes", async () => {
    const w = mountGrid({ aligned: true });
    await settle();
    await answer(calls[0], [
      row(0, ["a"], { source: null }),
      row(null, ["", ""], { status: "added", index: 9 }),
      { ...row(2, []), cells: [cell("3", "A1+B1")], status: "modified", fields: [0] },
    ]);
    const rows = w.findAll(".grid-viewport .data-row");
    expect(rows[0].find(".row-number").text()).toBe("1＋");
    expect(rows[0].find(".row-number").attributes("title")).toBe("会话新增");
    expect(rows[1].classes()).toEqual(expect.arrayContaining(["placeholder", "added"]));
    expect(rows[1].find(".row-number").text()).toBe("—");
    expect(rows[1].find(".row-number").attributes("title")).toBeUndefined();
    // Only the number of a row added in this session is set for its mark.
    expect(rows.map((r) => r.find(".row-number").classes().includes("inserted"))).toEqual([true, false, false]);
    const f = rows[2].find(".data-cell");
    expect(f.text()).toBe("ƒ3");
    expect(f.attributes("title")).toBe("公式：=A1+B1");
    expect(f.classes()).toEqual(expect.arrayContaining(["changed", "formula"]));
    expect(rows[2].find(".row-number").attributes("title")).toBe("原始行 3");
  });

  test("a merged range is one block over hidden cells", async () => {
    const merges = [{ row: 2, col: 1, endRow: 5, endCol: 2, cell: cell("合并") }];
    const w = mountGrid({ meta: meta({ merges }) });
    await settle();
    await answer(calls[0], [row(2, ["a", "合并", ""]), row(3, ["b", "", ""]), row(5, ["c", "", ""])]);
    const blocks = w.findAll(".merged-block");
    expect(blocks.map((b) => [b.text(), b.attributes("title")])).toEqual([
      ["合并", "B3:C6 · 合并"],
      ["合并", "B3:C6 · 合并"],
    ]);
    expect(w.findAll(".data-cell.merged-hidden")).toHaveLength(6);
  });

  test("widths: setWidth clamps and raises nothing; getWidths follows the columns", async () => {
    const w = mountGrid();
    await settle();
    w.vm.setWidth(0, 10);
    w.vm.setWidth(1, 5000);
    w.vm.setWidth(7, 100);
    expect(w.vm.getWidths()).toEqual([48, 900, 132]);
    expect(w.emitted("columnResize")).toBeUndefined();
    await w.setProps({
      meta: meta({
        columns: [
          { id: 2, source: 2 },
          { id: 0, source: 0 },
        ],
      }),
    });
    expect(w.vm.getWidths()).toEqual([132, 48]);
  });

  test("a column drag stops at 48 and 900 px, reports every move and reloads at the end", async () => {
    const w = mountGrid();
    await settle();
    await answer(calls[0], [row(0, ["a"])]);
    const resizer = w.find(".column-resizer").element;
    resizer.dispatchEvent(new PointerEvent("pointerdown", { clientX: 100, bubbles: true, cancelable: true }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: -500 }));
    window.dispatchEvent(new PointerEvent("pointermove", { clientX: 5000 }));
    window.dispatchEvent(new PointerEvent("pointerup", {}));
    await settle();
    expect(w.emitted("columnResize")).toEqual([
      [0, 48],
      [0, 900],
    ]);
    expect(w.vm.getWidths()[0]).toBe(900);
    expect(calls).toHaveLength(2);
    // Without a canvas measurer auto-fit does nothing.
    await w.find(".column-resizer").trigger("dblclick");
    expect(w.emitted("columnResize")).toHaveLength(2);
  });

  test("field names show under the letters unless the header is frozen", async () => {
    const w = mountGrid({ showFieldNames: true });
    await settle();
    expect(w.find(".column-caption").text()).toContain("名称");
    expect(w.find(".column-resizer").attributes("title")).toBe("拖动调整列宽，双击适应内容");
    await w.setProps({ freezeHeader: true });
    expect(w.find(".column-caption").text()).toBe("A");
  });
});

describe("selection, editing and clipboard", () => {
  async function loaded(props: Record<string, unknown> = {}, rows?: ViewRow[]) {
    const w = mountGrid(props);
    await settle();
    await answer(calls[0], rows ?? [row(0, ["a", "b", "c"]), row(1, ["d", "e", "f"]), row(2, ["g", "h", "i"])]);
    return w;
  }
  const cellOf = (w: VueWrapper, i: number, c: number) =>
    w.findAll(".grid-viewport .data-row")[i].findAll(".data-cell")[c];

  test("click, shift-click and the select payload", async () => {
    const w = await loaded();
    await cellOf(w, 0, 1).trigger("click");
    await cellOf(w, 2, 2).trigger("click", { shiftKey: true });
    const events = w.emitted("select") as unknown[][];
    expect(events[0][0]).toEqual({
      row: 0,
      col: 1,
      index: 0,
      source: 0,
      cell: cell("b"),
      endRow: 0,
      endCol: 1,
      visible: 0,
    });
    expect(events[1][0]).toMatchObject({ row: 2, col: 2, endRow: 2, endCol: 2, visible: 2 });
    expect(w.findAll(".data-cell.selected")).toHaveLength(6);
    expect(w.findAll(".row-number.row-selected")).toHaveLength(3);
  });

  test("a context click collapses the selection, selects, then raises context", async () => {
    const w = await loaded();
    await cellOf(w, 0, 0).trigger("click");
    await cellOf(w, 2, 2).trigger("click", { shiftKey: true });
    await cellOf(w, 1, 1).trigger("contextmenu", { clientX: 5, clientY: 6 });
    expect(w.findAll(".data-cell.selected")).toHaveLength(1);
    expect(w.emitted("context")).toEqual([[{ x: 5, y: 6 }]]);
  });

  test("double-click opens the editor only while editable and not busy; Enter commits", async () => {
    const w = await loaded();
    await cellOf(w, 1, 0).trigger("dblclick");
    expect(w.find(".cell-editor").exists()).toBe(false);
    await w.setProps({ editable: true, busy: true });
    await cellOf(w, 1, 0).trigger("dblclick");
    expect(w.find(".cell-editor").exists()).toBe(false);
    await w.setProps({ busy: false });
    await cellOf(w, 1, 0).trigger("dblclick");
    const input = w.find(".cell-editor textarea");
    expect((input.element as HTMLTextAreaElement).value).toBe("d");
    expect(w.find(".cell-editor select").element).toHaveProperty("value", "text");
    await input.setValue("12");
    await w.find(".cell-editor select").setValue("number");
    expect(cellOf(w, 1, 0).classes()).toEqual(expect.arrayContaining(["has-editor", "selected"]));
    await input.trigger("keydown", { key: "Enter" });
    expect(w.emitted("edit")).toEqual([
      [{ row: 1, col: 0, values: [[{ value: "12", kind: "number", formula: null }]] }],
    ]);
    // The editor keeps the text until the edit is applied: a refused edit leaves it where it was typed.
    expect((w.find(".cell-editor textarea").element as HTMLTextAreaElement).value).toBe("12");
    await w.setProps({ revision: 1, freezeHeader: true });
    expect(w.find(".cell-editor").exists()).toBe(true);
    // The working copy's new version closes it; the cell shows its value again (until the edit's
    // reload), still selected.
    await w.setProps({ meta: meta({ version: 2 }) });
    expect(w.find(".cell-editor").exists()).toBe(false);
    expect(cellOf(w, 1, 0).text()).toBe("d");
    expect(cellOf(w, 1, 0).classes()).toEqual(["data-cell", "selected"]);
  });

  test("the open editor is committed, not dropped, by a double click elsewhere and by commitEdit; edit mode ending closes it", async () => {
    const w = await loaded({ editable: true });
    const api = w.vm as unknown as { commitEdit(): boolean; hasEditor(): boolean };
    expect(api.commitEdit()).toBe(false);
    await cellOf(w, 0, 0).trigger("dblclick");
    await w.find(".cell-editor textarea").setValue("typed");
    expect(api.hasEditor()).toBe(true);
    await cellOf(w, 2, 1).trigger("dblclick");
    expect(w.emitted("edit")).toEqual([
      [{ row: 0, col: 0, values: [[{ value: "typed", kind: "text", formula: null }]] }],
    ]);
    expect((w.find(".cell-editor textarea").element as HTMLTextAreaElement).value).toBe("typed");
    expect(api.commitEdit()).toBe(true);
    expect(w.emitted("edit")).toHaveLength(2);
    await w.setProps({ editable: false });
    expect(api.hasEditor()).toBe(false);
    expect(w.emitted("edit")).toHaveLength(2);
  });

  test("a cell of 32,767 characters shows their start; its tooltip, the editor and an edit keep them whole", async () => {
    const long = "长".repeat(32767);
    const w = await loaded({ editable: true }, [row(0, [long, "b"])]);
    expect(cellOf(w, 0, 0).text()).toBe(`${"长".repeat(1000)}…`);
    expect(cellOf(w, 0, 0).attributes("title")).toBe(long);
    await cellOf(w, 0, 0).trigger("dblclick");
    const input = w.find(".cell-editor textarea");
    expect((input.element as HTMLTextAreaElement).value).toBe(long);
    await input.setValue(`${long.slice(1)}x`);
    await input.trigger("keydown", { key: "Enter" });
    expect(w.emitted("edit")).toEqual([
      [{ row: 0, col: 0, values: [[{ value: `${long.slice(1)}x`, kind: "text", formula: null }]] }],
    ]);
  });

  test("committing an empty text sends an empty cell; Escape closes without an event", async () => {
    const w = await loaded({ editable: true });
    await cellOf(w, 0, 0).trigger("dblclick");
    await w.find(".cell-editor textarea").setValue("");
    await w.find(".cell-editor button").trigger("click");
    expect((w.emitted("edit") as unknown[][])[0][0]).toMatchObject({ values: [[{ value: "", kind: "empty" }]] });
    await w.find(".grid-viewport").trigger("keydown", { key: "F2" });
    expect(w.find(".cell-editor").exists()).toBe(true);
    await w.find(".cell-editor textarea").trigger("keydown", { key: "Escape" });
    expect(w.find(".cell-editor").exists()).toBe(false);
    expect(w.emitted("edit")).toHaveLength(1);
  });

  test("a double-click on a merged block edits the range's first cell in a plain text box", async () => {
    const merges = [{ row: 0, col: 0, endRow: 1, endCol: 1, cell: cell("合并值") }];
    const w = await loaded({ editable: true, meta: meta({ merges }) });
    await w.find(".grid-viewport .merged-block").trigger("dblclick");
    const input = w.find('.grid-viewport .merged-block textarea[aria-label="编辑合并单元格"]');
    expect((input.element as HTMLTextAreaElement).value).toBe("合并值");
    await input.setValue("新值");
    await input.trigger("keydown", { key: "Enter" });
    expect(w.emitted("edit")).toEqual([
      [{ row: 0, col: 0, values: [[{ value: "新值", kind: "text", formula: null }]] }],
    ]);
    expect((w.emitted("select") as unknown[][])[0][0]).toMatchObject({ row: 0, col: 0, endRow: 1, endCol: 1 });
  });

  // The value of a cell may hold line breaks: the editor shows them, and an edit keeps them.
  test.each([
    { where: "a cell", merges: [], open: ".data-cell", box: ".cell-editor textarea" },
    {
      where: "a merged block",
      merges: [{ row: 0, col: 0, endRow: 1, endCol: 1, cell: cell("北京市\n海淀区\r\n中关村") }],
      open: ".merged-block",
      box: '.merged-block textarea[aria-label="编辑合并单元格"]',
    },
  ])("the editor of $where keeps the line breaks of its value", async ({ merges, open, box }) => {
    const w = await loaded({ editable: true, meta: meta({ merges }) }, [
      row(0, ["北京市\n海淀区\r\n中关村", "b"]),
      row(1, ["c", "d"]),
    ]);
    await w.find(`.grid-viewport ${open}`).trigger("dblclick");
    const input = w.find(`.grid-viewport ${box}`);
    const el = input.element as HTMLTextAreaElement;
    expect(el.value).toBe("北京市\n海淀区\n中关村");
    el.value += "1";
    await input.trigger("input");
    await input.trigger("keydown", { key: "Enter" });
    expect(w.emitted("edit")).toEqual([
      [{ row: 0, col: 0, values: [[{ value: "北京市\n海淀区\n中关村1", kind: "text", formula: null }]] }],
    ]);
  });

  test("a formula cell refuses the editor after selecting it", async () => {
    const w = await loaded({ editable: true }, [{ ...row(0, []), cells: [cell("2", "1+1")] }]);
    await cellOf(w, 0, 0).trigger("dblclick");
    expect(w.emitted("select")).toHaveLength(1);
    expect(w.emitted("error")).toEqual([["公式单元格仅可查看，当前版本不提供公式编辑"]]);
    expect(w.find(".cell-editor").exists()).toBe(false);
  });

  test("a new Meta object with the same figures keeps the editor open and loads nothing", async () => {
    const w = await loaded({ editable: true });
    await cellOf(w, 0, 0).trigger("dblclick");
    await w.setProps({ meta: meta() });
    await settle();
    expect(w.find(".cell-editor").exists()).toBe(true);
    expect(calls).toHaveLength(1);
  });

  test("a new version closes the editor without committing", async () => {
    const w = await loaded({ editable: true });
    await cellOf(w, 0, 0).trigger("dblclick");
    await w.setProps({ meta: meta({ version: 2 }) });
    expect(w.find(".cell-editor").exists()).toBe(false);
    expect(w.emitted("edit")).toBeUndefined();
  });

  test("Delete empties the selection, and refuses one too large for one edit", async () => {
    const w = await loaded({ editable: true });
    await cellOf(w, 1, 1).trigger("click");
    await cellOf(w, 0, 0).trigger("click", { shiftKey: true });
    await w.find(".grid-viewport").trigger("keydown", { key: "Delete" });
    const empty = { value: "", kind: "empty", formula: null };
    expect(w.emitted("edit")).toEqual([
      [
        {
          row: 0,
          col: 0,
          values: [
            [empty, empty],
            [empty, empty],
          ],
        },
      ],
    ]);
    w.vm.setSelection({ row: 0, col: 0, endRow: 1_048_575, endCol: 2, index: 0 }, -1);
    await w.find(".grid-viewport").trigger("keydown", { key: "Delete" });
    expect(w.emitted("error")).toEqual([["单次删除最多100000个单元格，请缩小选区"]]);
    expect(w.emitted("edit")).toHaveLength(1);
  });

  test("Delete on a merged cell empties the range's first cell", async () => {
    const merges = [{ row: 0, col: 0, endRow: 1, endCol: 1, cell: cell("合并值") }];
    const w = await loaded({ editable: true, meta: meta({ merges }) });
    await w.find(".grid-viewport .merged-block").trigger("click");
    await w.find(".grid-viewport").trigger("keydown", { key: "Delete" });
    expect(w.emitted("edit")).toEqual([[{ row: 0, col: 0, values: [[{ value: "", kind: "empty", formula: null }]] }]]);
  });

  test("paste raises the parsed block at the selection's top-left", async () => {
    const w = await loaded({ editable: true });
    await cellOf(w, 2, 1).trigger("click");
    const event = new Event("paste", { cancelable: true }) as ClipboardEvent;
    Object.defineProperty(event, "clipboardData", { value: { getData: () => "x\ty\r\nz\r\n" } });
    w.find(".grid-viewport").element.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    const text = (v: string) => ({ value: v, kind: "text", formula: null });
    expect(w.emitted("edit")).toEqual([[{ row: 2, col: 1, values: [[text("x"), text("y")], [text("z")]] }]]);
  });

  test("copy reads the raw range and writes it to the clipboard; too large a range is refused", async () => {
    const written: string[] = [];
    class Item {
      constructor(public data: Record<string, Promise<Blob>>) {}
    }
    vi.stubGlobal("ClipboardItem", Item);
    Object.defineProperty(navigator, "clipboard", {
      configurable: true,
      value: {
        write: async (items: Item[]) => {
          const blob = await items[0].data["text/plain"];
          written.push(
            await new Promise<string>((done) => {
              const reader = new FileReader();
              reader.onload = () => done(reader.result as string);
              reader.readAsText(blob);
            }),
          );
        },
      },
    });
    const w = await loaded({ aligned: true });
    await cellOf(w, 0, 0).trigger("click");
    await cellOf(w, 1, 1).trigger("click", { shiftKey: true });
    const copy = new Event("copy", { cancelable: true });
    w.find(".grid-viewport").element.dispatchEvent(copy);
    expect(copy.defaultPrevented).toBe(true);
    expect(calls[1].args).toEqual({
      side: "left",
      start: 0,
      count: 2,
      columnStart: 0,
      columnCount: 2,
      aligned: false,
      filter: "all",
      search: "",
      frozenRows: null,
    });
    await answer(calls[1], [row(0, ["a", "b"]), row(1, ["d", ""])]);
    // The clipboard reads its blob asynchronously.
    await vi.waitFor(() => expect(written).toEqual(["a\tb\nd\t"]));

    w.vm.setSelection({ row: 0, col: 0, endRow: 200, endCol: 0, index: 0 }, -1);
    w.find(".grid-viewport").element.dispatchEvent(new Event("copy", { cancelable: true }));
    expect(w.emitted("error")).toEqual([["单次复制最多200行×80列，请缩小选区"]]);

    w.vm.setSelection({ row: 0, col: 0, endRow: 1, endCol: 0, index: 0 }, -1);
    w.find(".grid-viewport").element.dispatchEvent(new Event("copy", { cancelable: true }));
    calls[2].reject("请先打开文件");
    await settle();
    expect((w.emitted("error") as unknown[][])[1]).toEqual(["请先打开文件"]);
    Reflect.deleteProperty(navigator, "clipboard");
  });

  test("copy while the screen is busy sends nothing and says why", async () => {
    const w = await loaded();
    await cellOf(w, 0, 0).trigger("click");
    await w.setProps({ busy: true });
    w.find(".grid-viewport").element.dispatchEvent(new Event("copy", { cancelable: true }));
    await settle();
    expect(calls).toHaveLength(1);
    expect(w.emitted("error")).toEqual([["请等待当前任务完成后再复制"]]);
  });

  test("setSelection with no row highlights the placeholder row and raises nothing", async () => {
    const w = await loaded({ aligned: true }, [row(0, ["a"]), row(null, [""], { index: 7 })]);
    w.vm.setSelection({ row: null, col: 0, endCol: 0, index: 7 }, 1);
    await nextTick();
    const rows = w.findAll(".grid-viewport .data-row");
    expect(rows[1].find(".data-cell").classes()).toContain("selected");
    expect(rows[1].find(".row-number").classes()).toContain("row-selected");
    expect(w.emitted("select")).toBeUndefined();
  });

  test("setSelection inside a merged range selects the whole range", async () => {
    const merges = [{ row: 0, col: 0, endRow: 1, endCol: 1, cell: cell("m") }];
    const w = await loaded({ meta: meta({ merges }) });
    w.vm.setSelection({ row: 1, col: 1, endRow: 1, endCol: 1, index: 1 }, -1);
    await nextTick();
    expect(w.find(".merged-block").classes()).toContain("selected");
  });
});
