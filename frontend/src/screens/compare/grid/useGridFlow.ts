// The sheet grid's sequences across scrolling and paging: a scroll of the viewport and one the screen
// asks for decide a load in the next frame, a jump loads at once and keeps the band, a new size of the
// viewport loads what it shows, and the grid loads once it is mounted.
import { watch } from "vue";
import { whenMounted } from "../../../shared/useScreenEvents";
import type { GridStore } from "./gridStore";
import type { GridPaging } from "./useGridPaging";
import type { GridScale } from "./useGridScale";

export type GridFlowStore = Pick<GridStore, "viewport" | "setViewSize">;

export interface GridFlowUses {
  scale: Pick<GridScale, "followScroll" | "scrollToOffsets" | "scrollToRow">;
  paging: Pick<GridPaging, "loadPage" | "scheduleLoad">;
}

export function useGridFlow(store: GridFlowStore, { scale, paging }: GridFlowUses) {
  /** The viewport's scroll event. */
  function onGridScroll(): void {
    scale.followScroll();
    paging.scheduleLoad();
  }

  function scrollTo(top: number, left?: number): void {
    scale.scrollToOffsets(top, left);
    // The load decision is made in this frame, with the pane that is being followed, not in the next
    // one when the echo of this scroll arrives.
    paging.scheduleLoad();
  }

  /** Shows display row `position` at the top of the view, with the page fetched ahead for it if any. */
  function jump(position: number): void {
    scale.scrollToRow(position);
    paging.loadPage(true, true);
  }

  function refresh(): void {
    paging.loadPage(true);
  }

  // The viewport's size, observed once it is in the document; a new size loads what it shows.
  watch(
    store.viewport,
    (el, _, onCleanup) => {
      if (!el || typeof ResizeObserver === "undefined") return;
      const observer = new ResizeObserver((entries) => {
        const box = entries[entries.length - 1].contentRect;
        store.setViewSize(box.width, box.height);
        paging.loadPage(true);
      });
      observer.observe(el);
      onCleanup(() => observer.disconnect());
    },
    { immediate: true, flush: "post" },
  );

  whenMounted(() => paging.loadPage(true));

  return { onGridScroll, scrollTo, jump, refresh };
}
