import { afterEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { defineComponent, h } from "vue";
import { meta } from "./composableTesting";
import { installFakeHost, removeFakeHost } from "../../testing/fakeHost";
import CompareWorkbench from "./CompareWorkbench.vue";

const gridCalls: string[] = [];
const GridStub = defineComponent({
  props: ["side"],
  setup(props, { expose }) {
    const log =
      (name: string) =>
      (...args: unknown[]) =>
        gridCalls.push(`${props.side}.${name}${JSON.stringify(args)}`);
    expose({
      scrollTo: log("scrollTo"),
      jump: log("jump"),
      prefetch: (...args: unknown[]) => {
        log("prefetch")(...args);
        return Promise.resolve();
      },
      refresh: log("refresh"),
      getScroll: () => ({ top: 0, left: 0 }),
      getWidths: () => [],
      setWidth: log("setWidth"),
      setSelection: log("setSelection"),
      clearSelection: log("clearSelection"),
      hasEditor: () => false,
      commitEdit: () => false,
      focusEditor: log("focusEditor"),
    });
    return () => h("div", { class: "grid-stub" });
  },
});
const DetailsStub = defineComponent({ setup: () => () => h("div") });

let wrapper: VueWrapper | null = null;
function mountScreen() {
  wrapper = mount(CompareWorkbench, {
    attachTo: document.body,
    global: { stubs: { SheetGrid: GridStub, DifferenceDetails: DetailsStub } },
  });
  return wrapper;
}

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  removeFakeHost();
  localStorage.clear();
  gridCalls.length = 0;
  vi.useRealTimers();
  document.body.innerHTML = "";
});

const toast = (w: VueWrapper) => w.find(".toast").text();

// The first mount loads the whole screen; on a busy machine that alone can take seconds.
describe("CompareWorkbench outside the desktop host", { timeout: 30000 }, () => {
  it("refuses files, answers the example button with a notice and says so in the status bar", async () => {
    const w = mountScreen();
    expect(w.find(".footer-end").text()).toBe("浏览器预览 · 请在桌面版打开文件 · 位置对比");
    await w.find('[aria-label="左侧选择文件"]').trigger("click");
    await flushPromises();
    expect(toast(w)).toBe("浏览器仅展示界面，请使用桌面程序读取本地 Excel。");
    expect(w.find(".toast").attributes("role")).toBe("alert");
    await w.find('[title="关闭提示"]').trigger("click");
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    expect(toast(w)).toBe("请启动桌面版使用示例文件。");
    expect(w.find(".toast").attributes("role")).toBe("status");
  });
});

describe("CompareWorkbench in the desktop host", { timeout: 30000 }, () => {
  function withSides(extra: { invoke?: (name: string, args: Record<string, unknown>) => unknown } = {}) {
    const calls: [string, Record<string, unknown>][] = [];
    const left = meta("左.xlsx", ["编号", "名称"]);
    const right = meta("右.xlsx", ["编号", "名称"]);
    const host = installFakeHost({
      invoke: (name, args) => {
        calls.push([name, args]);
        const answer = extra.invoke?.(name, args);
        if (answer !== undefined) return answer;
        if (name === "load_demo") return { left, right };
        if (name === "get_meta") return args.side === "left" ? left : right;
        if (name === "changed_sources") return [];
        if (name === "run_compare")
          return {
            counts: { modified: 3, added: 2, deleted: 1, duplicate: 4, error: 1, same: 10 },
            total: 21,
            elapsedMs: 5,
            mode: "key",
          };
        if (name === "navigate") return null;
        return null;
      },
      request: (facility) => (facility === "dialog.message" ? "是" : null),
    });
    return { calls, host, left, right };
  }

  it("runs 250 ms after the example files, shows the key-mode counts and maps the fields", async () => {
    vi.useFakeTimers();
    const { calls } = withSides();
    const w = mountScreen();
    await w.find('select[aria-label="对比模式"]').setValue("key");
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    expect(w.find(".status").text()).toBe("● 已载入示例，正在自动对比…");
    expect(calls.some(([n]) => n === "run_compare")).toBe(false);
    await vi.advanceTimersByTimeAsync(260);
    await flushPromises();
    const run = calls.find(([n]) => n === "run_compare")!;
    expect((run[1].rules as { mappings: unknown[] }).mappings).toEqual([
      { left: 0, right: 0, key: true, enabled: true, kind: "auto" },
      { left: 1, right: 1, key: false, enabled: true, kind: "auto" },
    ]);
    expect(
      w
        .find(".result-counts")
        .text()
        .replace(/\s*\|\s*/g, " | "),
    ).toBe("差异 7 | 相同 10 | 异常 1");
    expect(w.find(".status").text()).toBe("● 对比完成 · 21 个结果 · 5 ms");
  });

  it("a step to a difference fetches the panes' rows first, then jumps and selects in one go", async () => {
    vi.useFakeTimers();
    const record = {
      left: 4,
      right: 5,
      status: "modified",
      label: "",
      fields: [{ leftCol: 1, rightCol: 1, label: "名称", left: null, right: null, status: "modified" }],
      leftOccurrences: [],
      rightOccurrences: [],
      reason: "",
    };
    const { calls } = withSides({
      invoke: (name) => {
        if (name === "navigate") return 3;
        if (name === "page")
          return {
            total: 5,
            rows: [{ index: 7, row: 4, source: 4, cells: [], status: "modified", fields: [1], label: "" }],
          };
        if (name === "detail") return record;
        return undefined;
      },
    });
    mountScreen();
    await wrapper!.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    await vi.advanceTimersByTimeAsync(260);
    await flushPromises();
    expect(calls.filter(([n]) => n === "navigate")).toHaveLength(1);
    expect(gridCalls.filter((c) => !c.includes(".refresh") && !c.includes(".setWidth"))).toEqual([
      "left.prefetch[3]",
      "right.prefetch[3]",
      "left.jump[3]",
      "right.jump[3]",
      'left.setSelection[{"row":4,"col":1,"endRow":4,"endCol":1,"index":7},3]',
      'right.setSelection[{"row":5,"col":1,"endRow":5,"endCol":1,"index":7},3]',
    ]);
  });

  it("names a column with an empty header cell by its letters and maps it by them", async () => {
    vi.useFakeTimers();
    const { calls } = withSides({
      invoke: (name) =>
        name === "load_demo" ? { left: meta("左.xlsx", ["编号", ""]), right: meta("右.xlsx", ["", "B"]) } : undefined,
    });
    const w = mountScreen();
    await w.find('select[aria-label="对比模式"]').setValue("set");
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    await w.find('[title="比较规则"]').trigger("click");
    const options = (label: string) => w.findAll(`select[aria-label="${label}"] option`).map((o) => o.text());
    expect(options("左比较列")).toEqual(["A · 编号", "B · B"]);
    expect(options("右比较列")).toEqual(["A · A", "B · B"]);
    await w.find('.rules-panel [aria-label="关闭"]').trigger("click");
    await vi.advanceTimersByTimeAsync(260);
    await flushPromises();
    const run = calls.find(([n]) => n === "run_compare")!;
    // Left B and right B match on their letters.
    expect(
      (run[1].rules as { mappings: { left: number; right: number; enabled: boolean }[] }).mappings[1],
    ).toMatchObject({ left: 1, right: 1, enabled: true });
  });

  it("a search starts the details afresh: the record it may hide is no longer shown", async () => {
    vi.useFakeTimers();
    const record = {
      left: 4,
      right: 5,
      status: "modified",
      label: "",
      fields: [],
      leftOccurrences: [],
      rightOccurrences: [],
      reason: "",
    };
    withSides({
      invoke: (name) => {
        if (name === "navigate") return 3;
        if (name === "page")
          return {
            total: 5,
            rows: [{ index: 7, row: 4, source: 4, cells: [], status: "modified", fields: [], label: "" }],
          };
        if (name === "detail") return record;
        return undefined;
      },
    });
    const Details = defineComponent({
      props: ["record"],
      setup: (props) => () => h("div", { class: "details-stub" }, props.record ? "record" : "none"),
    });
    wrapper = mount(CompareWorkbench, {
      attachTo: document.body,
      global: { stubs: { SheetGrid: GridStub, DifferenceDetails: Details } },
    });
    const w = wrapper;
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    await vi.advanceTimersByTimeAsync(260);
    await flushPromises();
    expect(w.find(".details-stub").text()).toBe("record");
    await w.find("#search").setValue("没有这个值");
    await w.find("#search").trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(w.find(".details-stub").text()).toBe("none");
  });

  it("a refused file leaves the side and the status as they were, with the reader's message", async () => {
    withSides({
      invoke: (name) => (name === "load_book" ? Promise.reject("当前版本仅支持未加密 XLSX 文件") : undefined),
    });
    const w = mountScreen();
    const input = w.find('input[aria-label="左侧文件路径"]');
    await input.setValue("/data/报表.xls");
    await input.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(toast(w)).toBe("当前版本仅支持未加密 XLSX 文件");
    expect(w.find(".status").text()).toBe("● 准备就绪，选择两份 Excel 开始对比");
    expect(w.find(".file-panel .unloaded").text()).toBe("尚未加载工作表");
  });

  it("shows the opened file's path in the box; a refused path stays marked and the loaded file stays named", async () => {
    const { calls, left } = withSides({
      invoke: (name, args) => {
        if (name !== "load_book") return undefined;
        if (args.path === "'/data/左.xlsx'" || args.path === "/data/左.xlsx")
          return meta("左.xlsx", ["编号", "名称"], { sheets: ["S", "T"] });
        return Promise.reject("找不到文件：/data/无.xlsx");
      },
    });
    const w = mountScreen();
    const input = w.find('input[aria-label="左侧文件路径"]');
    await input.setValue("'/data/左.xlsx'");
    await input.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect((input.element as HTMLInputElement).value).toBe(left.path);
    expect(w.find(".file-panel .lk-file-caption").text()).toBe("左.xlsx");
    expect(w.find(".file-panel .lk-path-unopened").exists()).toBe(false);

    await input.setValue("/data/无.xlsx");
    await input.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(toast(w)).toBe("找不到文件：/data/无.xlsx");
    expect((input.element as HTMLInputElement).value).toBe("/data/无.xlsx");
    expect(w.find(".file-panel .lk-path-unopened .lk-path-note").text()).toBe("未打开");
    expect(w.find(".file-panel .lk-file-caption-kept").text()).toBe("左.xlsx");
    // The sheet selector reads the loaded file, not the box.
    await w.find('select[aria-label="左侧Sheet"]').setValue("T");
    await flushPromises();
    const opened = calls.filter(([n]) => n === "load_book").map(([, a]) => [a.path, a.sheet]);
    expect(opened).toEqual([
      ["'/data/左.xlsx'", null],
      ["/data/无.xlsx", null],
      [left.path, "T"],
    ]);
  });

  it("counts the 4-second outside-change check from the last check, so a run's own check is not repeated at once", async () => {
    vi.useFakeTimers();
    const { calls } = withSides();
    const w = mountScreen();
    const checks = () => calls.filter(([n]) => n === "changed_sources").length;
    await vi.advanceTimersByTimeAsync(3000);
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    // The run 250 ms later checks the sources first.
    await vi.advanceTimersByTimeAsync(300);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(3600);
    expect(checks()).toBe(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(checks()).toBe(2);
    await vi.advanceTimersByTimeAsync(4000);
    expect(checks()).toBe(3);
  });

  it("freezes in both aligned panes as many header rows as the longer sheet has", async () => {
    vi.useFakeTimers();
    withSides({
      invoke: (name) =>
        name === "load_demo"
          ? {
              left: meta("左.xlsx", ["编号", "名称"], { rows: 2 }),
              right: meta("右.xlsx", ["编号", "名称"], { rows: 4 }),
            }
          : undefined,
    });
    const w = mountScreen();
    await w.find('select[aria-label="表头行"]').setValue("5");
    const bands = () => w.findAllComponents(GridStub).map((g) => g.attributes("header-row"));
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    // Not aligned before the run: each pane caps its own band.
    expect(bands()).toEqual(["5", "5"]);
    await vi.advanceTimersByTimeAsync(300);
    await flushPromises();
    expect(bands()).toEqual(["4", "4"]);
  });

  it("asks about an outside change only for a side it shows, not one kept from an earlier visit", async () => {
    vi.useFakeTimers();
    let changed: { side: string; fingerprint: string }[] = [{ side: "right", fingerprint: "f1" }];
    const { calls, host, left } = withSides({
      invoke: (name) => (name === "load_book" ? left : name === "changed_sources" ? changed : undefined),
    });
    const w = mountScreen();
    const input = w.find('input[aria-label="左侧文件路径"]');
    await input.setValue("/data/左.xlsx");
    await input.trigger("keydown", { key: "Enter" });
    await flushPromises();
    // The back end still holds a right side from before, and its file has changed.
    await vi.advanceTimersByTimeAsync(4100);
    expect(calls.filter(([n]) => n === "changed_sources")).toHaveLength(1);
    expect(host.request).not.toHaveBeenCalledWith("dialog.message", expect.anything());
    expect(calls.some(([n]) => n === "reload_sources")).toBe(false);
    expect(w.find(".toast").exists()).toBe(false);

    changed = [
      { side: "left", fingerprint: "f2" },
      { side: "right", fingerprint: "f1" },
    ];
    await vi.advanceTimersByTimeAsync(4100);
    expect(host.request).toHaveBeenCalledWith(
      "dialog.message",
      expect.objectContaining({ message: "左侧文件在磁盘上被修改了。重新加载并自动对比？" }),
    );
  });

  // The example files loaded, the run started, 取消 pressed while a command the run waits for is open.
  async function cancelDuringRun(invoke: (name: string) => unknown) {
    vi.useFakeTimers();
    withSides({ invoke });
    const w = mountScreen();
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    await vi.advanceTimersByTimeAsync(260);
    await w.find(".cancel-button").trigger("click");
    expect(w.find(".status").text()).toBe("◌ 正在取消…");
    return w;
  }

  it("a cancel pressed after the run answered, while the first difference is fetched, leaves the finished run's status", async () => {
    let answerNavigate!: () => void;
    const w = await cancelDuringRun((name) =>
      name === "navigate" ? new Promise((resolve) => (answerNavigate = () => resolve(null))) : undefined,
    );
    answerNavigate();
    await flushPromises();
    expect(w.find(".status").text()).toBe("● 对比完成 · 21 个结果 · 5 ms");
    expect(w.find(".cancel-button").exists()).toBe(false);
  });

  it.each([
    ["the cancel answered first", true, ["◌ 正在取消…", "● 对比未完成"]],
    ["the run ended first", false, ["● 对比未完成", "● 对比未完成"]],
  ])("cancelling a run with %s shows 正在取消… until the run ends", async (_what, cancelFirst, shown) => {
    let failRun!: (text: string) => void;
    let answerCancel!: () => void;
    const w = await cancelDuringRun((name) =>
      name === "run_compare"
        ? new Promise((_resolve, reject) => (failRun = reject))
        : name === "cancel"
          ? new Promise((resolve) => (answerCancel = () => resolve(null)))
          : undefined,
    );
    const steps = cancelFirst
      ? [() => answerCancel(), () => failRun("任务已取消")]
      : [() => failRun("任务已取消"), () => answerCancel()];
    const seen: string[] = [];
    for (const step of steps) {
      step();
      await flushPromises();
      seen.push(w.find(".status").text());
    }
    expect(seen).toEqual(shown);
    expect(toast(w)).toBe("任务已取消");
    expect(w.find(".cancel-button").exists()).toBe(false);
  });

  it("opens the rules panel with a notice when a template no longer fits, and keeps the rules", async () => {
    localStorage.setItem(
      "larkspire.templates.v1",
      JSON.stringify([
        {
          name: "旧模板",
          rules: {
            mode: "key",
            headerLeft: 1,
            headerRight: 1,
            startLeft: 2,
            startRight: 2,
            endLeft: null,
            endRight: null,
            mappings: [{ left: 0, right: 0, key: true, enabled: true, kind: "auto" }],
            columnLeft: 0,
            columnRight: 0,
            trim: false,
            ignoreCase: false,
            emptyEqual: false,
            ignoreEmpty: true,
            tolerance: "0",
            formula: false,
          },
          leftFields: [{ id: 0, name: "客户" }],
          rightFields: [{ id: 0, name: "编号" }],
        },
        { broken: true },
      ]),
    );
    vi.useFakeTimers();
    withSides();
    const w = mountScreen();
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    // Let the automatic run after the example files end first: a run starting empties the toast.
    await vi.advanceTimersByTimeAsync(300);
    await flushPromises();
    await w.find('[title="规则模板"]').trigger("click");
    expect(w.findAll(".template-item")).toHaveLength(1);
    await w.findAll(".template-item button")[0].trigger("click");
    await flushPromises();
    expect(toast(w)).toBe("模板字段“客户”在左侧缺失或重名，请手动重设映射。");
    expect(w.find(".rules-panel").exists()).toBe(true);
    expect((w.find('select[aria-label="对比模式"]').element as HTMLSelectElement).value).toBe("position");
  });

  it("reads the headers at a template's own header rows, and takes them over only when it fits", async () => {
    const keyRules = {
      mode: "key",
      headerLeft: 2,
      headerRight: 2,
      startLeft: 3,
      startRight: 3,
      endLeft: null,
      endRight: null,
      columnLeft: 0,
      columnRight: 0,
      trim: false,
      ignoreCase: false,
      emptyEqual: false,
      ignoreEmpty: true,
      tolerance: "0",
      formula: false,
    };
    const fields = [
      { id: 0, name: "编号" },
      { id: 1, name: "名称" },
    ];
    const template = (name: string, right: string) => ({
      name,
      rules: {
        ...keyRules,
        mappings: [
          { left: 0, right: 0, key: true, enabled: true, kind: "auto" },
          { left: 1, right: 1, key: false, enabled: true, kind: "auto" },
        ],
      },
      leftFields: fields,
      rightFields: [
        { id: 0, name: "编号" },
        { id: 1, name: right },
      ],
    });
    localStorage.setItem(
      "larkspire.templates.v1",
      JSON.stringify([template("月度", "名称"), template("不合", "客户")]),
    );
    vi.useFakeTimers();
    // Row 1 of both sheets is a title; the field names are in row 2.
    const titled = (name: string) => meta(name, ["一月应收", "B"]);
    const named = (name: string) => meta(name, ["编号", "名称"]);
    const { calls } = withSides({
      invoke: (name, args) => {
        if (name === "load_demo") return { left: titled("左.xlsx"), right: titled("右.xlsx") };
        if (name === "get_meta")
          return args.header === 2 ? named(args.side === "left" ? "左.xlsx" : "右.xlsx") : undefined;
        return undefined;
      },
    });
    const w = mountScreen();
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    await vi.advanceTimersByTimeAsync(300);
    await flushPromises();
    const leftFieldNames = () => w.findAll(".mapping-table .left-field").map((td) => td.text());

    await w.find('[title="规则模板"]').trigger("click");
    await w
      .findAll(".template-item")
      .find((t) => t.text().includes("不合"))!
      .find("button")
      .trigger("click");
    await flushPromises();
    expect(toast(w)).toBe("模板字段“客户”在右侧缺失或重名，请手动重设映射。");
    expect(calls.filter(([n]) => n === "get_meta").map(([, a]) => a)).toEqual([
      { side: "left", header: 2 },
      { side: "right", header: 2 },
    ]);
    // Nothing of the template was taken over: neither its rules nor the headers read for it.
    expect((w.find('select[aria-label="对比模式"]').element as HTMLSelectElement).value).toBe("position");
    await w.find('select[aria-label="对比模式"]').setValue("key");
    expect(leftFieldNames()).toEqual(["一月应收", "B"]);
    await w.find('[title="关闭提示"]').trigger("click");

    await w.find('[title="规则模板"]').trigger("click");
    await w
      .findAll(".template-item")
      .find((t) => t.text().includes("月度"))!
      .find("button")
      .trigger("click");
    await flushPromises();
    expect(toast(w)).toBe("已加载规则，请核验字段映射后执行");
    expect(leftFieldNames()).toEqual(["编号", "名称"]);
  });

  it("asks for the edit switch before a structural edit, and notes a deleted header row", async () => {
    const deleted = meta("左.xlsx", ["编号", "名称"], { version: 1, dirty: true, undo: 1 });
    withSides({ invoke: (name) => (name === "edit" || name === "get_meta" ? deleted : undefined) });
    const w = mountScreen();
    await w.find('[title="载入示例"]').trigger("click");
    await flushPromises();
    const grid = w.findAllComponents(GridStub)[0];
    grid.vm.$emit("context", { x: 10, y: 10 });
    await flushPromises();
    await w
      .findAll(".context-menu button")
      .find((b) => b.text() === "删除行…")!
      .trigger("click");
    // The item is disabled while the switch is off; the dialog does not open.
    expect(w.find(".structural-dialog").exists()).toBe(false);
    await w.find('[aria-label="左侧编辑"]').setValue(true);
    grid.vm.$emit("select", {
      row: 0,
      col: 0,
      index: 0,
      source: 0,
      cell: { value: "", kind: "empty", formula: null },
      endRow: 0,
      endCol: 0,
      visible: 0,
    });
    grid.vm.$emit("context", { x: 10, y: 10 });
    await flushPromises();
    await w
      .findAll(".context-menu button")
      .find((b) => b.text() === "删除行…")!
      .trigger("click");
    expect(w.find(".structural-dialog h3").text()).toBe("删除左侧行");
    await w.find(".structural-dialog .primary").trigger("click");
    await flushPromises();
    expect(toast(w)).toBe("表头行已删除，请在比较规则中重新确认表头、数据范围和字段映射。");
    expect(w.find(".rules-panel").exists()).toBe(true);
    expect(w.find(".dirty").text()).toBe("● 已修改");
  });

  it("refuses to close while busy and asks about each dirty side, left first", async () => {
    let release!: () => void;
    const dirty = meta("左.xlsx", ["编号"], { dirty: true });
    const { host } = withSides({
      invoke: (name) =>
        name === "load_book"
          ? new Promise((resolve) => (release = () => resolve(dirty)))
          : name === "get_meta"
            ? dirty
            : undefined,
    });
    const w = mountScreen();
    await flushPromises();
    await w.find('[aria-label="左侧文件路径"]').setValue("/data/左.xlsx");
    await w.find('[aria-label="左侧文件路径"]').trigger("keydown", { key: "Enter" });
    await flushPromises();
    host.deliver("close-requested", null);
    await flushPromises();
    expect(toast(w)).toBe("请先取消或等待当前任务完成再关闭");
    release();
    await flushPromises();
    host.request.mockClear();
    host.deliver("close-requested", null);
    await flushPromises();
    const messages = host.request.mock.calls.filter(([f]) => f === "dialog.message").map(([, a]) => a.message);
    expect(messages[0]).toMatch(/^左侧有未保存修改。/);
    expect(host.request.mock.calls.some(([f]) => f === "window.destroy")).toBe(true);
  });
});
