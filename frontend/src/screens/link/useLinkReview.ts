// What the result area shows of the node's stage: the view (every row, the held duplicates, or the
// unmatched rows to review) and the selected row, back at the first one whenever another view, node
// or the aggregation is shown.
import { computed, ref, watch, type Ref } from "vue";
import type { LinkStage } from "../../engines/association";
import { viewRowsOf, type LinkView, type RowView } from "./linkLogic";

export interface LinkReviewSource {
  currentStage: Readonly<Ref<LinkStage | null>>;
  currentNode: Readonly<Ref<number>>;
  aggregateOn: Readonly<Ref<boolean>>;
  /** Another view, node or the aggregation is shown: the list goes back to its top. */
  onSwitch: () => void;
}

export function useLinkReview({ currentStage, currentNode, aggregateOn, onSwitch }: LinkReviewSource) {
  const view = ref<LinkView>("all");
  const selectedRow = ref(0);
  const viewRows = computed<RowView>(() => viewRowsOf(currentStage.value, view.value));
  const selected = computed(() => viewRows.value.row(selectedRow.value));

  watch([view, currentNode, aggregateOn], () => {
    selectedRow.value = 0;
    onSwitch();
  });

  return { view, selectedRow, viewRows, selected };
}
