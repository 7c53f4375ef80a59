// The Word workbench's state and the named actions that change it: the two documents and their path
// boxes, the aligned pairs and the selected one, how they are shown (structured list or layout
// previews, filter, search, scrolling together, the split between the sides) and the screen's one
// busy flag and alert. Nothing else writes this state: the composables read it and call these actions.
import { computed, ref, shallowRef, type Ref, type WritableComputedRef } from "vue";
import { errorText as failureText, type Document } from "../../bridge";
import type { BlockPair } from "../../engines/word";
import { otherSide, perSide, useLatestAnswer, useScreenStatus, type DisplayFilter, type Side } from "../../shared";

/** The structured list of blocks, or the two previews in the documents' own layout. */
export type ViewMode = "structured" | "original";

/** A ref that only the store's actions write: read-only to everyone it is handed to. */
const readOnly = <T>(source: Ref<T>): Readonly<Ref<Readonly<T>>> => source;

/** A control's v-model over the store: it reads `source`, and a change goes through the action `write`. */
export function actionModel<T>(source: Readonly<Ref<T>>, write: (value: T) => void): WritableComputedRef<T> {
  return computed({ get: () => source.value, set: write });
}

export function createWordStore() {
  const status = useScreenStatus();
  const viewMode = ref<ViewMode>("original");
  const syncScroll = ref(true);
  // Documents are big records: held whole, replaced whole.
  const documents = shallowRef(perSide<Document | null>(() => null));
  const pathTexts = ref(perSide(() => ""));
  const displayFilter = ref<DisplayFilter>("all");
  const ignoreEdgeWhitespace = ref(false);
  const pairs = shallowRef<readonly BlockPair[]>([]);
  /** The selected pair's index; -1 for none. */
  const currentPair = ref(-1);
  const searchText = ref("");
  /** Width of the left side in percent. */
  const leftPercent = ref(50);
  /** The side the user last pointed at or scrolled. */
  const activeSide = ref<Side>("left");
  /** Opens of a document: only the latest one's answer is used, none once the screen is gone. */
  const opens = useLatestAnswer();

  const bothLoaded = computed(() => !!documents.value.left && !!documents.value.right);
  /** What the reader did not compare: the left document's notes, then the right one's, each once. */
  const coverageWarnings = computed(() => [
    ...new Set([...(documents.value.left?.warnings ?? []), ...(documents.value.right?.warnings ?? [])]),
  ]);

  /** The pairs no longer describe the documents shown. */
  function invalidatePairs() {
    pairs.value = [];
    currentPair.value = -1;
  }

  /** A side holds `doc` now; its box shows the path that was read. */
  function setDocument(side: Side, doc: Document) {
    documents.value = { ...documents.value, [side]: doc };
    pathTexts.value[side] = doc.path;
    invalidatePairs();
  }

  /** Both sides read again: each box shows its new path, or nothing for a side without a document. */
  function setDocuments(both: Record<Side, Document | null>) {
    documents.value = { ...both };
    pathTexts.value = perSide((side) => both[side]?.path ?? "");
    invalidatePairs();
  }

  /** The documents, their boxes and the active side change places. */
  function swapSides() {
    const { left, right } = documents.value;
    documents.value = { left: right, right: left };
    pathTexts.value = { left: pathTexts.value.right, right: pathTexts.value.left };
    activeSide.value = otherSide(activeSide.value);
    invalidatePairs();
  }

  /** A failure of the second of two opens, shown below the first one's failure (`earlier`, may be ""). */
  function showErrorAfter(earlier: string, error: unknown) {
    const text = failureText(error);
    status.errorText.value = earlier ? `${earlier}\n${text}` : text;
  }

  /** The first of two opens failed with `earlier`: that alert stays, above whatever the second one showed. */
  function keepEarlierError(earlier: string) {
    const now = status.errorText.value;
    if (earlier && !now.includes(earlier)) status.errorText.value = now ? `${earlier}\n${now}` : earlier;
  }

  /** The filter and the search let every pair through, so that a pair gone to is listed. */
  function showAllPairs() {
    displayFilter.value = "all";
    searchText.value = "";
  }

  return {
    ...status,
    viewMode: readOnly(viewMode),
    syncScroll: readOnly(syncScroll),
    documents: readOnly(documents),
    pathTexts: readOnly(pathTexts),
    displayFilter: readOnly(displayFilter),
    ignoreEdgeWhitespace: readOnly(ignoreEdgeWhitespace),
    pairs: readOnly(pairs),
    currentPair: readOnly(currentPair),
    searchText: readOnly(searchText),
    leftPercent: readOnly(leftPercent),
    activeSide: readOnly(activeSide),
    opens,
    bothLoaded,
    coverageWarnings,
    invalidatePairs,
    setDocument,
    setDocuments,
    swapSides,
    showErrorAfter,
    keepEarlierError,
    showAllPairs,
    setPairs: (aligned: readonly BlockPair[]) => void (pairs.value = aligned),
    setPathText: (side: Side, text: string) => void (pathTexts.value[side] = text),
    setCurrentPair: (index: number) => void (currentPair.value = index),
    setActiveSide: (side: Side) => void (activeSide.value = side),
    showView: (mode: ViewMode) => void (viewMode.value = mode),
    setSyncScroll: (on: boolean) => void (syncScroll.value = on),
    setIgnoreEdgeWhitespace: (on: boolean) => void (ignoreEdgeWhitespace.value = on),
    setDisplayFilter: (filter: DisplayFilter) => void (displayFilter.value = filter),
    setSearchText: (text: string) => void (searchText.value = text),
    setLeftPercent: (percent: number) => void (leftPercent.value = percent),
  };
}

export type WordStore = ReturnType<typeof createWordStore>;
