// Pointer drags of column edges and text measuring for auto-fit, shared by the grid and the details.
import { shownText } from "../../../shared/shownText";

/**
 * Captures the pointer and calls `move` with the pointer's travel in x on every move of the window,
 * until pointer-up or pointer-cancel; then `done`. Answers the function that ends the drag early.
 */
export function startPointerDrag(event: PointerEvent, move: (dx: number) => void, done?: () => void): () => void {
  event.preventDefault();
  const target = event.currentTarget as HTMLElement | null;
  const pointer = event.pointerId;
  try {
    target?.setPointerCapture?.(pointer);
  } catch {
    // a synthetic pointer cannot be captured; the window listeners still follow it
  }
  const startX = event.clientX;
  const onMove = (e: PointerEvent) => move(e.clientX - startX);
  const end = () => {
    window.removeEventListener("pointermove", onMove);
    window.removeEventListener("pointerup", end);
    window.removeEventListener("pointercancel", end);
    try {
      target?.releasePointerCapture?.(pointer);
    } catch {
      // the capture is already gone with its element
    }
    done?.();
  };
  window.addEventListener("pointermove", onMove);
  window.addEventListener("pointerup", end, { once: true });
  window.addEventListener("pointercancel", end, { once: true });
  return end;
}

const FONT = '13px "Segoe UI", "Microsoft YaHei", sans-serif';
let context: CanvasRenderingContext2D | null | undefined;

/** Width of the widest text in the auto-fit font, or null when the page has no canvas measurer. */
export function widestText(texts: readonly string[]): number | null {
  if (context === undefined) {
    try {
      context = document.createElement("canvas").getContext("2d");
    } catch {
      context = null;
    }
  }
  if (!context) return null;
  context.font = FONT;
  let widest = 0;
  // A cell shows at most the start of a long text; measuring all 32,767 characters of each would
  // hold the page up for nothing, the width being capped far below.
  for (const t of texts) widest = Math.max(widest, context.measureText(shownText(t)).width);
  return widest;
}
