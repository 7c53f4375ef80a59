// The two panes kept in step: the other pane follows a scroll while scrolling is synchronised, and a
// column width set on one side is set on the column it maps to on the other; the details pane reads
// both panes' widths.
import { computed, ref, watch } from "vue";
import type { Side } from "../../../bridge";
import { mirroredColumn, otherSide } from "../compareLogic";
import type { CompareStore } from "../compareStore";

export type MirrorStore = Pick<
  CompareStore,
  "sideMeta" | "rules" | "activeSide" | "gridLeft" | "gridRight" | "widthsTick" | "grid" | "widthsChanged"
>;

export function useCompareMirror(store: MirrorStore) {
  const { sideMeta, rules, activeSide, gridLeft, gridRight, widthsTick, grid } = store;
  const syncScroll = ref(true);
  const leftWidths = computed(() => (widthsTick.value, gridLeft.value?.getWidths() ?? []));
  const rightWidths = computed(() => (widthsTick.value, gridRight.value?.getWidths() ?? []));

  function mirrorScroll(side: Side, top: number, left: number) {
    if (syncScroll.value) grid(otherSide(side))?.scrollTo(top, left);
  }

  watch(syncScroll, (on) => {
    if (!on) return;
    const from = grid(activeSide.value);
    if (from) {
      const { top, left } = from.getScroll();
      grid(otherSide(activeSide.value))?.scrollTo(top, left);
    }
  });

  function mirrorColumnWidth(side: Side, col: number, width: number) {
    const from = sideMeta[side];
    const to = sideMeta[otherSide(side)];
    store.widthsChanged();
    if (!from || col >= from.columns.length) return;
    const target = to ? mirroredColumn(rules.mode, rules.mappings, from, to, side, col) : col;
    if (target < 0) return;
    grid(otherSide(side))?.setWidth(target, width);
    store.widthsChanged();
  }

  return { syncScroll, leftWidths, rightWidths, mirrorScroll, mirrorColumnWidth };
}

export type CompareMirror = ReturnType<typeof useCompareMirror>;
