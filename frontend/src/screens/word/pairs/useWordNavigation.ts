// Which pairs the structured view lists and moving between them: the display filter and the search,
// the changed pairs and the steps through them, the chapters of the headings, and bringing a
// selected pair into view in a list that draws only the rows near its view.
import { computed, nextTick, onScopeDispose, shallowRef, type ShallowRef } from "vue";
import { perSide, type DiffDirection, type Side } from "../../../shared";
import { changedTarget, chaptersOf, pairRowId, visiblePairsOf } from "../wordLogic";
import type { WordStore } from "../wordStore";

export type WordNavigationStore = Pick<
  WordStore,
  | "pairs"
  | "currentPair"
  | "displayFilter"
  | "searchText"
  | "syncScroll"
  | "activeSide"
  | "setCurrentPair"
  | "showAllPairs"
>;

/** A list of pairs as navigation reaches it: it can place a row it has not drawn near its view. */
export interface PairListHandle {
  /** Scrolls to where the row of the pair `key` is estimated to be; false when the list has no such row. */
  scrollToKey(key: number): boolean;
}

/** How often a row of a long list is brought near the view before it is given up on. */
const REVEAL_ATTEMPTS = 6;

export function useWordNavigation(store: WordNavigationStore) {
  const visiblePairs = computed(() =>
    visiblePairsOf(store.pairs.value, store.displayFilter.value, store.searchText.value),
  );
  const changedPairs = computed(() => store.pairs.value.filter((pair) => pair.status !== "相同"));
  const chapters = computed(() => chaptersOf(store.pairs.value));
  /** The chapter select's value: the selected pair when it is a chapter, else the first option. */
  const chapterValue = computed(() =>
    chapters.value.some((c) => c.value === store.currentPair.value) ? store.currentPair.value : -1,
  );
  const selected = computed(() => store.pairs.value[store.currentPair.value] ?? null);

  /** The lists of the structured view, as they are drawn: one of both sides, or a column per side. */
  const lists: { sync: ShallowRef<PairListHandle | null>; columns: Record<Side, ShallowRef<PairListHandle | null>> } = {
    sync: shallowRef(null),
    columns: perSide(() => shallowRef(null)),
  };

  // The animation frames that steps and reveals wait for; none of them runs once the screen is gone.
  const frames = new Set<number>();
  let ended = false;
  const inNextFrame = (step: () => void) => {
    if (ended) return;
    const frame = requestAnimationFrame(() => {
      frames.delete(frame);
      step();
    });
    frames.add(frame);
  };
  onScopeDispose(() => {
    ended = true;
    frames.forEach(cancelAnimationFrame);
  });

  /** Selects a pair and centres its row in the list shown (-1 clears the selection). */
  function selectPair(index: number) {
    store.setCurrentPair(index);
    if (index < 0) return;
    const side = store.activeSide.value;
    const sync = store.syncScroll.value;
    const id = pairRowId(sync ? null : side, index);
    // A long list draws only the rows near its view, and places the rows not yet drawn by an
    // estimate of their height: bring the row there, and once the rows drawn there are measured, again
    // from the better estimate, until it is drawn; then centre it.
    const windowed = sync ? lists.sync.value : lists.columns[side].value;
    const reveal = (attempt: number) => {
      if (store.currentPair.value !== index) return;
      const element = document.getElementById(id);
      if (element) {
        element.scrollIntoView({ block: "center" });
        return;
      }
      if (attempt === REVEAL_ATTEMPTS || !windowed?.scrollToKey(index)) return;
      void nextTick(() => inNextFrame(() => reveal(attempt + 1)));
    };
    reveal(0);
  }

  /** Goes to a changed pair with every pair listed (filter and search let all through). */
  function gotoChangedPair(direction: DiffDirection) {
    const changed = changedPairs.value;
    if (changed.length === 0) return;
    store.showAllPairs();
    const target = changedTarget(changed, store.currentPair.value, direction);
    // After the list is drawn unfiltered.
    inNextFrame(() => selectPair(target.index));
  }

  /** A chapter chosen (-1, the first option, clears the selection), with every pair listed. */
  function chooseChapter(index: number) {
    store.showAllPairs();
    selectPair(index);
  }

  /** In the next frame (once the lists of the other scroll mode are drawn), the selected pair is brought into view again. */
  function revealSelected() {
    inNextFrame(() => {
      if (store.currentPair.value >= 0) selectPair(store.currentPair.value);
    });
  }

  return {
    visiblePairs,
    changedPairs,
    chapters,
    chapterValue,
    selected,
    lists,
    selectPair,
    gotoChangedPair,
    chooseChapter,
    revealSelected,
  };
}

export type UseWordNavigation = ReturnType<typeof useWordNavigation>;
