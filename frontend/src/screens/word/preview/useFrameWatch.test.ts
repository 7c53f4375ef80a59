import { effectScope } from "vue";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { createFrameScroll, isOwnScroll, useFrameWatch } from "./useFrameWatch";

describe("isOwnScroll", () => {
  // where the frame is now, where the preview last scrolled it → the echo of its own scroll
  test.each([
    { what: "exactly where it was sent", now: { top: 300, left: 0 }, made: { top: 300, left: 0 }, own: true },
    {
      what: "a pixel off on both axes (rounding)",
      now: { top: 301, left: 9 },
      made: { top: 300, left: 10 },
      own: true,
    },
    { what: "two pixels off", now: { top: 302, left: 0 }, made: { top: 300, left: 0 }, own: false },
    { what: "no scroll of its own", now: { top: 300, left: 0 }, made: null, own: false },
  ])("$what", ({ now, made, own }) => {
    expect(isOwnScroll(now, made)).toBe(own);
  });
});

// A frame window as far as the watch reads it; `scrollTo` moves it at once, as the engine does.
function fakeFrame() {
  const root = document.createElement("div");
  root.innerHTML = '<p data-lk-pair="7"><span>甲</span></p><p>乙</p>';
  const position = { scrollTop: 0, scrollLeft: 0 };
  let caret: Node | null = null;
  const selection = {
    get type() {
      return caret ? "Caret" : "None";
    },
    get anchorNode() {
      return caret;
    },
    removeAllRanges: () => (caret = null),
  };
  const win = {
    innerWidth: 800,
    innerHeight: 600,
    document: { scrollingElement: position, getSelection: () => selection },
    scrollTo: (left: number, top: number) => Object.assign(position, { scrollLeft: left, scrollTop: top }),
  };
  return { win: win as unknown as Window, root, position, click: (node: Node) => (caret = node) };
}

describe("useFrameWatch", () => {
  beforeEach(() => vi.useFakeTimers({ toFake: ["requestAnimationFrame", "cancelAnimationFrame"] }));
  afterEach(() => vi.useRealTimers());

  function watch(frame: ReturnType<typeof fakeFrame>, images: { complete: boolean }[] = []) {
    const seen = { scroll: 0, select: [] as number[], layout: 0 };
    const scope = effectScope();
    const api = scope.run(() =>
      useFrameWatch({
        frameWindow: () => frame.win,
        images: () => images as unknown as HTMLImageElement[],
        onScroll: () => seen.scroll++,
        onSelect: (index) => seen.select.push(index),
        onLayout: () => seen.layout++,
      }),
    )!;
    api.startWatching();
    const frameDone = () => vi.advanceTimersToNextFrame();
    return { seen, scope, api, frameDone };
  }

  test("a scroll of the user's is reported, the echo of the preview's own is not", () => {
    const frame = fakeFrame();
    const { seen, api, frameDone } = watch(frame);
    api.scrollFrameTo(500, 0);
    frameDone();
    expect(seen.scroll).toBe(0);
    frame.position.scrollTop = 900;
    frameDone();
    expect(seen.scroll).toBe(1);
    expect(api.frameScroll()).toMatchObject({ top: 900, left: 0 });
  });

  test("a click in a pair's element selects it once; a click elsewhere selects nothing", () => {
    const frame = fakeFrame();
    const { seen, frameDone } = watch(frame);
    frame.click(frame.root.querySelector("span")!.firstChild!);
    frameDone();
    frameDone();
    frame.click(frame.root.lastChild!.firstChild!);
    frameDone();
    expect(seen.select).toEqual([7]);
  });

  test("a resize and a picture that finished loading report a layout change", () => {
    const frame = fakeFrame();
    const images = [{ complete: false }, { complete: false }];
    const { seen, frameDone } = watch(frame, images);
    frameDone();
    expect(seen.layout).toBe(0);
    // A frame made shorter, as by a status line above it, lays nothing out anew.
    (frame.win as unknown as { innerHeight: number }).innerHeight = 560;
    frameDone();
    expect(seen.layout).toBe(0);
    images[0].complete = true;
    frameDone();
    (frame.win as unknown as { innerWidth: number }).innerWidth = 640;
    frameDone();
    expect(seen.layout).toBe(2);
  });

  test("a scroll made through the frame's scroll that the watch shares is the preview's own", () => {
    const frame = fakeFrame();
    const scroll = createFrameScroll(() => frame.win);
    let reported = 0;
    const scope = effectScope();
    const api = scope.run(() =>
      useFrameWatch(
        {
          frameWindow: () => frame.win,
          images: () => [],
          onScroll: () => reported++,
          onSelect: () => {},
          onLayout: () => {},
        },
        scroll,
      ),
    )!;
    api.startWatching();
    scroll.scrollFrameTo(400, 0);
    vi.advanceTimersToNextFrame();
    expect([reported, api.frameScroll()?.top]).toEqual([0, 400]);
    scope.stop();
  });

  test("stopping the scope leaves no frame callback behind", () => {
    const frame = fakeFrame();
    const { seen, scope } = watch(frame);
    expect(vi.getTimerCount()).toBe(1);
    scope.stop();
    expect(vi.getTimerCount()).toBe(0);
    frame.position.scrollTop = 100;
    vi.advanceTimersByTime(100);
    expect(seen.scroll).toBe(0);
  });
});
