// What a layout preview tells the workbench about where it is scrolled and where a pair's content
// stands, and what it offers for keeping the two previews in step.

/** Where a preview is scrolled: the pair whose content stands near its top, and the fractions scrolled. */
export interface ScrollAnchor {
  anchor: number | null;
  offset: number | null;
  top: number;
  left: number;
}

/** A pair's content in the host page's coordinates (its top with the frame's scroll added), in CSS pixels. */
export interface PreviewMeasure {
  top: number;
  height: number;
}

/** What a layout preview offers for keeping the two in step. */
export interface PreviewHandle {
  syncTo(anchor: ScrollAnchor): void;
  gapsInView(indexes: readonly number[], heights: readonly number[]): number;
  placeGaps(indexes: readonly number[], heights: readonly number[]): void;
  measure(index: number): PreviewMeasure | null;
  padBefore(index: number, height: number): void;
  clearAlignment(): void;
}
