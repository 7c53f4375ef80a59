import { describe, expect, test } from "vitest";
import { nextTick } from "vue";
import { TEN_COLUMNS, scrollingGrid } from "./gridTesting";
import { useGridScale } from "./useGridScale";

function scaleSetup(total = 1000) {
  const grid = scrollingGrid(total);
  const scroller = grid.run(() => useGridScale(grid.store));
  return { ...grid, onScroll: grid.events.scroll, scroller };
}

describe("grid scrolling and scale", () => {
  test("a scroll of the user's is raised and moves the layers; the echo of one set by the screen is not raised", () => {
    const { store, viewport, rowsLayer, columnTrack, onScroll, scroller } = scaleSetup();
    viewport.scrollTop = 400;
    viewport.scrollLeft = 150;
    scroller.followScroll();
    expect(onScroll).toHaveBeenCalledWith(400, 150);
    expect(store.viewFirstRow.value).toBe(20);
    expect(store.shownColumns.value).toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(columnTrack.style.transform).toBe("translateX(-150px)");
    expect(rowsLayer.style.transform).toBe("translateY(0px)");
    expect(rowsLayer.style.getPropertyValue("--gutter-x")).toBe("150px");

    scroller.scrollToOffsets(600, 0);
    scroller.followScroll();
    expect(onScroll).toHaveBeenCalledTimes(1);
    expect(scroller.getScroll()).toEqual({ top: 600, left: 0 });
  });

  test("a list taller than the canvas limit is scaled onto it, and a jump lands on its row", () => {
    const { store, viewport, scroller } = scaleSetup(1_000_000);
    expect(store.canvasHeight.value).toBe(8_000_000);
    scroller.scrollToRow(500_000);
    expect(viewport.scrollTop).toBeLessThan(4_000_000);
    expect(scroller.view().top).toBeCloseTo(500_000 * 20, 0);
    expect(store.viewFirstRow.value).toBe(500_000);
  });

  test.each([
    // position, column, scroll offsets after
    ["a row below the view comes in at its foot", 40, 0, { top: 40 * 20 + 20 - 500, left: 0 }],
    ["a column right of the view comes in at the right edge", -1, 8, { top: 0, left: 900 - 600 + 38 }],
    ["a cell in view scrolls nothing", 3, 2, { top: 0, left: 0 }],
  ])("reveal: %s", (_, position, col, after) => {
    const { scroller } = scaleSetup();
    scroller.reveal(position, col);
    expect(scroller.getScroll()).toEqual(after);
  });

  test("the columns in view follow their widths and the view's size until the scope's end", async () => {
    const { store, scope } = scaleSetup();
    expect(store.shownColumns.value).toEqual([0, 1, 2, 3, 4, 5]);
    TEN_COLUMNS.forEach((_, c) => store.setWidth(c, 300));
    await nextTick();
    expect(store.shownColumns.value).toEqual([0, 1]);
    store.setViewSize(1200, 800);
    await nextTick();
    expect(store.viewRowCount.value).toBe(40);
    expect(store.shownColumns.value).toEqual([0, 1, 2, 3]);
    scope.stop();
    TEN_COLUMNS.forEach((_, c) => store.setWidth(c, 100));
    await nextTick();
    expect(store.shownColumns.value).toEqual([0, 1, 2, 3]);
  });
});
