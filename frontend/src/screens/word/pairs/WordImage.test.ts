import { flushPromises, mount } from "@vue/test-utils";
import JSZip from "jszip";
import { afterEach, describe, expect, test, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "../../../testing/fakeHost";
import { docAt } from "../wordTesting";
import WordImage from "./WordImage.vue";

/** A package with the given media entries, answered by the fake host; answers the host. */
async function packageWith(entries: Record<string, Uint8Array>) {
  const zip = new JSZip();
  for (const [name, bytes] of Object.entries(entries)) zip.file(name, bytes);
  const bytes = await zip.generateAsync({ type: "uint8array", compression: "STORE" });
  return installFakeHost({ invoke: (name) => (name === "word_package" ? bytes : null) });
}

/** The view of a picture once it has been read (or refused). */
const show = async (part: string, path = "/a/图.docx") => {
  const view = mount(WordImage, { props: { doc: docAt(path), part } });
  await vi.waitFor(async () => {
    await flushPromises();
    expect(view.text()).not.toBe("正在读取图片…");
  });
  return view;
};

afterEach(removeFakeHost);

describe("WordImage", () => {
  test("a picture is shown from its bytes, named by its file; a missing one says so", async () => {
    await packageWith({ "word/media/image1.png": new Uint8Array([137, 80, 78, 71]) });
    const img = (await show("word/media/image1.png", "/a/一.docx")).find("img");
    expect(img.attributes("src")).toBe("data:image/png;base64,iVBORw==");
    expect(img.attributes("alt")).toBe("image1.png");
    expect((await show("word/media/image9.png", "/a/二.docx")).text()).toBe("未找到图片资源");
  });

  test("a format the page cannot draw is named without reading the package", async () => {
    const host = await packageWith({});
    expect((await show("word/media/image1.emf")).text()).toBe(
      "此图片格式无法在浏览器显示，请在 Word 中查看（如 EMF/WMF）。",
    );
    expect(host.invoke).not.toHaveBeenCalled();
  });

  test("a package the back end refuses is named in place of the picture", async () => {
    installFakeHost({
      invoke: () => {
        throw "源文件已变化，请重新打开后预览";
      },
    });
    expect((await show("word/media/image1.png", "/a/变了.docx")).text()).toBe("源文件已变化，请重新打开后预览");
  });
});
