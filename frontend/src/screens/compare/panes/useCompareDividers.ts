// The two dividers: between the left and right panes (a share of the width) and above the details
// pane (its height, with a minimum that follows the frozen header rows), by pointer and by keys.
import { computed, nextTick, onScopeDispose, ref, watch, type Ref } from "vue";
import { detailRowHeight } from "../../../shared/rowHeight";
import {
  clampDetailsHeight as clampDetails,
  clampPanePercent as clampPane,
  detailsMinHeight as minDetailsHeight,
  followDetailsMin,
} from "../compareLogic";
import type { CompareStore } from "../compareStore";
import { useWindowListener, whenMounted } from "../../../shared/useScreenEvents";

/** The header band from the store, the two regions the dividers measure, and what a drag starts. */
export type CompareDividerSource = Pick<CompareStore, "freezeHeader" | "headerRow"> & {
  /** The region of the two panes and the details region (template refs). */
  gridRegion: Ref<HTMLElement | null>;
  detailsRegion: Ref<HTMLElement | null>;
  /** A drag begins (the context menu closes). */
  onDragStart: () => void;
};

export function useCompareDividers(source: CompareDividerSource) {
  const { freezeHeader, headerRow, gridRegion, detailsRegion } = source;
  const detailPitch = detailRowHeight();
  const leftPanePercent = ref(50);
  // At the start as high as its minimum with one frozen header row: caption, letters, header, two rows.
  const detailsHeight = ref(5 * detailPitch + 18);
  const detailsOpen = ref(true);
  const draggingSplitter = ref<null | "columns" | "rows">(null);
  const detailsMinHeight = computed(() => minDetailsHeight(detailPitch, freezeHeader.value, headerRow.value));

  watch(detailsMinHeight, (n, o) => {
    detailsHeight.value = followDetailsMin(detailsHeight.value, o, n);
  });

  const regionWidth = () => gridRegion.value?.clientWidth ?? window.innerWidth;
  const clampPanePercent = (p: number) => clampPane(p, regionWidth());
  const clampDetailsHeight = (h: number) =>
    clampDetails(h, {
      innerHeight: window.innerHeight,
      regionTop: gridRegion.value ? gridRegion.value.getBoundingClientRect().top : 104,
      minHeight: detailsMinHeight.value,
    });

  let endDrag: (() => void) | null = null;

  function startSplitterDrag(kind: "columns" | "rows", event: PointerEvent) {
    if (event.button !== 0) return;
    if ((event.target as Element | null)?.closest?.(".detail-toggle")) return;
    event.preventDefault();
    endDrag?.();
    source.onDragStart();
    draggingSplitter.value = kind;
    const handle = event.currentTarget as HTMLElement;
    try {
      handle.setPointerCapture(event.pointerId);
    } catch {
      // capture is a nicety; the window listeners carry the drag
    }
    const rect = gridRegion.value?.getBoundingClientRect() ?? new DOMRect(0, 0, window.innerWidth, 0);
    const startY = event.clientY;
    const drawn = detailsRegion.value?.offsetHeight || detailsHeight.value;
    if (kind === "rows") detailsOpen.value = true;
    const move = (e: PointerEvent) => {
      if (kind === "columns") {
        leftPanePercent.value = clampPanePercent(((e.clientX - rect.left - 3.5) / (rect.width - 7)) * 100);
      } else {
        detailsHeight.value = clampDetailsHeight(drawn + startY - e.clientY);
      }
    };
    const stop = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", stop);
      window.removeEventListener("pointercancel", stop);
      try {
        handle.releasePointerCapture(event.pointerId);
      } catch {
        // already released
      }
      draggingSplitter.value = null;
      endDrag = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", stop);
    window.addEventListener("pointercancel", stop);
    endDrag = stop;
  }

  function onColumnDividerKey(event: KeyboardEvent) {
    const step: Record<string, number | "home"> = { ArrowLeft: -2, ArrowRight: 2, Home: "home" };
    const s = step[event.key];
    if (s === undefined) return;
    event.preventDefault();
    leftPanePercent.value = s === "home" ? 50 : clampPanePercent(leftPanePercent.value + s);
  }

  function onDetailsDividerKey(event: KeyboardEvent) {
    let next: number | null = null;
    if (event.key === "ArrowUp") next = clampDetailsHeight(detailsHeight.value + 20);
    else if (event.key === "ArrowDown") next = clampDetailsHeight(detailsHeight.value - 20);
    else if (event.key === "Home") next = detailsMinHeight.value;
    if (next === null) return;
    event.preventDefault();
    detailsHeight.value = next;
    detailsOpen.value = true;
  }

  function resetDetails() {
    detailsHeight.value = detailsMinHeight.value;
    detailsOpen.value = true;
  }

  function reclampPanes() {
    leftPanePercent.value = clampPanePercent(leftPanePercent.value);
    detailsHeight.value = clampDetailsHeight(detailsHeight.value);
  }

  useWindowListener("resize", reclampPanes);
  whenMounted(() => void nextTick(reclampPanes));
  onScopeDispose(() => endDrag?.());

  return {
    /** The regions the dividers measure, for the view's template refs. */
    gridRegion,
    detailsRegion,
    leftPanePercent,
    detailsHeight,
    detailsOpen,
    draggingSplitter,
    detailsMinHeight,
    startSplitterDrag,
    onColumnDividerKey,
    onDetailsDividerKey,
    resetDetails,
  };
}

export type CompareDividers = ReturnType<typeof useCompareDividers>;
