import { effectScope, nextTick, ref } from "vue";
import { beforeEach, describe, expect, test, vi } from "vitest";
import type { Document, FileDropEvent } from "../../bridge";
import type { Side } from "../../shared/sides/sides";
import { useWordFiles } from "./useWordFiles";

const host = vi.hoisted(() => ({
  wordRead: vi.fn(),
  examplePaths: vi.fn(),
  wordCancel: vi.fn(),
  openFileDialog: vi.fn(),
  drop: null as ((event: FileDropEvent) => void) | null,
  unwatch: vi.fn(),
}));

vi.mock("../../bridge", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../bridge")>()),
  commands: { wordRead: host.wordRead, examplePaths: host.examplePaths, wordCancel: host.wordCancel },
  openFileDialog: host.openFileDialog,
  currentWebview: () => ({
    watchFileDrop: async (handler: (event: FileDropEvent) => void) => {
      host.drop = handler;
      return host.unwatch;
    },
  }),
}));

const doc = (path: string): Document => ({ path, fingerprint: `fp-${path}`, blocks: [], warnings: [] });
const settled = () => new Promise((resolve) => setTimeout(resolve, 0));

function files() {
  const busy = ref(false);
  const errorText = ref("");
  const activeSide = ref<Side>("left");
  const recomputePairs = vi.fn(async () => {});
  const scope = effectScope();
  const api = scope.run(() => useWordFiles({ busy, errorText, activeSide, recomputePairs }))!;
  return { busy, errorText, activeSide, recomputePairs, scope, ...api };
}

beforeEach(() => {
  vi.clearAllMocks();
  host.drop = null;
  host.wordRead.mockImplementation(async (path: string) => {
    if (path.includes("坏")) throw "文件不是有效的 DOCX";
    return doc(path);
  });
});

describe("useWordFiles", () => {
  test("an open reads the side, sets its path and aligns; a failed one keeps what the side had", async () => {
    const f = files();
    expect(await f.openDocument("left", "/a/左.docx")).toBe(true);
    expect(f.documents.value[0]?.path).toBe("/a/左.docx");
    expect(f.pathTexts.value).toEqual(["/a/左.docx", ""]);
    expect(f.recomputePairs).toHaveBeenCalledTimes(1);
    f.pathTexts.value[0] = "/a/坏.docx";
    f.openTyped("left");
    await settled();
    expect(f.errorText.value).toBe("文件不是有效的 DOCX");
    expect(f.documents.value[0]?.path).toBe("/a/左.docx");
    expect(f.pathTexts.value[0]).toBe("/a/坏.docx");
    expect(f.busy.value).toBe(false);
  });

  test("a cancelled dialog ends the open quietly; nothing opens while busy", async () => {
    const f = files();
    host.openFileDialog.mockResolvedValue(null);
    expect(await f.openDocument("right")).toBe(false);
    expect(host.wordRead).not.toHaveBeenCalled();
    f.busy.value = true;
    expect(await f.openDocument("right", "/a/右.docx")).toBe(false);
    expect(host.wordRead).not.toHaveBeenCalled();
    expect(f.errorText.value).toBe("");
  });

  test("of two opens in a row the first one's failure stays shown with the second's", async () => {
    const f = files();
    host.examplePaths.mockResolvedValue({ left: "/a/坏.docx", right: "/a/坏右.docx" });
    await f.loadExample();
    expect(f.errorText.value).toBe("文件不是有效的 DOCX\n文件不是有效的 DOCX");
  });

  test("a reload replaces both documents only when both reads succeed", async () => {
    const f = files();
    await f.openDocument("left", "/a/左.docx");
    await f.openDocument("right", "/a/右.docx");
    const before = f.documents.value;
    host.wordRead.mockImplementation(async (path: string) => {
      if (path === "/a/右.docx") throw "已取消读取";
      return doc(path);
    });
    await f.reloadDocuments();
    expect(f.documents.value).toBe(before);
    expect(f.errorText.value).toBe("已取消读取");
  });

  test("a swap exchanges documents, paths and the active side, and only with both loaded", async () => {
    const f = files();
    await f.openDocument("left", "/a/左.docx");
    f.swapDocuments();
    expect(f.documents.value[0]?.path).toBe("/a/左.docx");
    await f.openDocument("right", "/a/右.docx");
    f.swapDocuments();
    expect(f.documents.value.map((d) => d?.path)).toEqual(["/a/右.docx", "/a/左.docx"]);
    expect(f.pathTexts.value).toEqual(["/a/右.docx", "/a/左.docx"]);
    expect(f.activeSide.value).toBe("right");
  });

  test("dropped files: the first opens on the left, then the second on the right, a third is ignored", async () => {
    const f = files();
    await settled();
    host.drop!({ type: "drop", paths: ["/d/一.docx", "/d/二.docx", "/d/三.docx"] } as FileDropEvent);
    await vi.waitFor(() => expect(f.documents.value.map((d) => d?.path)).toEqual(["/d/一.docx", "/d/二.docx"]));
    expect(host.wordRead.mock.calls.map((call) => call[0])).toEqual(["/d/一.docx", "/d/二.docx"]);
  });

  test("stopping the scope unsubscribes from drops and drops a read still running", async () => {
    const f = files();
    await settled();
    let answer!: (d: Document) => void;
    host.wordRead.mockImplementation(() => new Promise<Document>((resolve) => (answer = resolve)));
    const open = f.openDocument("left", "/a/慢.docx");
    await nextTick();
    f.scope.stop();
    expect(host.unwatch).toHaveBeenCalledTimes(1);
    answer(doc("/a/慢.docx"));
    expect(await open).toBe(false);
    expect(f.documents.value).toEqual([null, null]);
    expect(f.recomputePairs).not.toHaveBeenCalled();
  });
});
