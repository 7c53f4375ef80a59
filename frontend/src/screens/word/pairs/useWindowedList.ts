// Draws only the rows of a long list that are near its scroll area's view. Row heights vary, so
// each drawn row is measured; rows not yet drawn count with an estimate. Short lists are drawn whole.
import { computed, nextTick, onBeforeUnmount, ref, shallowRef, watch, watchEffect, type Ref } from "vue";

/** Lists up to this long are drawn whole. */
export const WHOLE_LIST_LIMIT = 200;
const FIRST_ESTIMATE = 64;
/** Rows are drawn this far (in pixels) above and below the view. */
const OVERSCAN = 400;
/** Rows added to each side of the drawn range per frame, once the view itself is drawn. */
const GROW_ROWS = 4;

export interface RowRange {
  start: number;
  end: number;
}

/**
 * The rows to draw next, from the rows drawn now (`current`, or null when nothing usable is
 * drawn), the rows in view (`need`) and the rows the margin asks for (`want`, which holds `need`).
 * Rows in view are always drawn; drawn rows outside `want` are dropped; when the drawn rows do not
 * touch the view (a jump) only the view is drawn; otherwise the range grows by at most `grow`
 * rows on each side toward `want`.
 */
export function nextRange(current: RowRange | null, need: RowRange, want: RowRange, grow: number): RowRange {
  if (!current || current.end <= need.start || current.start >= need.end) return { ...need };
  const start = Math.max(want.start, Math.min(need.start, Math.max(current.start, want.start) - grow));
  const end = Math.min(want.end, Math.max(need.end, Math.min(current.end, want.end) + grow));
  return { start, end };
}

/** The index of the row that holds `offset`, from the rows' tops (`offsets[n]` the list's height). */
function rowAtOffset(offsets: Float64Array, offset: number): number {
  let lo = 0;
  let hi = offsets.length - 1;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (offsets[mid + 1] <= offset) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The scroll position that keeps the row at the top of the view where it is on screen when the
 * rows' tops change from `before` to `after`: measured rows above it may have grown or shrunk, and
 * every row not yet drawn moves with the estimate. Both arrays hold the same rows.
 */
export function anchoredScrollTop(before: Float64Array, after: Float64Array, scrollTop: number): number {
  if (before.length < 2) return scrollTop;
  const anchor = rowAtOffset(before, scrollTop);
  return Math.max(0, after[anchor] + (scrollTop - before[anchor]));
}

export function useWindowedList<T>(
  scroller: Ref<HTMLElement | null>,
  items: Ref<readonly T[]>,
  key: (item: T) => number,
) {
  const heights = new Map<number, number>();
  // Rows not yet drawn count with the mean height of those measured, so that few corrections follow.
  let measuredTotal = 0;
  let estimate = FIRST_ESTIMATE;
  const version = ref(0);
  const scrollTop = ref(0);
  const viewport = ref(800);

  // offsets[i] is the top of row i; offsets[n] the height of the whole list.
  const offsets = computed(() => {
    void version.value;
    const list = items.value;
    const result = new Float64Array(list.length + 1);
    for (let i = 0; i < list.length; i++) result[i + 1] = result[i] + (heights.get(key(list[i])) ?? estimate);
    return result;
  });

  const whole = computed(() => items.value.length <= WHOLE_LIST_LIMIT);

  function rowAt(offset: number): number {
    return rowAtOffset(offsets.value, offset);
  }

  // The drawn rows. After a jump only the rows in view are drawn; the margin around them follows a
  // few rows per frame, so that no single frame builds and lays out a whole screen and more.
  const range = shallowRef<RowRange>({ start: 0, end: 0 });
  // The same range, read here without making the effect below depend on its own result.
  let drawn: RowRange = range.value;
  let drawnItems: readonly T[] | null = null;
  let growFrame = 0;
  const growTick = ref(0);
  watchEffect(() => {
    void growTick.value;
    const list = items.value;
    const n = list.length;
    if (whole.value) {
      drawnItems = list;
      if (drawn.start !== 0 || drawn.end !== n) range.value = drawn = { start: 0, end: n };
      return;
    }
    const top = scrollTop.value;
    const bottom = top + viewport.value;
    const need = { start: rowAt(top), end: Math.min(n, rowAt(bottom) + 1) };
    const want = { start: rowAt(Math.max(0, top - OVERSCAN)), end: Math.min(n, rowAt(bottom + OVERSCAN) + 1) };
    // Positions of another list mean nothing here: start afresh.
    const next = nextRange(drawnItems === list ? drawn : null, need, want, GROW_ROWS);
    drawnItems = list;
    if (next.start !== drawn.start || next.end !== drawn.end) range.value = drawn = next;
    if ((next.start !== want.start || next.end !== want.end) && !growFrame) {
      growFrame = requestAnimationFrame(() => {
        growFrame = 0;
        growTick.value++;
      });
    }
  });

  const shown = computed(() => items.value.slice(range.value.start, range.value.end));
  const padTop = computed(() => (whole.value ? 0 : offsets.value[range.value.start]));
  const padBottom = computed(() =>
    whole.value ? 0 : offsets.value[items.value.length] - offsets.value[range.value.end],
  );

  // The engine runs pending page work right after a scroll listener; the rows are redrawn in the
  // next animation frame instead, once per frame however many scroll events arrive.
  let frame = 0;
  function readScroll() {
    frame = 0;
    const el = scroller.value;
    if (!el) return;
    scrollTop.value = el.scrollTop;
    viewport.value = el.clientHeight;
  }
  function onScroll() {
    if (!frame) frame = requestAnimationFrame(readScroll);
  }

  // A scroll position that `measure` has chosen and that is set once the rows are drawn.
  let pendingTop: number | null = null;

  // Measures the drawn rows. Rows above the view that grew or shrank, and the rows not yet drawn
  // whose estimate changed, move the scroll position by as much, so the rows in view stay where
  // they are.
  function measure() {
    const el = scroller.value;
    // A hidden list (the other view is shown) has nothing to measure.
    if (!el || whole.value || el.clientHeight === 0) return;
    viewport.value = el.clientHeight;
    let changed = false;
    const before = offsets.value;
    const rows = Array.from(el.querySelectorAll<HTMLElement>("[data-row-key]"));
    for (const row of rows) {
      const rowKey = Number(row.dataset.rowKey);
      const height = row.offsetHeight;
      if (height === 0) continue;
      const known = heights.get(rowKey);
      if (known !== undefined && Math.abs(height - known) < 0.5) continue;
      measuredTotal += height - (known ?? 0);
      heights.set(rowKey, height);
      changed = true;
    }
    if (!changed) return;
    if (heights.size > 0) estimate = measuredTotal / heights.size;
    version.value++;
    const current = pendingTop ?? el.scrollTop;
    const target = anchoredScrollTop(before, offsets.value, current);
    if (Math.abs(target - current) < 0.5) return;
    // The rows are drawn for the new position at once; the list's box has its new height only
    // once they are, so the position itself is set after that. Rows drawn meanwhile are measured
    // against the position still to be set.
    scrollTop.value = target;
    if (pendingTop === null) {
      void nextTick(() => {
        if (pendingTop !== null) el.scrollTop = pendingTop;
        pendingTop = null;
      });
    }
    pendingTop = target;
  }

  // Rows change height when their pictures arrive; the list's own box when it is shown or resized.
  const resizes =
    typeof ResizeObserver === "undefined"
      ? null
      : new ResizeObserver(() => {
          readScroll();
          measure();
        });
  let observed = new Set<Element>();
  watch(
    [shown, scroller],
    () => {
      measure();
      const el = scroller.value;
      if (!el || !resizes) return;
      const rows = new Set<Element>(whole.value ? [] : Array.from(el.querySelectorAll("[data-row-key]")));
      rows.add(el);
      for (const old of observed) if (!rows.has(old)) resizes.unobserve(old);
      for (const row of rows) if (!observed.has(row)) resizes.observe(row);
      observed = rows;
    },
    { flush: "post" },
  );
  onBeforeUnmount(() => {
    resizes?.disconnect();
    cancelAnimationFrame(frame);
    cancelAnimationFrame(growFrame);
  });

  /** Scrolls so the row with this key has its centre in the middle of the view (by estimate when not drawn). */
  function scrollToKey(rowKey: number): boolean {
    const el = scroller.value;
    if (!el) return false;
    const at = items.value.findIndex((item) => key(item) === rowKey);
    if (at < 0) return false;
    const o = offsets.value;
    pendingTop = null;
    el.scrollTop = Math.max(0, (o[at] + o[at + 1]) / 2 - el.clientHeight / 2);
    readScroll();
    return true;
  }

  return { shown, padTop, padBottom, onScroll, scrollToKey, measure, whole };
}
