import { beforeEach, describe, expect, test, vi } from "vitest";
import { docAt, pairsOf, storeInScope } from "../wordTesting";
import { useWordFiles } from "./useWordFiles";

const host = vi.hoisted(() => ({
  wordRead: vi.fn(),
  examplePaths: vi.fn(),
  wordCancel: vi.fn(),
  openFileDialog: vi.fn(),
}));

vi.mock("../../../bridge", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../../bridge")>()),
  commands: { wordRead: host.wordRead, examplePaths: host.examplePaths, wordCancel: host.wordCancel },
  openFileDialog: host.openFileDialog,
}));

function files() {
  const { store, run, scope } = storeInScope();
  return { store, scope, ...run(() => useWordFiles(store)) };
}

const job = (current = true) => ({ current: () => current });

beforeEach(() => {
  vi.clearAllMocks();
  host.wordRead.mockImplementation(async (path: string) => {
    if (path.includes("坏")) throw "文件不是有效的 DOCX";
    return docAt(path);
  });
});

describe("useWordFiles", () => {
  test("the open dialog asks for one .docx; a cancel or an answer that is no path gives none, a failure is shown", async () => {
    const f = files();
    host.openFileDialog
      .mockResolvedValueOnce("/a/选的.docx")
      .mockResolvedValueOnce(null)
      .mockResolvedValueOnce(["/a/x.docx"]);
    expect(await f.choosePath()).toBe("/a/选的.docx");
    expect(host.openFileDialog).toHaveBeenCalledWith({
      multiple: false,
      filters: [{ name: "Word", extensions: ["docx"] }],
    });
    expect(await f.choosePath()).toBeNull();
    expect(await f.choosePath()).toBeNull();
    expect(f.store.errorText.value).toBe("");
    host.openFileDialog.mockRejectedValueOnce("对话框不可用");
    expect(await f.choosePath()).toBeNull();
    expect(f.store.errorText.value).toBe("对话框不可用");
  });

  test("a read fills the side and its box; one a newer open overtook takes nothing", async () => {
    const f = files();
    f.store.setPairs(pairsOf("相同"));
    expect(await f.readDocument("right", "/a/右.docx", job())).toBe(true);
    expect(f.store.documents.value.right?.path).toBe("/a/右.docx");
    expect(f.store.pathTexts.value.right).toBe("/a/右.docx");
    expect(f.store.pairs.value).toEqual([]);
    expect(await f.readDocument("left", "/a/旧.docx", job(false))).toBe(false);
    expect(f.store.documents.value.left).toBeNull();
    await expect(f.readDocument("left", "/a/坏.docx", job())).rejects.toBe("文件不是有效的 DOCX");
    expect(f.store.documents.value.left).toBeNull();
  });

  test("reading both again replaces them only when every read succeeds; a side without a document stays empty", async () => {
    const f = files();
    await f.readDocument("left", "/a/左.docx", job());
    await f.readBothAgain();
    expect(host.wordRead.mock.calls.map((call) => call[0])).toEqual(["/a/左.docx", "/a/左.docx"]);
    expect(f.store.documents.value.right).toBeNull();
    await f.readDocument("right", "/a/右.docx", job());
    const before = f.store.documents.value;
    host.wordRead.mockImplementation(async (path: string) => {
      if (path === "/a/右.docx") throw "已取消读取";
      return docAt(path);
    });
    await expect(f.readBothAgain()).rejects.toBe("已取消读取");
    expect(f.store.documents.value).toBe(before);
  });

  test("a swap needs both documents and nothing running", async () => {
    const f = files();
    await f.readDocument("left", "/a/左.docx", job());
    expect(f.swapDocuments()).toBe(false);
    await f.readDocument("right", "/a/右.docx", job());
    f.store.busy.value = true;
    expect(f.swapDocuments()).toBe(false);
    f.store.busy.value = false;
    expect(f.swapDocuments()).toBe(true);
    expect(f.store.documents.value.left?.path).toBe("/a/右.docx");
  });

  test("the example's paths, and a failure to find them or to cancel a read, shown as the back end says", async () => {
    const f = files();
    host.examplePaths.mockResolvedValueOnce({ left: "/ex/左.docx", right: "/ex/右.docx" });
    expect(await f.examplePair()).toEqual({ left: "/ex/左.docx", right: "/ex/右.docx" });
    expect(host.examplePaths).toHaveBeenCalledWith("word");
    host.examplePaths.mockRejectedValueOnce("找不到示例文件");
    expect(await f.examplePair()).toBeNull();
    expect(f.store.errorText.value).toBe("找不到示例文件");
    host.wordCancel.mockRejectedValueOnce("取消失败");
    await f.cancelRead();
    expect(f.store.errorText.value).toBe("取消失败");
  });

  test("a side's path box holds typed text apart from the document it has, and says what is loaded", async () => {
    const f = files();
    expect(f.fileStatus("left")).toBe("尚未加载 Word 文档");
    host.wordRead.mockResolvedValueOnce(docAt("/a/左.docx", ["甲", "乙"]));
    await f.readDocument("left", "/a/左.docx", job());
    f.fileSides.left.text.value = "/a/别的.docx";
    expect(f.store.pathTexts.value.left).toBe("/a/别的.docx");
    expect(f.fileSides.left.unopened.value).toBe(true);
    expect(f.fileSides.left.loadedPath.value).toBe("/a/左.docx");
    expect(f.fileStatus("left")).toBe("已加载 Word · 2 个内容块 · 只读");
  });
});
