import { effectScope, reactive, ref } from "vue";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { Document } from "../../../bridge";
import { installFakeHost, removeFakeHost } from "../../../testing/fakeHost";
import { docAt } from "../wordTesting";
import { packageOf } from "./docxTesting";
import { createPreviewState, type PreviewProps } from "./previewState";
import { usePreviewMarks } from "./usePreviewMarks";
import { usePreviewRender } from "./usePreviewRender";

/** A package whose body holds the given paragraphs. */
const packageWith = (texts: string[]) =>
  packageOf(texts.map((text) => `<w:p><w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`));

/** A preview of `doc` with a frame in the page, its render and what it reports. */
function rendering(doc: Document) {
  const frame = document.createElement("iframe");
  document.body.append(frame);
  const container = frame.contentDocument!.createElement("div");
  container.id = "document";
  frame.contentDocument!.body.append(container);
  const props = reactive<PreviewProps>({ doc, pairs: [], side: "left", current: -1 });
  const watch = { startWatching: vi.fn() };
  const ready = vi.fn();
  const { preview, renderPreview } = effectScope().run(() => {
    const preview = createPreviewState(props, ref(frame));
    return { preview, ...usePreviewRender(preview, { marks: usePreviewMarks(preview, { ready }), watch, ready }) };
  })!;
  return { frame, container, preview, watch, ready, renderPreview };
}

afterEach(() => {
  removeFakeHost();
  document.body.replaceChildren();
});

describe("usePreviewRender", () => {
  test("renders the package once, after the preview's own styles, finds the blocks and starts watching", async () => {
    const bytes = await packageWith(["甲方", "乙方"]);
    const host = installFakeHost({ invoke: (name) => (name === "word_package" ? bytes : null) });
    const r = rendering(docAt("/a/合同.docx", ["甲方", "乙方"]));
    await r.renderPreview();
    await r.renderPreview();
    expect(host.invoke).toHaveBeenCalledTimes(1);
    expect([...r.container.querySelectorAll("article p")].map((p) => p.textContent)).toEqual(["甲方", "乙方"]);
    const styles = [...r.frame.contentDocument!.head.querySelectorAll("style")].map((style) => style.textContent ?? "");
    expect(styles.slice(0, 3).every((text) => text.startsWith("@layer lk-marks{"))).toBe(true);
    expect(r.preview.view.elementsById.size).toBe(2);
    expect(r.preview.view.frameWindow).toBe(r.frame.contentWindow);
    expect(r.watch.startWatching).toHaveBeenCalledTimes(1);
    expect(r.ready).toHaveBeenCalled();
    expect([r.preview.previewLoading.value, r.preview.renderError.value]).toEqual([false, ""]);
  });

  test("a refused package is shown as the back end says; nothing is watched", async () => {
    installFakeHost({
      invoke: () => {
        throw "源文件已变化，请重新打开后预览";
      },
    });
    const r = rendering(docAt("/a/变了.docx", ["甲方"]));
    await r.renderPreview();
    expect([r.preview.previewLoading.value, r.preview.renderError.value]).toEqual([
      false,
      "源文件已变化，请重新打开后预览",
    ]);
    expect(r.watch.startWatching).not.toHaveBeenCalled();
  });

  test("a preview removed while its package is read renders nothing and shows no failure", async () => {
    let answer!: (bytes: Uint8Array) => void;
    installFakeHost({ invoke: () => new Promise<Uint8Array>((resolve) => (answer = resolve)) });
    const r = rendering(docAt("/a/慢.docx", ["甲方"]));
    const render = r.renderPreview();
    await vi.waitFor(() => expect(answer).toBeTypeOf("function"));
    r.preview.view.disposed = true;
    answer(await packageWith(["甲方"]));
    await render;
    expect(r.container.children).toHaveLength(0);
    expect([r.preview.previewLoading.value, r.preview.renderError.value]).toEqual([false, ""]);
    expect(r.ready).not.toHaveBeenCalled();
  });
});
