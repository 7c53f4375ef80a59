import { flushPromises, mount } from "@vue/test-utils";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../testing/fakeHost";
import WordWorkbench from "./WordWorkbench.vue";
import { docAt } from "./wordTesting";

const CONTRACTS: Record<string, string[]> = {
  "/ex/左.docx": ["总则", "交货期限为30日", "附则"],
  "/ex/右.docx": ["总则", "交货期限为45日", "附则"],
};

function workbench() {
  const host = installFakeHost({
    invoke: (name, args) => {
      if (name === "example_paths") return { left: "/ex/左.docx", right: "/ex/右.docx" };
      if (name === "word_read") {
        const texts = CONTRACTS[args.path as string];
        if (!texts) throw "无法打开文件：不存在";
        return docAt(args.path as string, texts, ["批注未比较"]);
      }
      return null;
    },
  });
  const view = mount(WordWorkbench, { attachTo: document.body });
  return { host, view, structured: () => view.find('select[aria-label="浏览方式"]').setValue("structured") };
}

const rows = (view: ReturnType<typeof workbench>["view"]) =>
  view.findAll(".word-pair").map((row) => row.attributes("id"));

// The page has no layout here: a row brought into view is only noted.
beforeEach(() => (Element.prototype.scrollIntoView = vi.fn()));
afterEach(() => {
  delete (Element.prototype as Partial<Element>).scrollIntoView;
  removeFakeHost();
  document.body.replaceChildren();
});

describe("WordWorkbench", () => {
  test("the example in the structured view: filters, a step to the change, its details; the search", async () => {
    const { view, structured } = workbench();
    expect(view.find(".word-status").text()).toContain("0 个匹配块 · 0 个变化块 · 显示 0 块 · 等待载入");
    await structured();
    expect(view.find(".word-content .lk-empty").text()).toBe("打开左右两份 DOCX 开始比较");

    await view
      .findAll("button")
      .find((b) => b.text() === "载入示例")!
      .trigger("click");
    await flushPromises();
    expect(rows(view)).toEqual(["word-pair-0", "word-pair-1", "word-pair-2"]);
    expect(view.find(".word-status").text()).toContain(
      "3 个匹配块 · 1 个变化块 · 显示 3 块 · 部分覆盖，非完整文档一致性结论",
    );
    expect(view.find(".word-coverage summary").text()).toBe("部分覆盖 · 点击查看未比较内容（1 项）");
    expect(view.findAll(".lk-file-meta").map((meta) => meta.text())).toEqual([
      "左.docx已加载 Word · 3 个内容块 · 只读",
      "右.docx已加载 Word · 3 个内容块 · 只读",
    ]);

    await view.find('button[aria-label="显示相同行"]').trigger("click");
    expect(rows(view)).toEqual(["word-pair-0", "word-pair-2"]);
    await view.find('button[aria-label="下一个差异"]').trigger("click");
    expect(rows(view)).toHaveLength(3);
    await vi.waitFor(() => expect(view.find(".word-details h3").text()).toBe("差异详情 · 修改"));
    expect(view.find(".word-pair.selected").attributes("id")).toBe("word-pair-1");
    expect(Element.prototype.scrollIntoView).toHaveBeenCalledWith({ block: "center" });
    expect(view.findAll(".word-detail-line pre").map((pre) => pre.text())).toEqual([
      "交货期限为30日",
      "交货期限为45日",
    ]);

    await view.find('input[aria-label="查找内容"]').setValue("附则");
    expect(rows(view)).toEqual(["word-pair-2"]);
    expect(view.find(".word-status").text()).toContain("显示 1 块");
  });

  test("a refused open is shown in the screen's alert, the side keeps its document, and the drops end with the screen", async () => {
    const { host, view, structured } = workbench();
    await structured();
    await view
      .findAll("button")
      .find((b) => b.text() === "载入示例")!
      .trigger("click");
    await flushPromises();
    const box = view.find('input[aria-label="左侧Word路径"]');
    await box.setValue("/ex/没有.docx");
    await box.trigger("keydown", { key: "Enter" });
    await flushPromises();
    expect(view.find(".word-workbench > .lk-alert-error").text()).toBe("无法打开文件：不存在");
    expect(view.find(".lk-file-meta").text()).toContain("已加载 Word · 3 个内容块");
    expect(host.request.mock.calls.some(([facility]) => facility === "event.listen")).toBe(true);
    view.unmount();
    await flushPromises();
    expect(host.request.mock.calls.some(([facility]) => facility === "event.unlisten")).toBe(true);
  });
});
