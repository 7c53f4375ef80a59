// Merged ranges of the sheet grid: the index of the sheet's ranges, the cells they hide and the
// blocks drawn over them in the scroll area and in the fixed band.
import { computed, type Ref } from "vue";
import type { Meta, ViewRow } from "../../../bridge/records";
import { MergeIndex, mergedOverlays, type MergeOverlay } from "./gridLogic";

export interface GridMergesOptions {
  meta: Ref<Meta | null>;
  /** The loaded rows of the scroll area. */
  rows: () => readonly ViewRow[];
  /** The rows of the fixed band. */
  band: () => readonly ViewRow[];
  columnOffsets: Ref<readonly number[]>;
  pitch: number;
  /** Whether a cell is selected; `index` is -1 in the band. */
  isCellSelected: (row: number | null, col: number, index: number) => boolean;
}

// Without merged ranges the lists stay the same empty one, so a page answer re-renders only the rows.
const NO_OVERLAYS: MergeOverlay[] = [];

export function useGridMerges(options: GridMergesOptions) {
  const { meta, columnOffsets, pitch, isCellSelected } = options;
  const mergeIndex = computed(() => new MergeIndex(meta.value?.merges ?? []));

  const hidden = (row: number | null, col: number) => mergeIndex.value.cover(row, col) !== null;

  const overlays = computed(() =>
    mergeIndex.value.size === 0
      ? NO_OVERLAYS
      : mergedOverlays(options.rows(), 0, mergeIndex.value, columnOffsets.value, pitch, (r, c) =>
          isCellSelected(r.row, c, r.index),
        ),
  );
  const bandOverlays = computed(() =>
    mergedOverlays(options.band(), 0, mergeIndex.value, columnOffsets.value, pitch, (r, c) => isCellSelected(r.row, c, -1)),
  );

  return { mergeIndex, hidden, overlays, bandOverlays };
}
