import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { effectScope, nextTick } from "vue";
import type { FileDropEvent } from "../../bridge";
import { createTextStore } from "./textStore";
import { fakeEditors, fakeMonaco, textFile } from "./textTestFakes";

const host = vi.hoisted(() => ({
  desktop: true,
  textRead: vi.fn(),
  destroyWindow: vi.fn(),
  stops: [] as Array<() => void>,
  onClose: null as ((event: { preventDefault(): void }) => void) | null,
  onDrop: null as ((event: FileDropEvent) => void) | null,
}));
vi.mock("../../bridge", () => {
  const subscription =
    <T>(keep: (handler: T) => void) =>
    (handler: T) => {
      keep(handler);
      const stop = vi.fn();
      host.stops.push(stop);
      return Promise.resolve(stop);
    };
  return {
    commands: { textRead: host.textRead },
    isDesktopHost: () => host.desktop,
    openFileDialog: vi.fn(),
    currentWindow: () => ({ watchCloseRequest: subscription((h: typeof host.onClose) => (host.onClose = h)) }),
    currentWebview: () => ({ watchFileDrop: subscription((h: typeof host.onDrop) => (host.onDrop = h)) }),
    destroyWindow: host.destroyWindow,
    shownPath: (p: string) => p,
    errorText: (e: unknown) => String(e),
  };
});
vi.mock("./editorSetup", () => ({ monaco: fakeMonaco }));

const { useTextEncodings } = await import("./files/useTextEncodings");
const { useTextFiles } = await import("./files/useTextFiles");
const { useUnsavedQuestion } = await import("./files/useUnsavedQuestion");
const { useTextFlow, DESKTOP_ONLY } = await import("./useTextFlow");

function setUp() {
  const fake = fakeEditors({ left: "", right: "" });
  const store = createTextStore();
  const arrows = { clearArrows: vi.fn() };
  const gap = { closeGap: vi.fn() };
  const difference = { awaitNewDifference: vi.fn(), clearDifference: vi.fn() };
  const saving = { saveText: vi.fn() };
  const home = vi.fn();
  const scope = effectScope();
  const { flow, question } = scope.run(() => {
    const files = useTextFiles(store, fake.editors);
    useTextEncodings(store, { files });
    const question = useUnsavedQuestion(store, { saving: saving as never });
    const parts = { editors: fake.editors, arrows, gap, difference, files, question } as never;
    return { flow: useTextFlow(store, parts, { home }), question };
  })!;
  return { fake, store, arrows, gap, difference, home, scope, flow, question };
}

const drop = (...paths: string[]) => host.onDrop!({ type: "drop", paths } as FileDropEvent);
const settle = () => new Promise((r) => setTimeout(r));

describe("useTextFlow", () => {
  beforeEach(() => {
    host.desktop = true;
    host.stops.length = 0;
    host.textRead.mockReset();
    host.destroyWindow.mockReset();
    host.textRead.mockImplementation(async ({ path }: { path: string }) => textFile(path, `text of ${path}`));
  });
  afterEach(() => vi.restoreAllMocks());

  it("an edit outdates the difference and marks the side that holds the model, also after a swap", async () => {
    const { fake, store, difference, flow, scope } = setUp();
    await flow.openText("left", "/d/a.txt");
    await flow.openText("right", "/d/b.txt");
    difference.awaitNewDifference.mockClear();
    const revision = store.detailsRevision.value;
    fake.slots.left!.setValue("edited");
    expect([store.dirty.left, difference.awaitNewDifference.mock.calls.length, store.detailsRevision.value]).toEqual([
      true,
      1,
      revision + 1,
    ]);

    const leftModel = fake.slots.left!;
    flow.swapTexts();
    expect([store.dirty.left, store.dirty.right, store.files.right?.path]).toEqual([false, true, "/d/a.txt"]);
    leftModel.setValue("text of /d/a.txt");
    expect(store.dirty.right).toBe(false);
    scope.stop();
  });

  it("opening asks about the side's unsaved text first; 取消 reads nothing; outside the desktop host nothing opens", async () => {
    const { fake, store, flow, question, scope } = setUp();
    await flow.openText("left", "/d/a.txt");
    fake.slots.left!.setValue("edited");
    const cancelled = flow.openText("left", "/d/b.txt");
    expect(store.confirmOpen.value).toBe(true);
    question.answerConfirm("cancel");
    await cancelled;
    expect([host.textRead.mock.calls.length, fake.slots.left!.getValue()]).toEqual([1, "edited"]);
    const discarded = flow.openText("left", "/d/b.txt");
    question.answerConfirm("discard");
    await discarded;
    expect([fake.slots.left!.getValue(), store.statusText.value]).toEqual(["text of /d/b.txt", "已打开 b.txt"]);

    host.desktop = false;
    await flow.openText("right", "/d/c.txt");
    expect([store.errorText.value, host.textRead.mock.calls.length]).toEqual([DESKTOP_ONLY, 2]);
    scope.stop();
  });

  it("a drop opens its first file on the active side and the second on the other, beneath the first one's failure", async () => {
    const { store, scope } = setUp();
    await settle();
    store.setActiveSide("right");
    host.textRead.mockRejectedValueOnce("文件包含二进制内容，不能作为文本比较");
    drop("/d/bin.dat", "/d/b.txt", "/d/third.txt");
    await settle();
    expect(host.textRead.mock.calls.map(([args]) => args.path)).toEqual(["/d/bin.dat", "/d/b.txt"]);
    expect([store.files.right, store.files.left?.path]).toEqual([null, "/d/b.txt"]);
    expect(store.errorText.value).toBe("文件包含二进制内容，不能作为文本比较");

    // Nothing while a question is open.
    store.openQuestion("left");
    drop("/d/c.txt");
    await settle();
    expect(host.textRead).toHaveBeenCalledTimes(2);
    scope.stop();
  });

  it("a swap moves files and models together, and the difference waits for the new one", async () => {
    const { fake, store, arrows, difference, flow, scope } = setUp();
    flow.swapTexts();
    expect(difference.clearDifference).not.toHaveBeenCalled();
    await flow.openText("left", "/d/a.txt");
    await flow.openText("right", "/d/b.txt");
    // A refused open of the left side: its alert and its offer spoke of the sides as they were.
    host.textRead.mockRejectedValueOnce("文件不能按所选编码无损读取，请选择其他编码");
    await flow.openText("left", "/d/c.txt");
    expect(store.refused.value?.side).toBe("left");
    flow.swapTexts();
    expect(store.refused.value).toBeNull();
    expect([difference.clearDifference.mock.calls.length, arrows.clearArrows.mock.calls.length]).toEqual([1, 1]);
    expect([fake.slots.left!.getValue(), store.files.left?.path]).toEqual(["text of /d/b.txt", "/d/b.txt"]);
    expect([store.errorText.value, store.statusText.value]).toEqual([
      "",
      "已交换两侧，未保存内容及撤销记录随文件保留。",
    ]);
    scope.stop();
  });

  it("a reload asks about both sides first, then reads both and closes the overlay", async () => {
    const { fake, store, gap, flow, question, scope } = setUp();
    await flow.openText("left", "/d/a.txt");
    fake.slots.left!.setValue("edited");
    const cancelled = flow.reloadTexts();
    question.answerConfirm("cancel");
    await cancelled;
    expect([host.textRead.mock.calls.length, gap.closeGap.mock.calls.length]).toEqual([1, 0]);
    const reloaded = flow.reloadTexts();
    question.answerConfirm("discard");
    await reloaded;
    expect([fake.slots.left!.getValue(), store.dirty.left, gap.closeGap.mock.calls.length]).toEqual([
      "text of /d/a.txt",
      false,
      1,
    ]);
    scope.stop();
  });

  it("leaving and closing the window ask about unsaved text first; the host's events end with the scope", async () => {
    const { fake, store, home, flow, question, scope } = setUp();
    await settle();
    expect(host.stops).toHaveLength(2);
    await flow.openText("left", "/d/a.txt");
    fake.slots.left!.setValue("edited");

    const leave = flow.goHome();
    await nextTick();
    expect(store.confirmOpen.value).toBe(true);
    question.answerConfirm("discard");
    await leave;
    expect(home).toHaveBeenCalledTimes(1);

    const refused = { preventDefault: vi.fn() };
    host.onClose!(refused);
    expect(refused.preventDefault).toHaveBeenCalled();
    question.answerConfirm("cancel");
    await settle();
    expect(host.destroyWindow).not.toHaveBeenCalled();
    host.onClose!({ preventDefault: vi.fn() });
    question.answerConfirm("discard");
    await settle();
    expect(host.destroyWindow).toHaveBeenCalledTimes(1);

    const again = flow.goHome();
    await nextTick();
    scope.stop();
    await again;
    expect(home).toHaveBeenCalledTimes(1);
    expect(store.confirmOpen.value).toBe(false);
    for (const stop of host.stops) expect(stop).toHaveBeenCalledTimes(1);
  });
});
