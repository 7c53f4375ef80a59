import { afterEach, describe, expect, test, vi } from "vitest";
import { nextTick } from "vue";
import { scrollingGrid } from "./gridTesting";
import { useGridFlow } from "./useGridFlow";
import { useGridScale } from "./useGridScale";

class FakeObserver {
  static made: FakeObserver[] = [];
  observed: Element[] = [];
  disconnected = false;
  constructor(public callback: ResizeObserverCallback) {
    FakeObserver.made.push(this);
  }
  observe(el: Element) {
    this.observed.push(el);
  }
  disconnect() {
    this.disconnected = true;
  }
  resize(width: number, height: number) {
    this.callback([{ contentRect: { width, height } } as ResizeObserverEntry], this as unknown as ResizeObserver);
  }
}

afterEach(() => {
  FakeObserver.made = [];
  vi.unstubAllGlobals();
});

// The real scrolling over a list of `total` rows; the loads it asks for are logged.
function setup(total = 1000) {
  vi.stubGlobal("ResizeObserver", FakeObserver);
  const grid = scrollingGrid(total);
  const paging = { loadPage: vi.fn(), scheduleLoad: vi.fn() };
  const scale = grid.run(() => useGridScale(grid.store));
  const flow = grid.run(() => useGridFlow(grid.store, { scale, paging }));
  return { ...grid, paging, flow };
}

describe("grid flow", () => {
  test("every scroll decides a load in the next frame, the screen's own one at once; only the user's is raised", () => {
    const { viewport, events, paging, flow } = setup();
    viewport.scrollTop = 400;
    flow.onGridScroll();
    expect(events.scroll).toHaveBeenCalledWith(400, 0);
    expect(paging.scheduleLoad).toHaveBeenCalledTimes(1);
    flow.scrollTo(600, 0);
    // Decided now, with the pane that is being followed, not when the echo arrives.
    expect(paging.scheduleLoad).toHaveBeenCalledTimes(2);
    flow.onGridScroll();
    expect(events.scroll).toHaveBeenCalledTimes(1);
    expect(paging.scheduleLoad).toHaveBeenCalledTimes(3);
    expect(paging.loadPage).toHaveBeenCalledTimes(1);
  });

  test("a jump lands on its row and loads at once, keeping the band; a refresh loads it again", () => {
    const { store, paging, flow } = setup(1_000_000);
    paging.loadPage.mockClear();
    flow.jump(500_000);
    expect(store.viewFirstRow.value).toBe(500_000);
    expect(paging.loadPage.mock.calls).toEqual([[true, true]]);
    flow.refresh();
    expect(paging.loadPage).toHaveBeenLastCalledWith(true);
  });

  test("the grid loads once made; a new size of the viewport loads; the scope's end disconnects the observer", async () => {
    const { store, paging, scope } = setup();
    expect(paging.loadPage.mock.calls).toEqual([[true]]);
    const [observer] = FakeObserver.made;
    expect(observer.observed).toEqual([store.viewport.value]);
    observer.resize(1200, 800);
    expect([store.viewWidth.value, store.viewHeight.value]).toEqual([1200, 800]);
    expect(paging.loadPage.mock.calls).toEqual([[true], [true]]);
    await nextTick();
    expect(store.viewRowCount.value).toBe(40);
    expect(store.windowCount.value).toBe(28);
    scope.stop();
    expect(observer.disconnected).toBe(true);
  });
});
