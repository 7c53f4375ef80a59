// Merged ranges of the sheet grid: the cells they hide and the blocks drawn over them in the scroll
// area and in the fixed band. The index of the sheet's ranges is the store's.
import { computed } from "vue";
import { mergedOverlays, type MergeOverlay } from "./gridLogic";
import type { GridStore } from "./gridStore";

export type GridMergesStore = Pick<
  GridStore,
  "mergeIndex" | "loadedPage" | "frozenBand" | "columnOffsets" | "pitch" | "isCellSelected"
>;

// Without merged ranges the lists stay the same empty one, so a page answer re-renders only the rows.
const NO_OVERLAYS: MergeOverlay[] = [];

export function useGridMerges(store: GridMergesStore) {
  const { mergeIndex, columnOffsets, pitch, isCellSelected } = store;

  const hidden = (row: number | null, col: number) => mergeIndex.value.cover(row, col) !== null;

  const overlays = computed(() =>
    mergeIndex.value.size === 0
      ? NO_OVERLAYS
      : mergedOverlays(store.loadedPage.value.rows, 0, mergeIndex.value, columnOffsets.value, pitch, (r, c) =>
          isCellSelected(r.row, c, r.index),
        ),
  );
  const bandOverlays = computed(() =>
    mergedOverlays(store.frozenBand.value, 0, mergeIndex.value, columnOffsets.value, pitch, (r, c) =>
      isCellSelected(r.row, c, -1),
    ),
  );

  return { hidden, overlays, bandOverlays };
}

export type GridMerges = ReturnType<typeof useGridMerges>;
