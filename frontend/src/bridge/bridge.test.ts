import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost, settle } from "../testing/fakeHost";
import {
  BROWSER_REFUSAL,
  askDialog,
  commands,
  currentWebview,
  currentWindow,
  destroyWindow,
  invoke,
  isDesktopHost,
  openFileDialog,
  saveDialogNear,
  saveFileDialog,
} from "./index";

afterEach(removeFakeHost);

describe("outside the desktop host", () => {
  it("is not a desktop host", () => {
    expect(isDesktopHost()).toBe(false);
  });

  it.each([
    ["invoke", () => invoke("swap")],
    ["a typed command", () => commands.loadDemo()],
    ["openFileDialog", () => openFileDialog({ multiple: false })],
    ["saveFileDialog", () => saveFileDialog({ defaultPath: "a.xlsx" })],
    [
      "askDialog",
      () =>
        askDialog("?", { title: "确认", kind: "warning", okLabel: "是", cancelLabel: "否", defaultButton: "cancel" }),
    ],
    ["destroyWindow", () => destroyWindow()],
    ["watchWindowFocus", () => currentWindow().watchWindowFocus(() => {})],
    ["watchCloseRequest", () => currentWindow().watchCloseRequest(() => {})],
    ["watchFileDrop", () => currentWebview().watchFileDrop(() => {})],
  ])("%s is refused with the browser text", async (_name, call) => {
    await expect(call()).rejects.toBe(BROWSER_REFUSAL);
  });

  it("needs the announcement flag as well as the transport", () => {
    installFakeHost();
    delete window.__QUANDREL_DESKTOP__;
    expect(isDesktopHost()).toBe(false);
  });
});

describe("invoke", () => {
  it("resolves with the host's decoded result and sends an empty object for commands without arguments", async () => {
    const host = installFakeHost({ invoke: () => ({ left: 1 }) });
    await expect(invoke("load_demo")).resolves.toEqual({ left: 1 });
    expect(host.invoke).toHaveBeenCalledWith("load_demo", {});
  });

  it.each([
    ["a message string", "请先打开文件", "请先打开文件"],
    ["an Error", new Error("Command pag not found"), "Command pag not found"],
    ["an object with a message", { message: "状态不可用" }, "状态不可用"],
  ])("rejects with the bare message when the host rejects with %s", async (_what, rejection, text) => {
    installFakeHost({
      invoke: () => {
        throw rejection;
      },
    });
    await expect(invoke("page")).rejects.toBe(text);
  });
});

describe("typed commands", () => {
  it.each([
    ["textRead", () => commands.textRead({ path: "a.txt" }), "text_read", { path: "a.txt", encoding: null }],
    [
      "textWrite",
      () => commands.textWrite({ path: "a.txt", text: "x", encoding: "GBK", bom: false }),
      "text_write",
      { path: "a.txt", text: "x", encoding: "GBK", bom: false, fingerprint: null },
    ],
    [
      "loadBook",
      () => commands.loadBook({ side: "left", path: "l.xlsx", sheet: "S" }),
      "load_book",
      { side: "left", path: "l.xlsx", sheet: "S" },
    ],
    [
      "page",
      () =>
        commands.page({
          side: "right",
          start: 0,
          count: 200,
          columnStart: 0,
          columnCount: 80,
          aligned: true,
          filter: "all",
          search: "",
        }),
      "page",
      {
        side: "right",
        start: 0,
        count: 200,
        columnStart: 0,
        columnCount: 80,
        aligned: true,
        filter: "all",
        search: "",
        frozenRows: null,
      },
    ],
    [
      "navigate",
      () => commands.navigate({ current: -1, direction: "first", filter: "diff", search: "", frozenRows: 2 }),
      "navigate",
      { current: -1, direction: "first", filter: "diff", search: "", frozenRows: 2 },
    ],
    ["examplePaths", () => commands.examplePaths("linkmatch"), "example_paths", { tool: "linkmatch" }],
    ["reloadSources", () => commands.reloadSources(["left", "right"]), "reload_sources", { sides: ["left", "right"] }],
    ["cancel", () => commands.cancel(), "cancel", {}],
  ])("%s sends its arguments with optional values as null", async (_name, call, command, args) => {
    const host = installFakeHost();
    await call();
    expect(host.invoke).toHaveBeenCalledWith(command, args);
  });

  it("readTable asks for the table in columns and takes it in either form", async () => {
    const rows = [
      [
        { value: "A1", kind: "text", formula: null },
        { value: "1.50", kind: "number", formula: "B1" },
      ],
    ];
    const record = {
      path: "a.xlsx",
      active: "S",
      sheets: ["S"],
      headers: ["编号", "金额"],
      rows,
      header: 2,
      fingerprint: "f",
    };
    const host = installFakeHost({ invoke: () => record });
    const table = await commands.readTable({ path: "a.xlsx", header: 2 });
    expect(host.invoke).toHaveBeenCalledWith("read_table", { path: "a.xlsx", sheet: null, header: 2 }, "columns");
    expect(JSON.parse(JSON.stringify(table))).toEqual(record);
    installFakeHost({ invoke: () => ({ tableColumns: ["{}", "", "", ""] }) });
    await expect(commands.readTable({ path: "a.xlsx", header: 1 })).rejects.toBe("宿主应答无效");
    installFakeHost({ invoke: () => null });
    await expect(commands.readTable({ path: "a.xlsx", header: 1 })).rejects.toBe("宿主应答无效");
  });

  it("cover every command of the back end's table", () => {
    expect(Object.keys(commands)).toHaveLength(25);
  });
});

describe("dialogs", () => {
  it("open and save dialogs pass their options and turn any non-path answer into a cancel", async () => {
    const answers: unknown[] = ["/home/u/a.xlsx", null, 3, "/home/u/b.xlsx", "", null];
    const host = installFakeHost({ request: () => answers.shift() });
    const filters = [{ name: "Excel 工作簿", extensions: ["xlsx"] }];

    expect(await openFileDialog({ multiple: false, filters })).toBe("/home/u/a.xlsx");
    expect(host.request).toHaveBeenLastCalledWith("dialog.open", { multiple: false, filters, title: null });
    expect(await openFileDialog({ multiple: false, title: "打开左侧文本" })).toBeNull();
    expect(host.request).toHaveBeenLastCalledWith("dialog.open", {
      multiple: false,
      filters: [],
      title: "打开左侧文本",
    });
    expect(await openFileDialog({ multiple: false })).toBeNull();

    expect(await saveFileDialog({ defaultPath: "衡镜_对比报告.xlsx", filters })).toBe("/home/u/b.xlsx");
    expect(host.request).toHaveBeenLastCalledWith("dialog.save", { defaultPath: "衡镜_对比报告.xlsx", filters });
    expect(await saveFileDialog({ defaultPath: "文本.txt" })).toBeNull();
    expect(await saveFileDialog({})).toBeNull();
  });

  it("pass on the host's refusal text", async () => {
    installFakeHost({
      request: () => {
        throw "dialog.open is not allowed";
      },
    });
    await expect(openFileDialog({ multiple: false })).rejects.toBe("dialog.open is not allowed");
  });
});

describe("window and web-view events", () => {
  it("routes each event by name to its subscribers until they unsubscribe", async () => {
    const host = installFakeHost();
    const focus = vi.fn();
    const drops = vi.fn();
    const stopFocus = await currentWindow().watchWindowFocus(focus);
    const stopDrops = await currentWebview().watchFileDrop(drops);
    expect(host.request).toHaveBeenCalledWith("event.listen", { event: "window-focus" });
    expect(host.request).toHaveBeenCalledWith("event.listen", { event: "file-drop" });

    host.deliver("window-focus", false);
    host.deliver("window-focus", true);
    const drop = { type: "drop", paths: ["/tmp/a.xlsx"], position: { x: 4, y: 5 } };
    host.deliver("file-drop", drop);
    expect(focus.mock.calls).toEqual([[false], [true]]);
    expect(drops).toHaveBeenCalledWith(drop);

    stopFocus();
    stopFocus();
    host.deliver("window-focus", false);
    expect(focus).toHaveBeenCalledTimes(2);
    const unlistens = host.request.mock.calls.filter(([facility]) => facility === "event.unlisten");
    expect(unlistens).toHaveLength(1);
    stopDrops();
  });

  it.each([
    ["a handler that neither refuses nor throws", async () => {}, true],
    ["a handler that refuses", (e: { preventDefault(): void }) => e.preventDefault(), false],
    [
      "a handler that refuses after waiting",
      async (e: { preventDefault(): void }) => {
        await settle();
        e.preventDefault();
      },
      false,
    ],
    [
      "a handler that fails",
      async () => {
        throw new Error("boom");
      },
      false,
    ],
  ])("a close request with %s destroys the window: %s", async (_what, handler, destroyed) => {
    const host = installFakeHost();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const stop = await currentWindow().watchCloseRequest(handler);
    host.deliver("close-requested", null);
    await settle();
    await settle();
    const destroys = host.request.mock.calls.filter(([facility]) => facility === "window.destroy");
    expect(destroys).toHaveLength(destroyed ? 1 : 0);
    stop();
    errors.mockRestore();
  });

  it("waits for every close handler and destroys once", async () => {
    const host = installFakeHost();
    let release!: () => void;
    const slow = new Promise<void>((resolve) => (release = resolve));
    const stopA = await currentWindow().watchCloseRequest(() => slow);
    const stopB = await currentWindow().watchCloseRequest(() => {});
    host.deliver("close-requested", null);
    await settle();
    const destroys = () => host.request.mock.calls.filter(([facility]) => facility === "window.destroy").length;
    expect(destroys()).toBe(0);
    release();
    await settle();
    expect(destroys()).toBe(1);
    stopA();
    stopB();
  });

  it("destroyWindow rejects with the host's text", async () => {
    installFakeHost({
      request: (facility) => {
        if (facility === "window.destroy") throw "window not found";
      },
    });
    await expect(destroyWindow()).rejects.toBe("window not found");
  });
});

describe("saveDialogNear", () => {
  const filters = [{ name: "Excel", extensions: ["xlsx"] }];
  it.each([
    ["/home/u/报表/左.xlsx", "/home/u/报表/关联补全结果.xlsx"],
    ["/a.xlsx", "/关联补全结果.xlsx"],
    ["/home/u/dir/", "/home/u/关联补全结果.xlsx"],
    ["relative/a.xlsx", "关联补全结果.xlsx"],
    ["", "关联补全结果.xlsx"],
    [null, "关联补全结果.xlsx"],
  ])("from %j proposes %j", async (source, defaultPath) => {
    const host = installFakeHost({ request: () => "/chosen.xlsx" });
    await expect(saveDialogNear(source, "关联补全结果.xlsx", filters)).resolves.toBe("/chosen.xlsx");
    expect(host.request).toHaveBeenLastCalledWith("dialog.save", { defaultPath, filters });
  });
});
