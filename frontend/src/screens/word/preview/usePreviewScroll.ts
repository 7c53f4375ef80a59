// Where a layout preview is scrolled, told as the pair whose content stands near its top, and
// scrolling it to where the other preview is: the same content at the same height on screen.
import type { PreviewState } from "./previewState";
import type { ScrollAnchor } from "./previewTypes";

export function usePreviewScroll(preview: PreviewState) {
  const { pairElements, frameTop } = preview;
  const { frameScroll, scrollFrameTo } = preview.scroll;

  function scrollAnchor(): ScrollAnchor {
    const now = frameScroll();
    // Entries are in document order, so their tops only grow: the anchor is the last one at most
    // 40 px from the top of the frame, or the first one.
    let anchor: number | null = null;
    let element: Element | null = null;
    for (const [index, candidate] of pairElements()) {
      if (anchor !== null && candidate.getBoundingClientRect().top > 40) break;
      anchor = index;
      element = candidate;
    }
    const range = (size: number, client: number) => Math.max(0, size - client);
    const vertical = now ? range(now.root.scrollHeight, now.root.clientHeight) : 0;
    const horizontal = now ? range(now.root.scrollWidth, now.root.clientWidth) : 0;
    return {
      anchor,
      offset: element ? element.getBoundingClientRect().top + frameTop() : null,
      top: now && vertical > 0 ? now.top / vertical : 0,
      left: now && horizontal > 0 ? now.left / horizontal : 0,
    };
  }

  function syncTo(anchor: ScrollAnchor) {
    const now = frameScroll();
    if (!now) return;
    const maxTop = Math.max(0, now.root.scrollHeight - now.root.clientHeight);
    const element = anchor.anchor === null ? undefined : pairElements().get(anchor.anchor);
    let top =
      element && anchor.offset !== null
        ? now.top + element.getBoundingClientRect().top + frameTop() - anchor.offset
        : anchor.top * maxTop;
    top = Math.min(Math.max(Math.round(top), 0), maxTop);
    const left = Math.round(anchor.left * Math.max(0, now.root.scrollWidth - now.root.clientWidth));
    if (Math.abs(top - now.top) <= 1 && Math.abs(left - now.left) <= 1) return;
    scrollFrameTo(top, left);
  }

  return { scrollAnchor, syncTo };
}
