import { afterEach, describe, expect, it, vi } from "vitest";
import { mount, type VueWrapper } from "@vue/test-utils";
import { installFakeHost, removeFakeHost, settle } from "../../testing/fakeHost";
import { made, textFile } from "./textTestFakes";

vi.mock("./editorSetup", async () => ({
  monaco: (await import("./textTestFakes")).fakeLibrary,
  prepareEditors: () => {},
  commonOptions: () => ({}),
  diffOptions: () => ({}),
  holdAlignment: () => {},
  setHiddenLines: () => {},
  onTabFocusChange: () => ({ dispose: () => {} }),
}));
vi.mock("./diffProvider", () => ({
  LatestDiffProvider: class {
    dispose() {}
  },
}));

const { default: TextWorkbench } = await import("./TextWorkbench.vue");
const { FRAME_WAIT_MS } = await import("./difference/useTextDifference");

let wrapper: VueWrapper | undefined;
afterEach(() => {
  wrapper?.unmount();
  wrapper = undefined;
  removeFakeHost();
  for (const list of [made.models, made.editors, made.diffs]) list.length = 0;
});

async function openTyped(w: VueWrapper, side: "left" | "right", path: string): Promise<void> {
  const box = w.find(`.text-file-${side} input.lk-filepath`);
  await box.setValue(path);
  await box.trigger("keydown", { key: "Enter" });
  await settle();
}

describe("TextWorkbench in the desktop host", () => {
  it("opens both sides from their boxes, marks an edited side, asks before leaving, and disposes all when it goes", async () => {
    const host = installFakeHost({ invoke: (_, args) => textFile(args.path as string, `text of ${args.path}`) });
    const w = (wrapper = mount(TextWorkbench, { attachTo: document.body }));
    expect(w.find(".lk-statusbar").text()).toContain("0 个差异段");
    expect(w.find(".text-status").text()).toBe("打开两份文本，定位差异后可复制到另一侧；Ctrl+S 保存已修改的原文件。");
    const [left, right] = made.models;

    await openTyped(w, "left", "/d/a.txt");
    await openTyped(w, "right", "/d/b.txt");
    expect(host.invoke.mock.calls.map(([command, args]) => [command, args.path])).toEqual([
      ["text_read", "/d/a.txt"],
      ["text_read", "/d/b.txt"],
    ]);
    expect([left.getValue(), right.getValue()]).toEqual(["text of /d/a.txt", "text of /d/b.txt"]);
    expect(w.find(".text-status").text()).toBe("已打开 b.txt");
    expect(w.find(".text-file-right .text-metadata").text()).toContain("16 字节");
    expect(w.find(".text-save-all").attributes("disabled")).toBeDefined();

    // An edit marks its side and lets the save buttons act.
    left.setValue("edited");
    await settle();
    expect(w.find(".text-file-left .text-side-name").text()).toBe("左 *");
    expect(w.find(".lk-statusbar").text()).toContain("存在未保存修改");
    expect(w.find(".text-save-all").attributes("disabled")).toBeUndefined();

    // The difference the library reports is counted once it is taken (at the latest after the wait for
    // the frame that draws it).
    const diff = made.diffs[0];
    const change = {
      originalStartLineNumber: 1,
      originalEndLineNumber: 1,
      modifiedStartLineNumber: 1,
      modifiedEndLineNumber: 1,
    };
    diff.getLineChanges = () => [change];
    diff.updated.fire();
    await new Promise((resolve) => setTimeout(resolve, FRAME_WAIT_MS + 50));
    await settle();
    expect(w.find(".lk-statusbar").text()).toContain("1 个差异段");

    // Leaving asks about the edited side; 取消 stays on the screen with the edit.
    await w
      .findAll("button")
      .find((b) => b.text() === "工具首页")!
      .trigger("click");
    await settle();
    const dialog = document.querySelector(".text-confirm");
    expect(dialog?.textContent).toContain("a.txt 有未保存修改，是否保存？");
    expect(w.find(".text-workbench").attributes("inert")).toBeDefined();
    [...document.querySelectorAll<HTMLButtonElement>(".text-confirm button")]
      .find((b) => b.textContent === "取消")!
      .click();
    await settle();
    expect(document.querySelector(".text-confirm")).toBeNull();
    expect(w.emitted("home")).toBeUndefined();
    expect(left.getValue()).toBe("edited");

    // The screen gone: its editors, models and listeners go with it.
    const plain = made.editors;
    const editors = [...plain, ...diff.sides];
    w.unmount();
    wrapper = undefined;
    expect([diff.disposed, left.disposed, right.disposed, ...plain.map((e) => e.disposed)]).toEqual(
      Array(5).fill(true),
    );
    expect(left.contentChanged.listeners.size).toBe(0);
    expect(editors.every((e) => Object.values(e.events).every((event) => event.listeners.size === 0))).toBe(true);
  });
});
