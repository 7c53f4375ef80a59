import { afterEach, describe, expect, it, vi } from "vitest";
import { effectScope } from "vue";
import { installFakeHost, removeFakeHost, settle, type FakeHost } from "../../testing/fakeHost";
import { dropHandler, droppedPaths, useFileDrops } from "./fileDrops";

afterEach(removeFakeHost);

describe("droppedPaths", () => {
  it.each([
    [{ type: "drop", paths: ["/a", "/b", "/c"] }, ["/a", "/b"]],
    [{ type: "drop", paths: ["/a"] }, ["/a"]],
    [{ type: "drop" }, []],
    [{ type: "enter", paths: ["/a"] }, []],
    [{ type: "over", paths: ["/a"] }, []],
  ])("a drop of %j opens %j", (event, paths) => {
    expect(droppedPaths(event)).toEqual(paths);
  });
});

describe("dropHandler", () => {
  it("opens the paths of a drop with the event, nothing for an empty drop or while refused", () => {
    const open = vi.fn();
    let busy = false;
    const handle = dropHandler(open, { refuse: () => busy });
    const drop = { type: "drop" as const, paths: ["/d/a.xlsx"], position: { x: 3, y: 4 } };
    handle(drop);
    handle({ type: "drop", paths: [] });
    busy = true;
    handle(drop);
    expect(open.mock.calls).toEqual([[["/d/a.xlsx"], drop]]);
  });
});

describe("useFileDrops", () => {
  const calls = (host: FakeHost, facility: string) => host.request.mock.calls.filter((c) => c[0] === facility).length;

  it("hears drops from the start of its scope to its end", async () => {
    const host = installFakeHost();
    const open = vi.fn();
    const scope = effectScope();
    scope.run(() => useFileDrops(open));
    await settle();
    expect(calls(host, "event.listen")).toBe(1);
    host.deliver("file-drop", { type: "drop", paths: ["/d/一.docx", "/d/二.docx"] });
    expect(open).toHaveBeenCalledWith(["/d/一.docx", "/d/二.docx"], expect.objectContaining({ type: "drop" }));
    scope.stop();
    await settle();
    expect(calls(host, "event.unlisten")).toBe(1);
    host.deliver("file-drop", { type: "drop", paths: ["/d/三.docx"] });
    expect(open).toHaveBeenCalledTimes(1);
  });
});
