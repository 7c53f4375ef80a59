import { afterEach, describe, expect, it, vi } from "vitest";
import { effectScope, nextTick, reactive, ref } from "vue";
import type { TextFile } from "../../bridge";
import { fakeEditors } from "./textTestFakes";

const bridge = vi.hoisted(() => ({
  textWrite: vi.fn(),
  stops: [] as Array<ReturnType<typeof vi.fn>>,
}));
vi.mock("../../bridge", () => {
  const watch = () => {
    const stop = vi.fn();
    bridge.stops.push(stop);
    return Promise.resolve(stop);
  };
  return {
    commands: { textWrite: bridge.textWrite },
    isDesktopHost: () => true,
    currentWindow: () => ({ watchCloseRequest: watch }),
    currentWebview: () => ({ watchFileDrop: watch }),
    destroyWindow: vi.fn(),
    saveDialogNear: vi.fn(),
    shownPath: (path: string) => path,
    errorText: (e: unknown) => String(e),
  };
});

const { useTextSaving } = await import("./useTextSaving");

const file = (path: string): TextFile =>
  ({ path, name: path.split("/").pop(), text: "", encoding: "GBK", bom: false, newline: "CR", fingerprint: "f1", modified: 0, size: 0 }) as unknown as TextFile;

function setUp() {
  const fake = fakeEditors({ left: "one\ntwo", right: "" });
  const files = {
    files: reactive<Record<"left" | "right", TextFile | null>>({ left: file("/d/a.txt"), right: null }),
    dirty: reactive({ left: true, right: false }),
    saveEncodings: reactive<Record<"left" | "right", string | null>>({ left: "UTF-8", right: null }),
    markSaved: vi.fn(),
  };
  const home = vi.fn();
  const scope = effectScope();
  const saving = scope.run(() =>
    useTextSaving({
      editors: fake.editors,
      files: () => files as never,
      busy: ref(false),
      errorText: ref(""),
      statusText: ref(""),
      cancelButton: ref(null),
      home,
      onFileDrop: vi.fn(),
    }),
  )!;
  return { fake, files, home, scope, saving };
}

describe("useTextSaving", () => {
  afterEach(() => {
    bridge.textWrite.mockReset();
    bridge.stops.length = 0;
  });

  it("saves a side in its chosen encoding with its file's line breaks, over its fingerprint", async () => {
    const { files, saving, scope } = setUp();
    const written = file("/d/a.txt");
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
    scope.stop();
  });

  it("leaving asks about unsaved text; an unanswered question is cancelled and the host's events end with the scope", async () => {
    const { saving, home, scope } = setUp();
    saving.start();
    await Promise.resolve();
    expect(bridge.stops).toHaveLength(2);

    const leave = saving.goHome();
    await nextTick();
    expect(saving.confirmOpen.value).toBe(true);
    expect(saving.confirmName.value).toBe("a.txt");
    saving.answerConfirm("discard");
    await leave;
    expect(home).toHaveBeenCalledTimes(1);

    const again = saving.goHome();
    await nextTick();
    scope.stop();
    await again;
    expect(home).toHaveBeenCalledTimes(1);
    expect(saving.confirmOpen.value).toBe(false);
    for (const stop of bridge.stops) expect(stop).toHaveBeenCalledTimes(1);
  });
});
