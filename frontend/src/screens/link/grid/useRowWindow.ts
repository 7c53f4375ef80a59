// The visible window of a long table: only WINDOW rows are in the page, between two spacer rows that
// keep the scroll range of the whole list. Rows have the fixed height the window arithmetic relies on.
import { computed, ref, toValue, type MaybeRefOrGetter } from "vue";
import type { Cell } from "../../../bridge/records";
import { rowWindow } from "../linkLogic";

export interface RowWindowSource {
  rowCount: MaybeRefOrGetter<number>;
  /** The cells of the row at a position of the list. */
  cellsAt: (position: number) => Cell[];
  rowHeight: number;
}

export function useRowWindow({ rowCount, cellsAt, rowHeight }: RowWindowSource) {
  /** The scroll area, which holds the table with its head (bound by the view that shows the rows). */
  const el = ref<HTMLElement | null>(null);
  const scrollTop = ref(0);
  const viewHeight = ref(0);
  const frame = computed(() => rowWindow(toValue(rowCount), rowHeight, viewHeight.value, scrollTop.value));
  // Each part on its own, so that a scroll within the same rows renders nothing again.
  const first = computed(() => frame.value.first);
  const count = computed(() => frame.value.count);
  const spacerAbove = computed(() => frame.value.above);
  const windowRows = computed(() => {
    const start = first.value;
    const end = start + count.value;
    const shown = [];
    for (let position = start; position < end; position++) shown.push({ position, cells: cellsAt(position) });
    return shown;
  });
  const spacerBelow = computed(() => frame.value.below);

  function onScroll(event: Event) {
    const el = event.target as HTMLElement;
    viewHeight.value = el.clientHeight - (el.querySelector("thead")?.offsetHeight ?? 0);
    scrollTop.value = el.scrollTop;
  }

  /** Back to the list's first row (another view or node is shown). */
  function toTop() {
    scrollTop.value = 0;
    if (el.value) el.value.scrollTop = 0;
  }

  return { el, scrollTop, spacerAbove, windowRows, spacerBelow, onScroll, toTop };
}

export type UseRowWindow = ReturnType<typeof useRowWindow>;
