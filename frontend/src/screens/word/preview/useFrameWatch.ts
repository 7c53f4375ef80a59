// Watches a layout preview's frame. The engine runs no listener on a document whose frame may not
// run scripts, whoever added it, so the frame is looked at once per animation frame instead: a scroll
// the preview did not make is reported, a click (the caret it leaves in the content) selects its
// pair, and a change of width or a picture that finished loading reports that the layout may have
// changed.
import { onScopeDispose } from "vue";

export interface FramePosition {
  top: number;
  left: number;
  root: Element;
}

export interface FrameWatchOptions {
  /** The frame's window once the document is rendered in it; null before, and once the preview is gone. */
  frameWindow: () => Window | null;
  /** The pictures of the rendered content. */
  images: () => ArrayLike<HTMLImageElement>;
  /** A scroll that the preview did not make itself. */
  onScroll: () => void;
  /** A click on an element of a pair (its `data-lk-pair`). */
  onSelect: (index: number) => void;
  /** The frame was made wider or narrower, or a picture finished loading. */
  onLayout: () => void;
}

/** True when a scroll position is the echo of the preview's own scroll to `made`: within 1 px on both axes. */
export function isOwnScroll(now: { top: number; left: number }, made: { top: number; left: number } | null): boolean {
  return !!made && Math.abs(now.top - made.top) <= 1 && Math.abs(now.left - made.left) <= 1;
}

/** Where the frame is scrolled, and the scrolls the preview makes itself: their echo is no scroll of the user's. */
export function createFrameScroll(frameWindow: () => Window | null) {
  // The position of the last scroll the preview made itself.
  let pendingScroll: { top: number; left: number } | null = null;

  function frameScroll(): FramePosition | null {
    const win = frameWindow();
    const root = win?.document.scrollingElement;
    return win && root ? { top: root.scrollTop, left: root.scrollLeft, root } : null;
  }

  function scrollFrameTo(top: number, left: number) {
    pendingScroll = { top, left };
    frameWindow()?.scrollTo(left, top);
  }

  /** Whether the position `now` is the echo of the preview's own last scroll; that scroll is forgotten either way. */
  function takeOwnScroll(now: { top: number; left: number }): boolean {
    const own = isOwnScroll(now, pendingScroll);
    pendingScroll = null;
    return own;
  }

  return { frameScroll, scrollFrameTo, takeOwnScroll };
}

export type FrameScroll = ReturnType<typeof createFrameScroll>;

/** Watches the frame; `scroll` is where it is scrolled, shared with whoever else scrolls it. */
export function useFrameWatch(
  options: FrameWatchOptions,
  scroll: FrameScroll = createFrameScroll(options.frameWindow),
) {
  const { frameScroll } = scroll;
  let watchHandle = 0;

  function onFrameScroll() {
    const now = frameScroll();
    if (!now) return;
    if (!scroll.takeOwnScroll(now)) options.onScroll();
  }

  function pendingImages(): number {
    let count = 0;
    for (const image of Array.from(options.images())) if (!image.complete) count++;
    return count;
  }

  function startWatching() {
    cancelAnimationFrame(watchHandle);
    let last = frameScroll();
    const start = options.frameWindow();
    // Only the width lays the document out anew: a taller or shorter frame (a status line shown above
    // it) moves nothing in it, and aligning two long previews again costs a good part of a frame.
    let width = start ? start.innerWidth : 0;
    let loading = pendingImages();
    const look = () => {
      watchHandle = requestAnimationFrame(look);
      const frameWindow = options.frameWindow();
      if (!frameWindow) return;
      const now = frameScroll();
      if (now && last && (now.top !== last.top || now.left !== last.left)) onFrameScroll();
      last = now;
      const selection = frameWindow.document.getSelection();
      if (selection && selection.type === "Caret" && selection.anchorNode) {
        const node = selection.anchorNode;
        const target = (node.nodeType === 1 ? (node as Element) : node.parentElement)?.closest("[data-lk-pair]");
        // A caret is what a click leaves; removing it lets the next click at the same place count too.
        selection.removeAllRanges();
        if (target) options.onSelect(Number(target.getAttribute("data-lk-pair")));
      }
      const nowWidth = frameWindow.innerWidth;
      const nowLoading = pendingImages();
      if (nowWidth !== width || nowLoading < loading) options.onLayout();
      width = nowWidth;
      loading = nowLoading;
    };
    watchHandle = requestAnimationFrame(look);
  }

  onScopeDispose(() => cancelAnimationFrame(watchHandle));

  return { startWatching, frameScroll, scrollFrameTo: scroll.scrollFrameTo };
}
