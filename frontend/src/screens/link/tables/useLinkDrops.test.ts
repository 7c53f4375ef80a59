import { afterEach, describe, expect, test, vi } from "vitest";
import { defineComponent, effectScope, h } from "vue";
import { mount } from "@vue/test-utils";
import { installFakeHost, removeFakeHost, settle, type FakeHost } from "../../../testing/fakeHost";
import { createLinkStore } from "../linkStore";
import { useLinkDrops } from "./useLinkDrops";

afterEach(() => {
  removeFakeHost();
  vi.restoreAllMocks();
});

// The files section with its two columns, the main table's and the source's.
function setUp() {
  const files = document.createElement("section");
  files.innerHTML = '<div class="lm-file base"><span></span></div><div class="lm-file source"><span></span></div>';
  const store = createLinkStore();
  store.addSourceNode();
  store.showNode(0);
  const open = vi.fn();
  // The drops of the screen, its files section in place.
  const drops = () => (useLinkDrops(store, { openLinkTable: open }).filesEl.value = files);
  return { files, store, open, drops };
}
const listens = (host: FakeHost) => host.request.mock.calls.filter((c) => c[0] === "event.listen").length;
const unlistens = (host: FakeHost) => host.request.mock.calls.filter((c) => c[0] === "event.unlisten").length;

describe("useLinkDrops", () => {
  test("opens the first file dropped as the main table or the source, by the column it lands on and the node shown", async () => {
    const host = installFakeHost();
    const s = setUp();
    const scope = effectScope();
    scope.run(s.drops);
    await settle();
    let under: Element | null = null;
    document.elementFromPoint = vi.fn(() => under);
    const drop = (extra: object) =>
      host.deliver("file-drop", { type: "drop", paths: ["/d/a.xlsx", "/d/b.xlsx"], ...extra });
    drop({});
    under = s.files.querySelector(".source span");
    drop({ position: { x: 5, y: 5 } });
    under = s.files.querySelector(".base span");
    drop({ position: { x: 5, y: 5 } });
    s.store.showNode(1);
    drop({});
    // A drag passing over, an empty drop and a drop while busy open nothing.
    host.deliver("file-drop", { type: "over", paths: ["/d/a.xlsx"] });
    drop({ paths: [] });
    s.store.busy.value = true;
    drop({});
    expect(s.open.mock.calls).toEqual([
      ["base", "/d/a.xlsx"],
      ["source", "/d/a.xlsx"],
      ["base", "/d/a.xlsx"],
      ["source", "/d/a.xlsx"],
    ]);
    scope.stop();
    expect(unlistens(host)).toBe(1);
    s.store.busy.value = false;
    drop({});
    expect(s.open).toHaveBeenCalledTimes(4);
  });

  test("a scope that ends before the subscription answers ends it as soon as it does", async () => {
    let answer: (id: number) => void = () => {};
    const host = installFakeHost();
    host.request.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    const s = setUp();
    const scope = effectScope();
    scope.run(s.drops);
    scope.stop();
    answer(7);
    await settle();
    expect(host.request).toHaveBeenLastCalledWith("event.unlisten", { id: 7 });
    host.deliver("file-drop", { type: "drop", paths: ["/d/a.xlsx"] });
    expect(s.open).not.toHaveBeenCalled();
  });

  test("in a screen: subscribed once mounted, ended when unmounted; without the host nothing is asked", async () => {
    const host = installFakeHost();
    const s = setUp();
    let listensAtSetup = -1;
    const Screen = defineComponent(() => {
      s.drops();
      listensAtSetup = listens(host);
      return () => h("div");
    });
    const w = mount(Screen);
    await settle();
    expect([listensAtSetup, listens(host)]).toEqual([0, 1]);
    w.unmount();
    expect(unlistens(host)).toBe(1);

    removeFakeHost();
    const scope = effectScope();
    scope.run(s.drops);
    await settle();
    scope.stop();
    expect(listens(host)).toBe(1);
  });
});
