// The review of the node's stage: the rows of the view shown (every row, the held duplicates, or the
// unmatched rows), the selected one, and the choices made on it: the source row taken for a duplicated
// key, and a similar source row confirmed by hand for an unmatched record.
import { computed } from "vue";
import { askConfirm, useLatestAnswer } from "../../../shared";
import type { UseLinkChain } from "../chain/useLinkChain";
import { candidatesFor, viewRowsOf, type RowView } from "../linkLogic";
import type { LinkStore } from "../linkStore";

export type LinkReviewStore = Pick<
  LinkStore,
  "view" | "selectedRow" | "node" | "currentNode" | "indexOfNode" | "showError" | "decide" | "confirmMatch"
>;

export function useLinkReview(store: LinkReviewStore, chain: Pick<UseLinkChain, "currentStage">) {
  const viewRows = computed<RowView>(() => viewRowsOf(chain.currentStage.value, store.view.value));
  const selected = computed(() => viewRows.value.row(store.selectedRow.value));
  const candidates = computed(() => candidatesFor(selected.value, chain.currentStage.value, store.node.value?.table));

  function chooseDuplicate(sourceRow: number) {
    const row = selected.value;
    if (row) store.decide(row.key, sourceRow);
  }

  // An answer of the question after the screen is gone changes nothing.
  const screenShown = useLatestAnswer().take();

  async function confirmCandidate(sourceRow: number) {
    const row = selected.value;
    if (!row || row.left === null) return;
    const target = store.node.value;
    const ok = await askConfirm(
      "确认将当前主表记录关联到该候选？请先核对下方原始字段，名称相似度不能证明是同一主体。",
      {
        title: "人工确认近似关联",
        okLabel: "确认关联",
        cancelLabel: "取消",
        // Confirming a candidate throws nothing away.
        defaultButton: "ok",
      },
    ).catch((error) => {
      store.showError(error);
      return false;
    });
    if (!ok || !screenShown()) return;
    // The confirmation belongs to the node it was asked on, wherever that is now; a node gone takes none.
    const index = store.indexOfNode(target);
    if (index >= 0) store.confirmMatch(index, row.left, sourceRow);
  }

  return { viewRows, selected, candidates, chooseDuplicate, confirmCandidate };
}

export type UseLinkReview = ReturnType<typeof useLinkReview>;
