// The two layout previews kept in step: gaps stand in for content one side lacks, spacers level the
// content both have, and scrolling one preview scrolls the other to the same content. Aligning runs
// once per 60 ms burst of the previews' `ready`, in batches that give the window its turn in between.
import { onScopeDispose, type ComponentPublicInstance } from "vue";
import { alignmentPads, type BlockPair } from "../../../engines/word";
import { otherSide, perSide, SIDES, type Side } from "../../../shared";
import type { WordStore } from "../wordStore";
import type { PreviewHandle, PreviewMeasure, ScrollAnchor } from "./previewTypes";

export type PreviewSyncStore = Pick<WordStore, "pairs" | "syncScroll" | "activeSide" | "setActiveSide">;

// Gaps placed in one turn of the window while the rest of an alignment waits: each batch has its side
// laid out again, about 30 ms for a few hundred gaps beside a short document.
const GAP_BATCH = 300;

export function usePreviewSync(store: PreviewSyncStore) {
  const previewPanes = perSide<PreviewHandle | null>(() => null);
  const scrollStates = perSide<ScrollAnchor | null>(() => null);
  let aligning = false;
  let alignTimer: ReturnType<typeof setTimeout> | undefined;
  let previewAlignSerial = 0;

  /** The preview of a side, as its template ref gives it (null once it is gone). */
  function setPreview(side: Side, instance: PreviewHandle | Element | ComponentPublicInstance | null) {
    previewPanes[side] = (instance as PreviewHandle | null) ?? null;
  }

  function alignPreviews() {
    clearTimeout(alignTimer);
    alignTimer = setTimeout(() => {
      const serial = ++previewAlignSerial;
      const { left, right } = previewPanes;
      aligning = false;
      if (!left || !right) return;
      if (!store.syncScroll.value) {
        left.clearAlignment();
        right.clearAlignment();
        return;
      }
      aligning = true;
      const all = store.pairs.value;
      // Each gap takes the height of its pair on the other side, read before anything is inserted:
      // every reading after an insertion has that side laid out anew, which with two thousand gaps
      // beside a short document costs a good part of the frame budget each time. A gap followed by
      // another gap takes the whole distance to the next pair there, margins and page breaks
      // included, where a spacer between the two would otherwise level them.
      const plan = (here: PreviewHandle, there: PreviewHandle, missing: (pair: BlockPair) => boolean) => {
        const indexes: number[] = [];
        const heights: number[] = [];
        let next: PreviewMeasure | null = null;
        for (let k = all.length - 1; k >= 0; k--) {
          const box = missing(all[k]) ? there.measure(all[k].index) : null;
          if (box) {
            indexes.push(all[k].index);
            heights.push(next ? Math.max(box.height, next.top - box.top) : box.height);
          }
          next = box;
        }
        indexes.reverse();
        heights.reverse();
        // The gaps that land in view are placed, in the pairs' order, with the spacers that level
        // what is in view, in one turn; the others below them a batch per turn of the window, as
        // they move nothing in view, and the spacers for the whole document in the last turn.
        const inView = here.gapsInView(indexes, heights);
        return { here, indexes, heights, inView };
      };
      // Both sides are read before either is written to.
      const sides = [plan(left, right, (p) => !p.left && !!p.right), plan(right, left, (p) => !p.right && !!p.left)];
      const indexes = all.map((pair) => pair.index);
      // Spacers level the pairs before `upTo` (a position in the pairs), read twice.
      const level = (upTo: number) => {
        const some = indexes.slice(0, upTo);
        for (let pass = 0; pass < 2; pass++) {
          const leftTops = some.map((index) => left.measure(index)?.top ?? null);
          const rightTops = some.map((index) => right.measure(index)?.top ?? null);
          for (const pad of alignmentPads(some, leftTops, rightTops))
            (SIDES[pad.side] === "left" ? left : right).padBefore(pad.index, pad.height);
        }
      };
      // The pairs before the first gap left for later are complete once the gaps in view are placed.
      const firstLater = Math.min(
        ...sides.map((side) =>
          side.inView < side.indexes.length ? indexes.indexOf(side.indexes[side.inView]) : indexes.length,
        ),
      );
      const batches: (() => void)[] = [];
      for (const side of sides) {
        side.here.clearAlignment();
        side.here.placeGaps(side.indexes.slice(0, side.inView), side.heights.slice(0, side.inView));
        for (let start = side.inView; start < side.indexes.length; start += GAP_BATCH) {
          const end = Math.min(side.indexes.length, start + GAP_BATCH);
          batches.push(() => side.here.placeGaps(side.indexes.slice(start, end), side.heights.slice(start, end)));
        }
      }
      if (batches.length) level(firstLater);
      const finish = () => {
        level(indexes.length);
        requestAnimationFrame(() => {
          if (serial === previewAlignSerial) aligning = false;
        });
      };
      // Each batch is laid out and painted before the next: the window gets its turn in between.
      const step = () => {
        if (
          serial !== previewAlignSerial ||
          previewPanes.left !== left ||
          previewPanes.right !== right ||
          store.pairs.value !== all
        )
          return;
        const batch = batches.shift();
        if (!batch) return finish();
        batch();
        requestAnimationFrame(() => setTimeout(step, 0));
      };
      step();
    }, 60);
  }

  /** A scroll the user made in a side's preview: that side is active, and the other one follows it. */
  function onPreviewScroll(side: Side, anchor: ScrollAnchor) {
    if (aligning) return;
    scrollStates[side] = anchor;
    store.setActiveSide(side);
    if (store.syncScroll.value) previewPanes[otherSide(side)]?.syncTo(anchor);
  }

  /** The other preview goes to where the active one was last scrolled. */
  function followActive() {
    const side = store.activeSide.value;
    const state = scrollStates[side];
    if (state) previewPanes[otherSide(side)]?.syncTo(state);
  }

  // Nothing is aligned once the screen is gone.
  onScopeDispose(() => {
    clearTimeout(alignTimer);
    previewAlignSerial++;
  });

  return { setPreview, alignPreviews, onPreviewScroll, followActive };
}

export type UsePreviewSync = ReturnType<typeof usePreviewSync>;
