import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope, ref } from "vue";
import type { TextFile } from "../../bridge";
import { fakeEditors, fakeMonaco } from "./textTestFakes";

const textRead = vi.hoisted(() => vi.fn());
vi.mock("../../bridge", () => ({
  commands: { textRead },
  isDesktopHost: () => true,
  openFileDialog: vi.fn(),
  shownPath: (p: string) => p,
  errorText: (e: unknown) => String(e),
}));
vi.mock("./editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextFiles, PIECE_CHARS } = await import("./useTextFiles");

const file = (text: string, encoding = "UTF-8"): TextFile =>
  ({ path: "/d/a.txt", name: "a.txt", text, encoding, bom: false, newline: "LF", fingerprint: "f", modified: 0, size: text.length }) as unknown as TextFile;

function setUp() {
  const fake = fakeEditors();
  const errorText = ref("");
  const statusText = ref("");
  const outdated = vi.fn();
  const scope = effectScope();
  const files = scope.run(() =>
    useTextFiles({
      editors: fake.editors,
      busy: ref(false),
      errorText,
      statusText,
      activeSide: ref<"left" | "right">("left"),
      detailsRevision: ref(0),
      displayFilter: ref<"all" | "diff" | "same">("all"),
      filterSwitching: ref(false),
      confirmOpen: () => false,
      confirmSave: async () => true,
      leaveAllowed: async () => true,
      awaitNewDifference: outdated,
      clearDifference: vi.fn(),
      clearArrows: vi.fn(),
      closeGap: vi.fn(),
    }),
  )!;
  for (const side of ["left", "right"] as const) files.wireModel(fake.slots[side] as never);
  return { fake, files, errorText, statusText, outdated, scope };
}

const choose = (value: string) => {
  const select = document.createElement("select");
  select.innerHTML = ["UTF-8", "GBK", "UTF-16LE"].map((e) => `<option>${e}</option>`).join("");
  select.value = value;
  return { target: select } as unknown as Event;
};

describe("useTextFiles", () => {
  beforeEach(() => textRead.mockReset());
  afterEach(() => vi.useRealTimers());

  it("an edited side keeps its text for another encoding; a clean side reads its file again in it", async () => {
    const { fake, files, statusText, errorText, outdated, scope } = setUp();
    textRead.mockResolvedValue(file("saved"));
    await files.openText("left", "/d/a.txt");
    expect(fake.slots.left!.getValue()).toBe("saved");
    expect(files.dirty.left).toBe(false);

    fake.slots.left!.setValue("edited");
    expect(files.dirty.left).toBe(true);
    expect(outdated).toHaveBeenCalled();
    // The refusal of an earlier save goes once another encoding is chosen for the text.
    errorText.value = "文本含有 GBK 无法保存的字符，未修改原文件；请使用 UTF-8 编码";
    await files.onEncodingChange("left", choose("GBK"));
    expect(errorText.value).toBe("");
    expect(textRead).toHaveBeenCalledTimes(1);
    expect([files.saveEncodings.left, files.shownEncoding("left")]).toEqual(["GBK", "GBK"]);
    expect(statusText.value).toBe("左侧 a.txt 将以 GBK 保存，未保存的修改保留；Ctrl+S 写入文件。");
    // Back to the file's own encoding: only the edits keep the side dirty.
    await files.onEncodingChange("left", choose("UTF-8"));
    expect([files.saveEncodings.left, files.dirty.left]).toEqual([null, true]);

    fake.slots.left!.setValue("saved");
    textRead.mockResolvedValue(file("读入", "GBK"));
    await files.onEncodingChange("left", choose("GBK"));
    expect(textRead).toHaveBeenLastCalledWith({ path: "/d/a.txt", encoding: "GBK" });
    expect(fake.slots.left!.getValue()).toBe("读入");
    scope.stop();
  });

  it("a refused decoding offers another encoding until a newer alert; nothing follows once the scope ends", async () => {
    const { files, errorText, fake, scope } = setUp();
    textRead.mockRejectedValue("文件不能按所选编码无损读取，请选择其他编码");
    await files.openText("right", "/d/b.txt");
    expect(files.refused.value).toEqual({ side: "right", path: "/d/b.txt", name: "b.txt" });
    errorText.value = "另一条";
    expect(files.refused.value).toBeNull();

    vi.useFakeTimers();
    const big = "line\n".repeat(PIECE_CHARS / 2);
    textRead.mockResolvedValue(file(big));
    const pending = files.openText("right", "/d/big.txt");
    await vi.advanceTimersByTimeAsync(0);
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
    await Promise.race([pending, Promise.resolve()]);
    // The rest of the text never goes in.
    expect(fake.slots.right!.getValueLength()).toBeLessThan(big.length);
    files.refused.value = { side: "left", path: "/p", name: "p" };
    errorText.value = "later";
    expect(files.refused.value).not.toBeNull();
  });

  it("a swap takes away the alert of before and its offer", async () => {
    const { files, errorText, statusText, scope } = setUp();
    textRead.mockResolvedValueOnce(file("甲")).mockResolvedValueOnce({ ...file("乙"), path: "/d/b.txt", name: "b.txt" });
    await files.openText("left", "/d/a.txt");
    await files.openText("right", "/d/b.txt");
    textRead.mockRejectedValueOnce("文件不能按所选编码无损读取，请选择其他编码");
    await files.openText("left", "/d/c.txt");
    expect(files.refused.value?.side).toBe("left");
    files.swapTexts();
    expect([errorText.value, files.refused.value]).toEqual(["", null]);
    expect(statusText.value).toBe("已交换两侧，未保存内容及撤销记录随文件保留。");
    scope.stop();
  });
});
