// The gaps and spacers that keep a layout preview in step with the other one: a gap stands where a
// pair missing on this side would be, a spacer levels a pair both sides show; and where a pair's
// content stands, for the workbench to measure both sides before it inserts anything. The gaps go
// with the preview.
import { onScopeDispose } from "vue";
import type { BlockPair } from "../../../engines/word";
import type { PreviewState } from "./previewState";
import type { PreviewMeasure } from "./previewTypes";
import type { PreviewMarks } from "./usePreviewMarks";

export function usePreviewGaps(preview: PreviewState, marks: Pick<PreviewMarks, "showCurrent">) {
  const { props, view, blockOf, pairElements } = preview;

  function makeGap(height: number, text: string): HTMLElement | null {
    const frameDocument = preview.frame.value?.contentDocument;
    if (!frameDocument) return null;
    const gap = frameDocument.createElement("div");
    gap.className = "lk-alignment-gap";
    gap.style.height = `${height}px`;
    gap.textContent = text;
    view.insertedGaps.push(gap);
    return gap;
  }

  /** Removes every gap and spacer. */
  function clearAlignment() {
    preview.forgetPairElements();
    for (const gap of view.insertedGaps) gap.remove();
    view.insertedGaps = [];
    view.gapsByPair.clear();
    // The status may name a gap that is gone now.
    if (view.frameWindow) marks.showCurrent(false);
  }

  function mappedElement(pair: BlockPair | undefined): Element | undefined {
    const block = pair && blockOf(pair);
    return block ? view.elementsById.get(block.id) : undefined;
  }

  /** The follower of each position in the pairs: the element of the next pair shown on this side. */
  function followersOfPairs(): (Element | undefined)[] {
    const followers: (Element | undefined)[] = [];
    let next: Element | undefined;
    for (let k = props.pairs.length - 1; k >= 0; k--) {
      followers[k] = next;
      next = mappedElement(props.pairs[k]) ?? next;
    }
    return followers;
  }

  /**
   * How many of the gaps for `indexes` (in the pairs' order, of the given heights), placed in that
   * order, land in or above what this side shows: each of the others lands below the gaps placed before
   * it and below the view's bottom edge, and moves nothing in view.
   */
  function gapsInView(indexes: readonly number[], heights: readonly number[]): number {
    if (!view.frameWindow) return indexes.length;
    const bottom = view.frameWindow.innerHeight;
    const positions = new Map(props.pairs.map((pair, at) => [pair.index, at]));
    const followers = followersOfPairs();
    let last: Element | undefined;
    for (let k = props.pairs.length - 1; k >= 0 && !last; k--) last = mappedElement(props.pairs[k]);
    const end = last ? last.getBoundingClientRect().bottom : 0;
    let above = 0;
    for (let k = 0; k < indexes.length; k++) {
      const at = positions.get(indexes[k]);
      const follower = at === undefined ? undefined : followers[at];
      if ((follower ? follower.getBoundingClientRect().top : end) + above > bottom) return k;
      above += heights[k];
    }
    return indexes.length;
  }

  /** Inserts a gap of the given height for each pair missing on this side, where its pair would be. */
  function placeGaps(indexes: readonly number[], heights: readonly number[]) {
    const positions = new Map(props.pairs.map((pair, at) => [pair.index, at]));
    // The follower of each position, found once: looking forward from every gap anew took 100 ms for
    // two thousand gaps beside a short document.
    const followers = followersOfPairs();
    indexes.forEach((index, k) => {
      const at = positions.get(index);
      if (at === undefined) return;
      const follower = followers[at];
      let predecessor: Element | undefined;
      for (let j = at - 1; j >= 0 && !predecessor; j--) {
        predecessor = view.gapsByPair.get(props.pairs[j].index) ?? mappedElement(props.pairs[j]);
      }
      if (!follower && !predecessor) return;
      const gap = makeGap(heights[k], "此侧缺失 · 对齐占位");
      if (!gap) return;
      gap.setAttribute("data-lk-pair", String(index));
      if (follower) follower.before(gap);
      else predecessor!.after(gap);
      view.gapsByPair.set(index, gap);
    });
    preview.forgetPairElements();
    marks.showCurrent(false);
  }

  /** Where the pair's content (its block or its gap) stands; null without it or before the render. */
  function measure(index: number): PreviewMeasure | null {
    const element = pairElements().get(index);
    const now = preview.scroll.frameScroll();
    if (!element || !now) return null;
    const box = element.getBoundingClientRect();
    return { top: box.top + now.top + preview.frameTop(), height: box.height };
  }

  /** Inserts a spacer of the given height before the pair's content (none of 1 px or less). */
  function padBefore(index: number, height: number) {
    const element = pairElements().get(index);
    if (!element || height <= 1) return;
    const spacer = makeGap(height, "对齐占位");
    if (spacer) element.before(spacer);
  }

  onScopeDispose(clearAlignment);

  return { clearAlignment, gapsInView, placeGaps, measure, padBefore };
}
