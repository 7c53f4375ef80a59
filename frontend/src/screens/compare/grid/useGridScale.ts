// Scrolling and scaling of the sheet grid: the viewport's scroll offsets over the scaled vertical
// range of a long list, the rows and columns in view, the transforms that follow the offsets, and the
// scrolls the grid sets itself (a mirrored pane, a jump, a selection brought into view). What a scroll
// loads is the flow's business (useGridFlow).
import { nextTick, watch } from "vue";
import {
  GUTTER,
  columnsInView,
  listTop,
  rowsInView,
  scrollTopFor,
  visibleColumnStart,
  type ViewFigures,
} from "./gridLogic";
import type { GridStore } from "./gridStore";

export interface ScrollTarget {
  top: number;
  left?: number;
  /** `top` is a list offset (row position × pitch), to be scaled; else a scroll offset. */
  list: boolean;
}

export type GridScaleStore = Pick<
  GridStore,
  | "pitch"
  | "columnOffsets"
  | "columnWidth"
  | "loadedPage"
  | "pageStart"
  | "frozenCount"
  | "scale"
  | "viewHeight"
  | "viewWidth"
  | "viewport"
  | "rowsLayer"
  | "columnTrack"
  | "root"
  | "showRows"
  | "showColumns"
  | "reportScroll"
>;

export function useGridScale(store: GridScaleStore) {
  const { pitch, columnOffsets, pageStart, scale, viewHeight, viewWidth, viewport, rowsLayer, columnTrack, root } =
    store;

  // Scroll offsets are kept out of reactivity: a scroll re-renders nothing, the transforms that
  // follow it are set directly on their elements.
  let scrollTop = 0;
  let scrollLeft = 0;
  let pendingScroll: ScrollTarget | null = null;
  let ownScroll: { top: number; left: number } | null = null;

  // The rows and columns follow a scroll in the frame of its event, so none is kept beyond the edges:
  // every one more is a row or column of cells laid out and painted on every page of scrolling (a spare
  // row each way and a column to the right were a fifth of the cells and some 3 ms of layout and paint
  // per frame). A view that holds no row of the loaded window (a jump) would draw nothing but blank
  // rows, a whole screen of changed cells the web view lays out and paints only to change them all
  // again when the page arrives; its rows are left where they were, out of sight, and are filled once
  // from that page.
  function trackView(): void {
    const { first, count } = rowsInView(listTop(scale.value, scrollTop), viewHeight.value, pitch);
    const loaded = store.loadedPage.value.rows.length;
    const apart = first + count <= pageStart.value || first >= pageStart.value + loaded;
    if (!(apart && loaded > 0)) store.showRows(first, count);
    const cols = columnsInView(columnOffsets.value, scrollLeft, viewWidth.value);
    store.showColumns(cols.first, cols.last);
  }
  // The view's size and the columns' widths change what is in view without a scroll.
  watch([columnOffsets, viewHeight, viewWidth], trackView, { immediate: true });

  /** The view's figures for a load decision. */
  const view = (): ViewFigures => ({
    top: listTop(scale.value, scrollTop),
    height: viewHeight.value,
    pitch,
    columnStart: visibleColumnStart(columnOffsets.value, scrollLeft),
  });

  // ---- transforms that follow the scroll offsets ----
  // Values last written per element: a scroll writes only what changed, so a vertical scroll leaves
  // the row numbers' offset (a custom property every row number reads) alone.
  const written = new WeakMap<HTMLElement, Record<string, string>>();
  function writeStyle(el: HTMLElement, name: string, value: string): void {
    let last = written.get(el);
    if (!last) written.set(el, (last = {}));
    if (last[name] === value) return;
    last[name] = value;
    el.style.setProperty(name, value);
  }

  function syncTransforms(): void {
    const x = `translateX(${-scrollLeft}px)`;
    if (columnTrack.value) writeStyle(columnTrack.value, "transform", x);
    if (store.frozenCount.value > 0) {
      root.value
        ?.querySelectorAll<HTMLElement>(".frozen-headers .follows-scroll")
        .forEach((el) => writeStyle(el, "transform", x));
    }
    if (rowsLayer.value) {
      const y = pageStart.value * pitch - listTop(scale.value, scrollTop) + scrollTop;
      writeStyle(rowsLayer.value, "transform", `translateY(${y}px)`);
      // The row numbers stay at the left edge; moved here rather than made sticky, since the web view
      // gives every sticky element a compositing layer of its own.
      writeStyle(rowsLayer.value, "--gutter-x", `${scrollLeft}px`);
    }
  }

  // ---- scrolls the grid sets ----
  function scrollToTarget(target: ScrollTarget): void {
    const el = viewport.value;
    if (!el) return;
    const top = target.list ? scrollTopFor(scale.value, target.top) : target.top;
    const maxTop = el.scrollHeight - el.clientHeight;
    const maxLeft = el.scrollWidth - el.clientWidth;
    pendingScroll = top > maxTop + 1 || (target.left !== undefined && target.left > maxLeft + 1) ? target : null;
    el.scrollTop = top;
    if (target.left !== undefined) el.scrollLeft = target.left;
    scrollTop = el.scrollTop;
    scrollLeft = el.scrollLeft;
    ownScroll = { top: scrollTop, left: scrollLeft };
    trackView();
    syncTransforms();
  }

  /** Once a page is shown: a target the list was too short for is tried again after the update. */
  function followPendingScroll(): void {
    if (pendingScroll) {
      const target = pendingScroll;
      void nextTick(() => {
        if (pendingScroll === target) scrollToTarget(target);
      });
    }
  }

  /** Scrolls the viewport to its own offsets (`left` omitted: the horizontal one stays). */
  function scrollToOffsets(top: number, left?: number): void {
    scrollToTarget({ top, left, list: false });
  }

  /** Scrolls display row `position` to the top of the view. */
  function scrollToRow(position: number): void {
    scrollToTarget({ top: position * pitch, list: true });
  }

  function getScroll(): { top: number; left: number } {
    const el = viewport.value;
    return el ? { top: el.scrollTop, left: el.scrollLeft } : { top: 0, left: 0 };
  }

  /** The viewport scrolled: a scroll of the user's is raised, the echo of one set here is not. */
  function followScroll(): void {
    const el = viewport.value;
    if (!el) return;
    scrollTop = el.scrollTop;
    scrollLeft = el.scrollLeft;
    const echo = ownScroll && Math.abs(scrollTop - ownScroll.top) <= 1 && Math.abs(scrollLeft - ownScroll.left) <= 1;
    ownScroll = null;
    if (!echo) {
      // The user's scroll replaces a target still waiting for the list to grow (a jump near its end):
      // applied after the next page it would pull this pane back while the other follows the user.
      pendingScroll = null;
      store.reportScroll(scrollTop, scrollLeft);
    }
    trackView();
    syncTransforms();
  }

  /** Scrolls the cell of display row `position` (-1: none) and column `col` into view. */
  function reveal(position: number, col: number): void {
    const el = viewport.value;
    if (!el) return;
    const sc = scale.value;
    const curTop = listTop(sc, el.scrollTop);
    let top = curTop;
    if (position >= 0) {
      const y = position * pitch;
      if (y < curTop) top = y;
      else if (y + pitch > curTop + viewHeight.value) top = y + pitch - viewHeight.value;
    }
    const x = columnOffsets.value[col] ?? 0;
    const w = store.columnWidth(col);
    let left = el.scrollLeft;
    if (x < left) left = x;
    else if (x + w > left + viewWidth.value - GUTTER) left = x + w - viewWidth.value + GUTTER;
    if (top !== curTop) scrollToTarget({ top, left, list: true });
    else if (left !== el.scrollLeft) scrollToTarget({ top: el.scrollTop, left, list: false });
  }

  return {
    trackView,
    view,
    syncTransforms,
    followPendingScroll,
    scrollToOffsets,
    scrollToRow,
    getScroll,
    followScroll,
    reveal,
  };
}

export type GridScale = ReturnType<typeof useGridScale>;
