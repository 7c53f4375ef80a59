import { afterEach, describe, expect, test, vi } from "vitest";
import { effectScope, nextTick, ref } from "vue";
import type { Column } from "../../../bridge/records";
import { useGridScale } from "./useGridScale";

// The test page lays nothing out: the viewport reports the scroll range it is given here.
function viewportOf(scrollHeight: number, scrollWidth: number): HTMLElement {
  const el = document.createElement("div");
  Object.defineProperty(el, "scrollHeight", { value: scrollHeight });
  Object.defineProperty(el, "scrollWidth", { value: scrollWidth });
  return el;
}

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

function setup(total = 1000) {
  vi.stubGlobal("ResizeObserver", FakeObserver);
  const columns = ref<Column[]>(Array.from({ length: 10 }, (_, id) => ({ id, source: id })));
  const columnOffsets = ref(Array.from({ length: 11 }, (_, c) => c * 100));
  const viewport = ref<HTMLElement | null>(viewportOf(total * 20, 1038));
  const rowsLayer = ref<HTMLElement | null>(document.createElement("div"));
  const columnTrack = ref<HTMLElement | null>(document.createElement("div"));
  const onScroll = vi.fn();
  const scheduleLoad = vi.fn();
  const loadPage = vi.fn();
  const scope = effectScope();
  const scroller = scope.run(() =>
    useGridScale({
      pitch: 20,
      columns,
      columnOffsets,
      columnWidth: () => 100,
      total: ref(total),
      rows: () => [],
      pageStart: ref(0),
      pageColumnStart: ref(0),
      frozenCount: ref(0),
      viewport,
      rowsLayer,
      columnTrack,
      root: ref(null),
      onScroll,
      scheduleLoad,
      loadPage,
    }),
  )!;
  return { columnOffsets, viewport: viewport.value!, rowsLayer: rowsLayer.value!, columnTrack: columnTrack.value!, onScroll, scheduleLoad, loadPage, scope, scroller };
}

describe("grid scrolling and scale", () => {
  test("a scroll of the user's is raised and moves the layers; the echo of one set by the screen is not raised", () => {
    const { viewport, rowsLayer, columnTrack, onScroll, scheduleLoad, scroller } = setup();
    viewport.scrollTop = 400;
    viewport.scrollLeft = 150;
    scroller.onGridScroll();
    expect(onScroll).toHaveBeenCalledWith(400, 150);
    expect(scheduleLoad).toHaveBeenCalledTimes(1);
    expect(scroller.viewFirstRow.value).toBe(20);
    expect(scroller.shownColumns.value).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(columnTrack.style.transform).toBe("translateX(-150px)");
    expect(rowsLayer.style.transform).toBe("translateY(0px)");
    expect(rowsLayer.style.getPropertyValue("--gutter-x")).toBe("150px");

    scroller.scrollTo(600, 0);
    expect(scheduleLoad).toHaveBeenCalledTimes(2);
    scroller.onGridScroll();
    expect(onScroll).toHaveBeenCalledTimes(1);
    expect(scroller.getScroll()).toEqual({ top: 600, left: 0 });
  });

  test("a list taller than the canvas limit is scaled onto it, and a jump lands on its row", () => {
    const { viewport, loadPage, scroller } = setup(1_000_000);
    expect(scroller.canvasHeight.value).toBe(8_000_000);
    scroller.jump(500_000);
    expect(loadPage).toHaveBeenCalledWith(true, true);
    expect(viewport.scrollTop).toBeLessThan(4_000_000);
    expect(scroller.view().top).toBeCloseTo(500_000 * 20, 0);
    expect(scroller.viewFirstRow.value).toBe(500_000);
  });

  test.each([
    // position, column, scroll offsets after
    ["a row below the view comes in at its foot", 40, 0, { top: 40 * 20 + 20 - 500, left: 0 }],
    ["a column right of the view comes in at the right edge", -1, 8, { top: 0, left: 900 - 600 + 38 }],
    ["a cell in view scrolls nothing", 3, 2, { top: 0, left: 0 }],
  ])("reveal: %s", (_, position, col, after) => {
    const { scroller } = setup();
    scroller.reveal(position, col);
    expect(scroller.getScroll()).toEqual(after);
  });

  test("a new size loads; the scope's end disconnects the observer and stops following the widths", async () => {
    const { columnOffsets, loadPage, scope, scroller } = setup();
    const [observer] = FakeObserver.made;
    observer.resize(1200, 800);
    expect(loadPage).toHaveBeenCalledWith(true);
    await nextTick();
    expect(scroller.viewRowCount.value).toBe(40);
    expect(scroller.windowCount.value).toBe(28);
    scope.stop();
    expect(observer.disconnected).toBe(true);
    columnOffsets.value = Array.from({ length: 11 }, (_, c) => c * 300);
    await nextTick();
    expect(scroller.shownColumns.value).toEqual([0, 1, 2, 3, 4, 5, 6, 7, 8, 9]);
  });
});
