// Draws only the rows of a long list that are near its scroll area's view. Row heights vary, so
// each drawn row is measured; rows not yet drawn count with an estimate. Short lists are drawn whole.
import { computed, onBeforeUnmount, ref, watch, type Ref } from "vue";

/** Lists up to this long are drawn whole. */
export const WHOLE_LIST_LIMIT = 200;
const FIRST_ESTIMATE = 64;
const OVERSCAN = 600;

export function useWindowedList<T>(scroller: Ref<HTMLElement | null>, items: Ref<readonly T[]>, key: (item: T) => number) {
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
    const o = offsets.value;
    let lo = 0;
    let hi = items.value.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (o[mid + 1] <= offset) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  const range = computed(() => {
    const n = items.value.length;
    if (whole.value) return { start: 0, end: n };
    const start = rowAt(Math.max(0, scrollTop.value - OVERSCAN));
    const end = Math.min(n, rowAt(scrollTop.value + viewport.value + OVERSCAN) + 1);
    return { start, end };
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

  // Measures the drawn rows; a row above the view that grew or shrank moves the scroll position
  // by as much, so the rows in view stay where they are.
  function measure() {
    const el = scroller.value;
    // A hidden list (the other view is shown) has nothing to measure.
    if (!el || whole.value || el.clientHeight === 0) return;
    viewport.value = el.clientHeight;
    let changed = false;
    let shift = 0;
    const firstInView = rowAt(el.scrollTop);
    const positions = new Map(items.value.map((item, i) => [key(item), i]));
    for (const row of Array.from(el.querySelectorAll<HTMLElement>("[data-row-key]"))) {
      const rowKey = Number(row.dataset.rowKey);
      const height = row.offsetHeight;
      if (height === 0) continue;
      const known = heights.get(rowKey);
      const before = known ?? estimate;
      if (Math.abs(height - before) < 0.5 && known !== undefined) continue;
      measuredTotal += height - (known ?? 0);
      heights.set(rowKey, height);
      changed = true;
      const at = positions.get(rowKey);
      if (at !== undefined && at < firstInView) shift += height - before;
    }
    if (!changed) return;
    if (heights.size > 0) estimate = measuredTotal / heights.size;
    version.value++;
    if (shift !== 0) el.scrollTop += shift;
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
  });

  /** Scrolls so the row with this key has its centre in the middle of the view (by estimate when not drawn). */
  function scrollToKey(rowKey: number): boolean {
    const el = scroller.value;
    if (!el) return false;
    const at = items.value.findIndex((item) => key(item) === rowKey);
    if (at < 0) return false;
    const o = offsets.value;
    el.scrollTop = Math.max(0, (o[at] + o[at + 1]) / 2 - el.clientHeight / 2);
    readScroll();
    return true;
  }

  return { shown, padTop, padBottom, onScroll, scrollToKey, measure, whole };
}
