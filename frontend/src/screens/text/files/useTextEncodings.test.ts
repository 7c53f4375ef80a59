import { beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { createTextStore } from "../textStore";
import { fakeEditors, fakeMonaco, textFile } from "../textTestFakes";

const textRead = vi.hoisted(() => vi.fn());
vi.mock("../../../bridge", () => ({
  commands: { textRead },
  openFileDialog: vi.fn(),
  shownPath: (p: string) => p,
  errorText: (e: unknown) => String(e),
}));
vi.mock("../editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextFiles } = await import("./useTextFiles");
const { useTextEncodings } = await import("./useTextEncodings");

function setUp() {
  const fake = fakeEditors();
  const store = createTextStore();
  const scope = effectScope();
  const { files, encodings } = scope.run(() => {
    const files = useTextFiles(store, fake.editors);
    return { files, encodings: useTextEncodings(store, { files }) };
  })!;
  for (const side of ["left", "right"] as const)
    fake.slots[side]!.onDidChangeContent(() => files.followEdit(side, fake.slots[side] as never));
  return { fake, store, files, encodings, scope };
}

const choose = (value: string) => {
  const select = document.createElement("select");
  select.innerHTML = ["UTF-8", "GBK", "UTF-16LE"].map((e) => `<option>${e}</option>`).join("");
  select.value = value;
  return { target: select } as unknown as Event;
};

describe("useTextEncodings", () => {
  beforeEach(() => {
    textRead.mockReset();
  });

  it("an edited side keeps its text for another encoding; a clean side reads its file again in it", async () => {
    const { fake, store, files, encodings, scope } = setUp();
    textRead.mockResolvedValue(textFile("/d/a.txt", "saved"));
    await files.openFile("left", "/d/a.txt");
    expect(fake.slots.left!.getValue()).toBe("saved");
    expect(store.dirty.left).toBe(false);

    fake.slots.left!.setValue("edited");
    expect(store.dirty.left).toBe(true);
    // The refusal of an earlier save goes once another encoding is chosen for the text.
    store.showError("文本含有 GBK 无法保存的字符，未修改原文件；请使用 UTF-8 编码");
    await encodings.onEncodingChange("left", choose("GBK"));
    expect(store.errorText.value).toBe("");
    expect(textRead).toHaveBeenCalledTimes(1);
    expect([store.saveEncodings.left, encodings.shownEncoding("left")]).toEqual(["GBK", "GBK"]);
    expect(store.statusText.value).toBe("左侧 a.txt 将以 GBK 保存，未保存的修改保留；Ctrl+S 写入文件。");
    // Back to the file's own encoding: only the edits keep the side dirty.
    await encodings.onEncodingChange("left", choose("UTF-8"));
    expect([store.saveEncodings.left, store.dirty.left]).toEqual([null, true]);
    // Its file's text again in another encoding is unsaved all the same.
    await encodings.onEncodingChange("left", choose("GBK"));
    fake.slots.left!.setValue("saved");
    expect(store.dirty.left).toBe(true);
    await encodings.onEncodingChange("left", choose("UTF-8"));
    expect(store.dirty.left).toBe(false);

    textRead.mockResolvedValue(textFile("/d/a.txt", "读入", { encoding: "GBK" }));
    await encodings.onEncodingChange("left", choose("GBK"));
    expect(textRead).toHaveBeenLastCalledWith({ path: "/d/a.txt", encoding: "GBK" });
    expect(fake.slots.left!.getValue()).toBe("读入");
    scope.stop();
  });

  it("a failed read in another encoding leaves the selector on the side's encoding", async () => {
    const { files, encodings, scope } = setUp();
    textRead.mockResolvedValue(textFile("/d/a.txt", "x", { encoding: "GBK" }));
    await files.openFile("left", "/d/a.txt");
    textRead.mockRejectedValue("文件不能按所选编码无损读取，请选择其他编码");
    const event = choose("UTF-16LE");
    await encodings.onEncodingChange("left", event);
    expect((event.target as HTMLSelectElement).value).toBe("GBK");
    scope.stop();
  });

  it("the offer to read a refused file in another encoding lasts until the alert says something else", async () => {
    const { files, store, scope } = setUp();
    textRead.mockRejectedValue("文件不能按所选编码无损读取，请选择其他编码");
    await files.openFile("right", "/d/b.txt");
    expect(store.refused.value).toEqual({ side: "right", path: "/d/b.txt", name: "b.txt" });
    store.showError("另一条");
    expect(store.refused.value).toBeNull();
    scope.stop();
    store.offerEncodings({ side: "left", path: "/p", name: "p" });
    store.showError("later");
    expect(store.refused.value).not.toBeNull();
  });
});
