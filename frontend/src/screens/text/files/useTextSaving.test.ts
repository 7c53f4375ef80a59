import { afterEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { createTextStore } from "../textStore";
import { fakeEditors, textFile } from "../textTestFakes";

const bridge = vi.hoisted(() => ({ textWrite: vi.fn(), saveDialogNear: vi.fn() }));
vi.mock("../../../bridge", () => ({
  commands: { textWrite: bridge.textWrite },
  saveDialogNear: bridge.saveDialogNear,
  shownPath: (path: string) => path,
  errorText: (e: unknown) => String(e),
}));

const { useTextSaving } = await import("./useTextSaving");

function setUp() {
  const fake = fakeEditors({ left: "one\ntwo", right: "" });
  const store = createTextStore();
  store.setFile("left", textFile("/d/a.txt", "", { encoding: "GBK", newline: "CR", fingerprint: "f1" }));
  store.setDirty("left", true);
  store.setSaveEncoding("left", "UTF-8");
  const files = { markSaved: vi.fn((side: "left" | "right") => store.setDirty(side, false)) };
  const scope = effectScope();
  const saving = scope.run(() => useTextSaving(store, fake.editors, { files: files as never }))!;
  return { fake, store, files, scope, saving };
}

describe("useTextSaving", () => {
  afterEach(() => {
    bridge.textWrite.mockReset();
    bridge.saveDialogNear.mockReset();
  });

  it("saves a side in its chosen encoding with its file's line breaks, over its fingerprint", async () => {
    const { files, saving, store, scope } = setUp();
    const written = textFile("/d/a.txt");
    bridge.textWrite.mockResolvedValue(written);
    await saving.saveText("left");
    expect(bridge.textWrite).toHaveBeenCalledWith({
      path: "/d/a.txt",
      text: "one\rtwo",
      encoding: "UTF-8",
      bom: false,
      fingerprint: "f1",
    });
    expect(files.markSaved).toHaveBeenCalledWith("left", written, expect.anything(), "one\ntwo");
    expect(store.statusText.value).toBe("已保存原文件：/d/a.txt");
    scope.stop();
  });

  it("save-as asks for a name and never sends the fingerprint; a side without a file proposes 文本.txt", async () => {
    const { saving, scope } = setUp();
    bridge.saveDialogNear.mockResolvedValueOnce("/d/copy.txt").mockResolvedValueOnce(null);
    bridge.textWrite.mockResolvedValue(textFile("/d/copy.txt"));
    await saving.saveText("left", true);
    expect(bridge.saveDialogNear).toHaveBeenLastCalledWith("/d/a.txt", "a.txt");
    expect(bridge.textWrite).toHaveBeenLastCalledWith(
      expect.objectContaining({ path: "/d/copy.txt", fingerprint: null }),
    );
    await saving.saveText("right");
    expect(bridge.saveDialogNear).toHaveBeenLastCalledWith(undefined, "文本.txt");
    expect(bridge.textWrite).toHaveBeenCalledTimes(1);
    scope.stop();
  });

  it("saving both stops at a side whose save failed; the failure is shown as it stands", async () => {
    const { saving, store, scope } = setUp();
    store.setFile("right", textFile("/d/b.txt"));
    store.setDirty("right", true);
    bridge.textWrite.mockRejectedValue("原文件已被外部修改，未保存。请先另存编辑内容，再重新打开原文件");
    await saving.saveAllTexts();
    expect(bridge.textWrite).toHaveBeenCalledTimes(1);
    expect([store.dirty.left, store.dirty.right, store.busy.value]).toEqual([true, true, false]);
    expect(store.errorText.value).toBe("原文件已被外部修改，未保存。请先另存编辑内容，再重新打开原文件");

    bridge.textWrite.mockResolvedValue(textFile("/d/x.txt"));
    await saving.saveAllTexts();
    expect(bridge.textWrite.mock.calls.map(([args]) => args.path)).toEqual(["/d/a.txt", "/d/a.txt", "/d/b.txt"]);
    expect(store.errorText.value).toBe("");
    scope.stop();
  });
});
