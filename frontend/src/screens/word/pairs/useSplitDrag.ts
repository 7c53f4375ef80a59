// Dragging the splitter between the two sides: from the press on the handle, every pointer move
// anywhere in the window sets the left side's width (20–80 % of the panel), until the first release.
import { onScopeDispose } from "vue";
import type { WordStore } from "../wordStore";

export type SplitDragStore = Pick<WordStore, "setLeftPercent">;

/** The left side's share of `box` in percent with the pointer at `clientX`, kept within 20..80. */
export function splitPercent(clientX: number, box: { left: number; width: number }): number {
  return Math.min(80, Math.max(20, ((clientX - box.left) / box.width) * 100));
}

export function useSplitDrag(store: SplitDragStore) {
  // The listeners of a drag under way; the screen going away ends it.
  let ending: (() => void) | null = null;

  /** Starts a drag over `panel`, the area whose width the sides share. */
  function dragSplit(panel: HTMLElement | null) {
    if (!panel) return;
    const move = (event: PointerEvent) =>
      store.setLeftPercent(splitPercent(event.clientX, panel.getBoundingClientRect()));
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
      if (ending === up) ending = null;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    ending = up;
  }

  onScopeDispose(() => ending?.());

  return { dragSplit };
}

export type UseSplitDrag = ReturnType<typeof useSplitDrag>;
