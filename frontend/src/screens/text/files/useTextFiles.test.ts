import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { createTextStore } from "../textStore";
import { fakeEditors, fakeMonaco, textFile } from "../textTestFakes";

const bridge = vi.hoisted(() => ({ textRead: vi.fn(), openFileDialog: vi.fn() }));
vi.mock("../../../bridge", () => ({
  commands: { textRead: bridge.textRead },
  openFileDialog: bridge.openFileDialog,
  shownPath: (p: string) => p,
  errorText: (e: unknown) => String(e),
}));
vi.mock("../editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextFiles, PIECE_CHARS } = await import("./useTextFiles");

function setUp() {
  const fake = fakeEditors();
  const store = createTextStore();
  const scope = effectScope();
  const files = scope.run(() => useTextFiles(store, fake.editors))!;
  // Edits reach the files as the flow hands them on.
  for (const side of ["left", "right"] as const)
    fake.slots[side]!.onDidChangeContent(() => files.followEdit(side, fake.slots[side] as never));
  return { fake, store, files, scope };
}

describe("useTextFiles", () => {
  beforeEach(() => {
    bridge.textRead.mockReset();
    bridge.openFileDialog.mockReset();
  });
  afterEach(() => vi.useRealTimers());

  it("a read side is clean and active; edits make it dirty, its file's text again clean", async () => {
    const { fake, store, files, scope } = setUp();
    bridge.textRead.mockResolvedValue(textFile("/d/a.txt", "one\r\ntwo", { newline: "混合" }));
    await files.openFile("right", "/d/a.txt");
    expect(bridge.textRead).toHaveBeenCalledWith({ path: "/d/a.txt", encoding: null });
    expect(fake.slots.right!.getValue()).toBe("one\ntwo");
    expect([store.dirty.right, store.activeSide.value, store.pathTexts.right]).toEqual([false, "right", "/d/a.txt"]);
    expect(store.statusText.value).toBe("已打开 a.txt；混合换行在保存时统一为 LF。");
    fake.slots.right!.setValue("edited");
    expect(store.dirty.right).toBe(true);
    fake.slots.right!.setValue("one\ntwo");
    expect(store.dirty.right).toBe(false);
    scope.stop();
  });

  it("without a path the file dialog asks; a cancelled dialog reads nothing", async () => {
    const { files, scope } = setUp();
    bridge.openFileDialog.mockResolvedValue(null);
    await files.openFile("left", "");
    expect(bridge.openFileDialog).toHaveBeenCalledWith({ multiple: false, title: "打开左侧文本" });
    expect(bridge.textRead).not.toHaveBeenCalled();
    scope.stop();
  });

  it("a refused decoding offers another encoding; a failure of a drop's second open stays beneath the first", async () => {
    const { files, store, scope } = setUp();
    bridge.textRead.mockRejectedValue("文件不能按所选编码无损读取，请选择其他编码");
    await files.openFile("right", "/d/b.txt");
    expect(store.refused.value).toEqual({ side: "right", path: "/d/b.txt", name: "b.txt" });
    bridge.textRead.mockRejectedValue("文件包含二进制内容，不能作为文本比较");
    await files.openFile("left", "/d/c.txt", undefined, "第一条");
    expect(store.errorText.value).toBe("第一条\n文件包含二进制内容，不能作为文本比较");
    scope.stop();
  });

  it("a large text goes in a piece per task, and no further once the scope ends", async () => {
    const { fake, files, scope } = setUp();
    vi.useFakeTimers();
    const big = "line\n".repeat(PIECE_CHARS / 2);
    bridge.textRead.mockResolvedValue(textFile("/d/big.txt", big));
    const pending = files.openFile("right", "/d/big.txt");
    await vi.advanceTimersByTimeAsync(0);
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
    await Promise.race([pending, Promise.resolve()]);
    // The rest of the text never goes in.
    expect(fake.slots.right!.getValueLength()).toBeLessThan(big.length);
  });

  it("a reload reads both sides at once and changes neither when one read fails", async () => {
    const { fake, store, files, scope } = setUp();
    bridge.textRead
      .mockResolvedValueOnce(textFile("/d/a.txt", "甲"))
      .mockResolvedValueOnce(textFile("/d/b.txt", "乙", { encoding: "GBK" }));
    await files.openFile("left", "/d/a.txt");
    await files.openFile("right", "/d/b.txt");
    fake.slots.left!.setValue("甲 edited");

    bridge.textRead.mockResolvedValueOnce(textFile("/d/a.txt", "甲 2")).mockRejectedValueOnce("原文件已被外部修改");
    expect(await files.reloadFiles()).toBe(false);
    expect(bridge.textRead).toHaveBeenLastCalledWith({ path: "/d/b.txt", encoding: "GBK" });
    expect([fake.slots.left!.getValue(), store.dirty.left, store.errorText.value]).toEqual([
      "甲 edited",
      true,
      "原文件已被外部修改",
    ]);

    bridge.textRead
      .mockResolvedValueOnce(textFile("/d/a.txt", "甲 2"))
      .mockResolvedValueOnce(textFile("/d/b.txt", "乙 2"));
    expect(await files.reloadFiles()).toBe(true);
    expect([fake.slots.left!.getValue(), fake.slots.right!.getValue(), store.dirty.left]).toEqual([
      "甲 2",
      "乙 2",
      false,
    ]);
    expect([store.errorText.value, store.statusText.value]).toEqual(["", "已重新加载文件并更新比较。"]);
    scope.stop();
  });

  it("a saved side is clean unless its text changed while the save ran", () => {
    const { fake, store, files, scope } = setUp();
    fake.slots.left!.setValue("sent, then typed on");
    files.markSaved("left", textFile("/d/new.txt"), fake.slots.left as never, "sent");
    expect([store.dirty.left, store.savedTexts.left, store.files.left?.path]).toEqual([true, "sent", "/d/new.txt"]);
    files.markSaved("left", textFile("/d/new.txt"), fake.slots.left as never, "sent, then typed on");
    expect(store.dirty.left).toBe(false);
    scope.stop();
  });
});
