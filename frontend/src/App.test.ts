import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flushPromises, mount, type VueWrapper } from "@vue/test-utils";
import { aboutOpen } from "./shell/aboutState";

const preload = vi.hoisted(() => vi.fn(<T>(importer: () => Promise<T>) => importer()));
vi.mock("./shared/preloadScreenAssets", () => ({ preloadScreenAssets: preload }));
// The text screen carries the editor library, which needs a real page: a stand-in with the screen's
// class and its home event takes its place here (the real screen is tested end to end).
vi.mock("./screens/text/TextWorkbench.vue", async () => {
  const { defineComponent, h } = await import("vue");
  const { default: ToolPlaceholder } = await import("./components/ToolPlaceholder.vue");
  return {
    default: defineComponent({
      emits: ["home"],
      setup(_props, { emit }) {
        return () => h(ToolPlaceholder, { class: "text-workbench", title: "文本比较", onHome: () => emit("home") });
      },
    }),
  };
});

import App from "./App.vue";

let wrapper: VueWrapper;

beforeEach(() => {
  wrapper = mount(App, { attachTo: document.body });
});

afterEach(() => {
  wrapper.unmount();
  aboutOpen.value = false;
  preload.mockClear();
  document.body.innerHTML = "";
});

const toolButtons = () => wrapper.findAll(".tool-list button");
const openTool = async (title: string) => {
  await toolButtons()
    .find((b) => b.find("strong").text() === title)!
    .trigger("click");
  await settleLoads();
};
// Lazily loaded screens arrive through a real dynamic import.
const settleLoads = async () => {
  await Promise.allSettled(preload.mock.results.map((r) => r.value));
  await flushPromises();
};
const goHome = async () => {
  // A placeholder's back button, or a finished screen's "工具首页".
  const back = wrapper.find(".tool-placeholder button").exists()
    ? wrapper.find(".tool-placeholder button")
    : wrapper.findAll("button").find((b) => b.text() === "工具首页")!;
  await back.trigger("click");
  await flushPromises();
};

describe("home page", () => {
  it("shows the heading, the line and the four tools in order", () => {
    const home = wrapper.find("main.tool-home");
    expect(home.find(".lk-menubar").exists()).toBe(true);
    expect(home.find(".home-content h1").text()).toBe("选择工具");
    expect(home.find(".home-content p").text()).toBe("衡镜 · Quandrel · 所有数据在本机处理");
    expect(toolButtons().map((b) => [b.find("strong").text(), b.find("span").text(), b.find("b").text()])).toEqual([
      ["Excel 对比", "位置、主键及集合对比，定位差异并编辑数据。", "打开 →"],
      ["关联补全", "按单字段或联合字段关联多表，补充字段、处理重复键并汇总。", "打开 →"],
      ["文本比较", "双栏比较文本、定位差异、双向复制和编辑，Ctrl+S 保存原文件。", "打开 →"],
      ["Word 对比", "结构化正文、表格和资源对比，导出差异报告。", "打开 →"],
    ]);
  });

  it("makes the view inert and hidden exactly while the About dialog is open", async () => {
    const view = wrapper.find(".app-view");
    expect(view.attributes("inert")).toBeUndefined();
    expect(view.attributes("aria-hidden")).toBeUndefined();
    aboutOpen.value = true;
    await flushPromises();
    expect(view.attributes("inert")).toBeDefined();
    expect(view.attributes("aria-hidden")).toBe("true");
    aboutOpen.value = false;
    await flushPromises();
    expect(view.attributes("inert")).toBeUndefined();
    expect(view.attributes("aria-hidden")).toBeUndefined();
  });
});

// Opening a screen loads all of it; on a busy machine that alone can take seconds.
describe("view switch", { timeout: 30000 }, () => {
  it.each([
    ["Excel 对比", "compare-workbench", false],
    ["关联补全", "link-workbench", false],
    ["文本比较", "text-workbench", true],
    ["Word 对比", "word-workbench", true],
  ])("opens %s in place of the home page and goes back on home", async (title, screenClass, lazy) => {
    await openTool(title);
    expect(wrapper.find("main.tool-home").exists()).toBe(false);
    expect(wrapper.find(`.${screenClass}`).exists()).toBe(true);
    expect(preload).toHaveBeenCalledTimes(lazy ? 1 : 0);
    await goHome();
    expect(wrapper.find("main.tool-home").exists()).toBe(true);
    expect(wrapper.find(`.${screenClass}`).exists()).toBe(false);
  });

  it("loads a lazily loaded screen once", async () => {
    await openTool("文本比较");
    await goHome();
    await openTool("文本比较");
    expect(wrapper.find(".text-workbench").exists()).toBe(true);
    expect(preload).toHaveBeenCalledTimes(1);
  });

  it("keeps the view area empty while a screen loads", async () => {
    let arrive!: () => void;
    preload.mockImplementationOnce(
      (importer) => new Promise((resolve) => (arrive = () => resolve(importer()))) as ReturnType<typeof importer>,
    );
    await toolButtons()[3].trigger("click");
    await flushPromises();
    expect(wrapper.find(".app-view").element.children).toHaveLength(0);
    arrive();
    await settleLoads();
    expect(wrapper.find(".word-workbench").exists()).toBe(true);
  });

  it("returns to the home page with the reason when a screen fails to load, and retries on the next choice", async () => {
    preload.mockRejectedValueOnce(new Error("样式表加载失败：/assets/WordWorkbench-x.css"));
    await openTool("Word 对比");
    expect(wrapper.find("main.tool-home").exists()).toBe(true);
    expect(wrapper.find('.home-content [role="alert"]').text()).toBe(
      "Word 对比加载失败：样式表加载失败：/assets/WordWorkbench-x.css",
    );

    await openTool("Word 对比");
    expect(wrapper.find(".word-workbench").exists()).toBe(true);
    await goHome();
    expect(wrapper.find('[role="alert"]').exists()).toBe(false);
  });
});
