// The block alignment of the two documents: run anew (in a worker) whenever the documents or the
// 忽略首尾空白 option change. An answer that a newer alignment overtook is dropped, and so is one that
// arrives once the screen is gone.
import { useLatestAnswer } from "../../../shared";
import type { WordStore } from "../wordStore";
import { alignDocuments } from "./alignDocuments";

export type WordAlignmentStore = Pick<
  WordStore,
  | "documents"
  | "ignoreEdgeWhitespace"
  | "clearMessages"
  | "showError"
  | "setPairs"
  | "invalidatePairs"
  | "setIgnoreEdgeWhitespace"
>;

export interface RecomputeOptions {
  /** An alert already shown stays (the first of two opens failed); default: it goes. */
  keepMessages?: boolean;
}

export function useWordAlignment(store: WordAlignmentStore) {
  const aligns = useLatestAnswer();

  /** Aligns the two documents anew; without both loaded the pair list stays empty. */
  async function recomputePairs({ keepMessages = false }: RecomputeOptions = {}): Promise<void> {
    if (!keepMessages) store.clearMessages();
    const current = aligns.take();
    store.invalidatePairs();
    const { left, right } = store.documents.value;
    if (!left || !right) return;
    try {
      const result = await alignDocuments(left.blocks, right.blocks, store.ignoreEdgeWhitespace.value);
      if (current()) store.setPairs(result);
    } catch (error) {
      if (current()) {
        store.showError(error);
        store.setPairs([]);
      }
    }
  }

  /** The 忽略首尾空白 option changed: blanks at either end of a block count or not, so the pairs are found anew. */
  function setIgnoreEdgeWhitespace(on: boolean) {
    store.setIgnoreEdgeWhitespace(on);
    void recomputePairs();
  }

  return { recomputePairs, setIgnoreEdgeWhitespace };
}

export type UseWordAlignment = ReturnType<typeof useWordAlignment>;
