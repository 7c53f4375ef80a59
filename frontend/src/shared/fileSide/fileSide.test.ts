import { describe, expect, it } from "vitest";
import { defineComponent, h, shallowRef } from "vue";
import { flushPromises, mount } from "@vue/test-utils";
import FileSide from "./FileSide.vue";
import { useFileSide } from "./useFileSide";

interface File {
  path: string;
  name: string;
}

const file = (path: string): File => ({ path, name: path.slice(path.lastIndexOf("/") + 1) });

/**
 * A side as a screen wires it: the back end's answer (or refusal) for a typed path, the dialog's answer
 * for the browse button; a successful open stores the file and shows the path that was read.
 */
function mountSide(start: File | null, read: (path: string) => File, dialog: () => string | null) {
  const Side = defineComponent({
    setup() {
      const loaded = shallowRef<File | null>(start);
      const side = useFileSide({ loaded: () => loaded.value });
      if (start) side.showLoaded();
      const open = async (path: string) => {
        try {
          loaded.value = read(path);
          side.showLoaded();
        } catch {
          // refused: the side keeps its file, the box its text
        }
      };
      return () =>
        h(FileSide, {
          modelValue: side.text.value,
          "onUpdate:modelValue": (text: string) => (side.text.value = text),
          loadedPath: side.loadedPath.value,
          side: "左",
          inputLabel: "左侧文件路径",
          browseLabel: "左侧选择文件",
          onOpen: (text: string) => void open(text),
          onBrowse: () => {
            const chosen = dialog();
            if (chosen) void open(chosen);
          },
        });
    },
  });
  return mount(Side);
}

const A = "/d/a.xlsx";
const B = "/d/b.xlsx";
const refuse = (path: string): File => {
  throw `找不到文件：${path}`;
};

describe("the path box after an open", () => {
  it.each([
    // what was loaded, what is typed, how it is opened, the answer: box text, marked, caption
    ["refused", file(A), B, "enter", refuse, null, B, true, "a.xlsx"],
    ["refused with nothing loaded", null, B, "enter", refuse, null, B, true, null],
    ["cancelled in the dialog", file(A), B, "browse", refuse, null, B, true, "a.xlsx"],
    ["refused from the dialog", file(A), "", "browse", refuse, B, "", false, "a.xlsx"],
    ["successful, typed with quotes", file(A), ` '${B}' `, "enter", file, null, B, false, "b.xlsx"],
    ["successful, from the dialog", file(A), B, "browse", file, B, B, false, "b.xlsx"],
    ["successful after ↵", null, `file://${B}`, "button", file, null, B, false, "b.xlsx"],
  ] as const)("%s", async (_case, start, typed, how, read, chosen, text, marked, caption) => {
    const w = mountSide(
      start,
      (p) =>
        read(
          p
            .trim()
            .replace(/^'|'$/g, "")
            .replace(/^file:\/\//, ""),
        ),
      () => chosen,
    );
    await w.find("input").setValue(typed);
    if (how === "enter") await w.find("input").trigger("keydown", { key: "Enter" });
    else if (how === "button") await w.find(".lk-path-open").trigger("click");
    else await w.find('button[aria-label="左侧选择文件"]').trigger("click");
    await flushPromises();

    expect((w.find("input").element as HTMLInputElement).value).toBe(text);
    expect(w.find(".lk-path-box").classes("lk-path-unopened")).toBe(marked);
    expect(w.find(".lk-path-note").exists()).toBe(marked);
    if (marked) expect(w.find("input").attributes("title")).toContain("未打开");
    const shown = w.find(".lk-file-caption");
    expect(shown.exists() ? shown.text() : null).toBe(caption);
    if (caption) expect(shown.classes("lk-file-caption-kept")).toBe(marked);
  });

  it("is unmarked again once its text names the loaded file, and while it is empty", async () => {
    const w = mountSide(file(A), file, () => null);
    await w.find("input").setValue(B);
    expect(w.find(".lk-path-box").classes("lk-path-unopened")).toBe(true);
    await w.find("input").setValue(`"${A}"`);
    expect(w.find(".lk-path-box").classes("lk-path-unopened")).toBe(false);
    await w.find("input").setValue("");
    expect(w.find(".lk-path-box").classes("lk-path-unopened")).toBe(false);
    expect(w.find(".lk-path-open").exists()).toBe(false);
    expect(w.find(".lk-file-caption").text()).toBe("a.xlsx");
  });
});

describe("a file whose name is not UTF-8", () => {
  // Dropped as the host gives it: the bytes of GBK 报告 escaped in its address.
  const GBK = "file:///d/%B1%A8%B8%E6.xlsx";

  it("shows its path readably, opens by the form it was given, and takes typed text as typed", async () => {
    const opened: string[] = [];
    const w = mountSide(
      file(GBK),
      (p) => (opened.push(p), file(p)),
      () => null,
    );
    const input = w.find("input");
    expect((input.element as HTMLInputElement).value).toBe("/d/报告.xlsx");
    expect(input.attributes("title")).toBe("/d/报告.xlsx（文件名不是 UTF-8 编码，按 GBK 显示）");
    expect(w.find(".lk-file-caption").text()).toBe("报告.xlsx");
    expect(w.find(".lk-path-box").classes("lk-path-unopened")).toBe(false);
    await input.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(opened).toEqual([GBK]);
    // Text typed over it is a path of its own, which names another file.
    await input.setValue("/d/报告.xlsx");
    expect(w.find(".lk-path-box").classes("lk-path-unopened")).toBe(true);
    await input.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(opened).toEqual([GBK, "/d/报告.xlsx"]);
    // An address typed key by key stays as typed, escapes and all; opened, it reads as the file.
    for (const text of ["file:///d/%B1", "file:///d/%B1%A8%B8%E6.xlsx"]) {
      await input.setValue(text);
      expect((input.element as HTMLInputElement).value).toBe(text);
    }
    await input.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(opened).toEqual([GBK, "/d/报告.xlsx", GBK]);
    expect((input.element as HTMLInputElement).value).toBe("/d/报告.xlsx");
  });
});

describe("FileSide", () => {
  it("keeps a screen's own classes and labels, and can be a text button that stays usable while busy", async () => {
    const w = mount(FileSide, {
      props: {
        modelValue: "/d/a.xlsx",
        loadedPath: "",
        side: "主表",
        inputLabel: "主表路径",
        placeholder: "选择或输入主表路径",
        browseLabel: "打开主表",
        browseText: "打开…",
        inputClass: "base-path",
        browseClass: "open-base",
        busy: true,
        lockInput: false,
        enterButton: false,
        active: true,
      },
      attrs: { class: "lm-file" },
      slots: { meta: '<span class="unloaded">尚未加载</span>', actions: '<button class="save">保存</button>' },
    });
    expect(w.classes()).toEqual(expect.arrayContaining(["lk-file-panel", "lm-file", "active"]));
    const input = w.find("input.lk-filepath.base-path");
    expect(input.attributes("aria-label")).toBe("主表路径");
    expect(input.attributes("placeholder")).toBe("选择或输入主表路径");
    expect(input.attributes("disabled")).toBeUndefined();
    const browse = w.find("button.open-base");
    expect(browse.text()).toBe("打开…");
    expect(browse.classes("icon-button")).toBe(false);
    expect(browse.attributes("disabled")).toBeDefined();
    expect(w.find(".lk-path-open").exists()).toBe(false);
    expect(w.find(".lk-file-path-row .save").exists()).toBe(true);
    expect(w.find(".lk-file-meta .unloaded").text()).toBe("尚未加载");
    expect(w.find(".lk-file-side").text()).toBe("主表");
  });

  it("emits the box's text on Enter and the press that makes its side active", async () => {
    const w = mount(FileSide, { props: { modelValue: "", loadedPath: "", inputLabel: "x", browseLabel: "y" } });
    await w.find("input").trigger("keydown", { key: "Enter" });
    await w.trigger("pointerdown");
    expect(w.emitted("open")).toEqual([[""]]);
    expect(w.emitted("activate")).toHaveLength(1);
    expect(w.find("button.icon-button svg").exists()).toBe(true);
    expect(w.find("input").attributes("disabled")).toBeUndefined();
    await w.setProps({ busy: true });
    expect(w.find("input").attributes("disabled")).toBeDefined();
  });
});

describe("useFileSide", () => {
  it("names the loaded file in the titles of the actions on it", () => {
    const loaded = shallowRef<File | null>(null);
    const side = useFileSide({ loaded: () => loaded.value });
    expect(side.actionTitle("重新读取")).toBe("重新读取");
    loaded.value = { path: "/d/文本.txt", name: "" };
    expect(side.loadedName.value).toBe("文本.txt");
    expect(side.actionTitle("重新读取")).toBe("重新读取：文本.txt");
    expect(side.state.value).toBe("empty");
    side.showLoaded();
    expect(side.text.value).toBe("/d/文本.txt");
    expect(side.state.value).toBe("loaded");
  });
});
