import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { Block, Document, FileDropEvent } from "../../bridge";
import { alignBlocks, type BlockPair } from "../../engines/word";
import { useWordAlignment } from "./alignment/useWordAlignment";
import { useWordFiles } from "./files/useWordFiles";
import { useWordNavigation } from "./pairs/useWordNavigation";
import { usePreviewSync } from "./preview/usePreviewSync";
import { useWordFlow } from "./useWordFlow";
import { docAt, storeInScope } from "./wordTesting";

const host = vi.hoisted(() => ({
  wordRead: vi.fn(),
  examplePaths: vi.fn(),
  openFileDialog: vi.fn(),
  drop: null as ((event: FileDropEvent) => void) | null,
  unwatch: vi.fn(),
}));

vi.mock("../../bridge", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../bridge")>()),
  commands: { wordRead: host.wordRead, examplePaths: host.examplePaths },
  openFileDialog: host.openFileDialog,
  currentWebview: () => ({
    watchFileDrop: async (handler: (event: FileDropEvent) => void) => {
      host.drop = handler;
      return host.unwatch;
    },
  }),
}));

// The alignment answers at once, unless a test holds it until it lets it go.
const aligning = vi.hoisted(() => ({ hold: false, release: null as null | (() => void) }));
vi.mock("./alignment/alignDocuments", () => ({
  alignDocuments: async (a: readonly Block[], b: readonly Block[], trim: boolean): Promise<BlockPair[]> => {
    if (aligning.hold) await new Promise<void>((resolve) => (aligning.release = resolve));
    return alignBlocks(a, b, trim);
  },
}));

/** The screen's composables in the order the view makes them. */
function screen() {
  const { store, run, scope } = storeInScope();
  return run(() => {
    const files = useWordFiles(store);
    const alignment = useWordAlignment(store);
    const navigation = useWordNavigation(store);
    const previews = usePreviewSync(store);
    const flow = useWordFlow(store, { files, alignment, navigation, previews });
    return { store, scope, previews, ...flow };
  });
}

const settled = () => new Promise((resolve) => setTimeout(resolve, 0));
const paths = (store: ReturnType<typeof screen>["store"]) => [
  store.documents.value.left?.path,
  store.documents.value.right?.path,
];

afterEach(() => {
  vi.useRealTimers();
  document.body.replaceChildren();
});

beforeEach(() => {
  vi.clearAllMocks();
  host.drop = null;
  aligning.hold = false;
  aligning.release = null;
  host.wordRead.mockImplementation(async (path: string) => {
    if (path.includes("坏")) throw "文件不是有效的 DOCX";
    return docAt(path, ["甲", path.includes("右") ? "乙改" : "乙"]);
  });
});

describe("useWordFlow", () => {
  test("an open reads the side and aligns the pair while the screen stays busy; a failed one keeps what the side had", async () => {
    const s = screen();
    expect(await s.openDocument("left", "/a/左.docx")).toBe(true);
    aligning.hold = true;
    const read = s.openDocument("right", "/a/右.docx");
    await vi.waitFor(() => expect(aligning.release).not.toBeNull());
    expect(s.store.documents.value.right?.path).toBe("/a/右.docx");
    expect(s.store.busy.value).toBe(true);
    aligning.release!();
    expect(await read).toBe(true);
    expect(s.store.busy.value).toBe(false);
    expect(s.store.pairs.value.map((pair) => pair.status)).toEqual(["相同", "修改"]);
    s.store.setPathText("left", "/a/坏.docx");
    s.openTyped("left");
    await settled();
    expect(s.store.errorText.value).toBe("文件不是有效的 DOCX");
    expect(paths(s.store)).toEqual(["/a/左.docx", "/a/右.docx"]);
    expect(s.store.pathTexts.value.left).toBe("/a/坏.docx");
    expect(s.store.pairs.value).toHaveLength(2);
    expect(s.store.busy.value).toBe(false);
  });

  test("without a path the dialog is asked first; a cancel is no action, and nothing opens while busy", async () => {
    const s = screen();
    host.openFileDialog.mockResolvedValueOnce(null).mockResolvedValueOnce("/a/选的.docx");
    expect(await s.openDocument("right")).toBe(false);
    expect(host.wordRead).not.toHaveBeenCalled();
    expect(await s.openDocument("right")).toBe(true);
    expect(s.store.documents.value.right?.path).toBe("/a/选的.docx");
    s.store.busy.value = true;
    expect(await s.openDocument("left", "/a/左.docx")).toBe(false);
    expect(host.openFileDialog).toHaveBeenCalledTimes(2);
    expect(host.wordRead).toHaveBeenCalledTimes(1);
  });

  test("of two opens one after the other, the first one's failure stays shown above the second's", async () => {
    const s = screen();
    host.examplePaths.mockResolvedValue({ left: "/ex/坏左.docx", right: "/ex/坏右.docx" });
    await s.loadExample();
    expect(s.store.errorText.value).toBe("文件不是有效的 DOCX\n文件不是有效的 DOCX");
    host.examplePaths.mockResolvedValue({ left: "/ex/坏左.docx", right: "/ex/右.docx" });
    await s.loadExample();
    expect(s.store.errorText.value).toBe("文件不是有效的 DOCX");
    expect(s.store.documents.value.right?.path).toBe("/ex/右.docx");
    host.examplePaths.mockResolvedValue({ left: "/ex/左.docx", right: "/ex/右.docx" });
    await s.loadExample();
    expect(s.store.errorText.value).toBe("");
  });

  test("an open overtaken by a later one takes nothing", async () => {
    const s = screen();
    let answer!: (doc: Document) => void;
    host.wordRead.mockImplementationOnce(() => new Promise<Document>((resolve) => (answer = resolve)));
    const slow = s.openDocument("left", "/a/慢.docx");
    await vi.waitFor(() => expect(answer).toBeTypeOf("function"));
    s.store.busy.value = false;
    expect(await s.openDocument("left", "/a/快.docx")).toBe(true);
    answer(docAt("/a/慢.docx"));
    expect(await slow).toBe(false);
    expect(s.store.documents.value.left?.path).toBe("/a/快.docx");
  });

  test("a reload reads both again and aligns them; a failure keeps both documents and the pairs' absence", async () => {
    const s = screen();
    await s.openDocument("left", "/a/左.docx");
    await s.openDocument("right", "/a/右.docx");
    const before = s.store.documents.value;
    await s.reloadDocuments();
    expect(s.store.documents.value).not.toBe(before);
    expect(s.store.pairs.value).toHaveLength(2);
    const reloaded = s.store.documents.value;
    host.wordRead.mockRejectedValueOnce("已取消读取");
    await s.reloadDocuments();
    expect(s.store.documents.value).toBe(reloaded);
    expect(s.store.errorText.value).toBe("已取消读取");
  });

  test("a swap exchanges the sides and aligns them anew, only with both loaded", async () => {
    const s = screen();
    await s.openDocument("left", "/a/左.docx");
    s.swapDocuments();
    expect(paths(s.store)).toEqual(["/a/左.docx", undefined]);
    await s.openDocument("right", "/a/右.docx");
    s.swapDocuments();
    expect(s.store.pairs.value).toEqual([]);
    await settled();
    expect(paths(s.store)).toEqual(["/a/右.docx", "/a/左.docx"]);
    expect(s.store.activeSide.value).toBe("right");
    expect(s.store.pairs.value.map((pair) => pair.status)).toEqual(["相同", "修改"]);
  });

  test("同步滚动: the previews are aligned again; turned on, the other follows the active one and the selection is shown", async () => {
    const s = screen();
    const align = vi.spyOn(s.previews, "alignPreviews");
    const follow = vi.spyOn(s.previews, "followActive");
    await s.openDocument("left", "/a/左.docx");
    await s.openDocument("right", "/a/右.docx");
    s.store.setCurrentPair(1);
    const row = Object.assign(document.createElement("div"), { id: "word-pair-1", scrollIntoView: vi.fn() });
    document.body.append(row);
    vi.useFakeTimers({ toFake: ["requestAnimationFrame"] });
    s.setSyncScroll(false);
    expect([s.store.syncScroll.value, align.mock.calls.length, follow.mock.calls.length]).toEqual([false, 1, 0]);
    s.setSyncScroll(true);
    expect([s.store.syncScroll.value, align.mock.calls.length, follow.mock.calls.length]).toEqual([true, 2, 1]);
    expect(row.scrollIntoView).not.toHaveBeenCalled();
    vi.advanceTimersToNextFrame();
    expect(row.scrollIntoView).toHaveBeenCalledWith({ block: "center" });
  });

  test("dropped files: the first opens on the left, then the second on the right, a third is ignored", async () => {
    const s = screen();
    await settled();
    host.drop!({ type: "drop", paths: ["/d/一.docx", "/d/二.docx", "/d/三.docx"] } as FileDropEvent);
    await vi.waitFor(() => expect(paths(s.store)).toEqual(["/d/一.docx", "/d/二.docx"]));
    expect(host.wordRead.mock.calls.map((call) => call[0])).toEqual(["/d/一.docx", "/d/二.docx"]);
    s.store.busy.value = true;
    host.drop!({ type: "drop", paths: ["/d/四.docx"] } as FileDropEvent);
    await settled();
    expect(host.wordRead).toHaveBeenCalledTimes(2);
  });

  test("once the screen is gone the drops end and a read still running is dropped when it answers", async () => {
    const s = screen();
    await settled();
    let answer!: (doc: Document) => void;
    host.wordRead.mockImplementation(() => new Promise<Document>((resolve) => (answer = resolve)));
    const open = s.openDocument("left", "/a/慢.docx");
    await vi.waitFor(() => expect(answer).toBeTypeOf("function"));
    s.scope.stop();
    expect(host.unwatch).toHaveBeenCalledTimes(1);
    answer(docAt("/a/慢.docx"));
    expect(await open).toBe(false);
    expect(paths(s.store)).toEqual([undefined, undefined]);
  });
});
