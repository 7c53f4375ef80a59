// Counting and summing the result by groups once the chain is complete, and what the table shows: the
// groups, or the rows of the view. The group and sum columns are kept by identity, so unticking a field
// before them leaves them on their columns; a summed column that is gone drops out of the sums.
import { computed, watch } from "vue";
// A failure is shown as it stands: the back end's message, or a refusal of the page.
import { errorText as failureText } from "../../../bridge";
import {
  aggregateGroups,
  aggregateHeaders,
  columnHeader,
  type LinkRelation,
  type LinkStatus,
} from "../../../engines/association";
import type { UseLinkChain } from "../chain/useLinkChain";
import type { LinkStore } from "../linkStore";
import type { UseLinkReview } from "../review/useLinkReview";

export type LinkAggregateStore = Pick<
  LinkStore,
  "aggregateOn" | "groupColumnId" | "sumColumnIds" | "setAggregate" | "setGroupColumn" | "setSumColumns"
>;

export function useLinkAggregate(
  store: LinkAggregateStore,
  chain: Pick<UseLinkChain, "currentStage" | "chainComplete">,
  review: Pick<UseLinkReview, "viewRows">,
) {
  const { aggregateOn, groupColumnId, sumColumnIds } = store;
  const { currentStage, chainComplete } = chain;
  const { viewRows } = review;

  /** The 关联后汇总 switch. */
  const switchedOn = computed({ get: () => aggregateOn.value, set: (on: boolean) => store.setAggregate(on) });

  const stageColumns = computed(() => currentStage.value?.outputColumns ?? []);
  const groupColumn = computed({
    get: () => (groupColumnId.value === null ? 0 : stageColumns.value.indexOf(groupColumnId.value)),
    set: (column: number) => store.setGroupColumn(stageColumns.value[column] ?? null),
  });
  const sumColumns = computed({
    get: () => sumColumnIds.value.map((id) => stageColumns.value.indexOf(id)).filter((c) => c >= 0),
    set: (columns: number[]) =>
      store.setSumColumns(columns.map((c) => stageColumns.value[c]).filter((id) => id !== undefined)),
  });

  const aggregateResult = computed(() => {
    const stage = currentStage.value;
    if (!aggregateOn.value || !stage || !chainComplete.value) return null;
    if (groupColumn.value < 0) {
      return { rows: [], error: `分组字段“${columnHeader(groupColumnId.value!)}”已不在结果中，请重新选择分组` };
    }
    try {
      return {
        rows: aggregateGroups(stage.output, groupColumn.value, sumColumns.value, stage.input.headers.length),
        error: "",
      };
    } catch (error) {
      return { rows: [], error: failureText(error) };
    }
  });
  const aggregated = computed(() => !!aggregateResult.value && !aggregateResult.value.error);

  const tableHeaders = computed(() => {
    const headers = currentStage.value?.output.headers ?? [];
    return aggregated.value ? aggregateHeaders(headers, groupColumn.value, sumColumns.value) : headers;
  });
  const rowCount = computed(() => (aggregated.value ? aggregateResult.value!.rows.length : viewRows.value.length));
  const cellsAt = (position: number) =>
    aggregated.value ? aggregateResult.value!.rows[position] : viewRows.value.cells(position);
  // The status and relation of a shown row, without making its whole record.
  const linkRowAt = (position: number): { status: LinkStatus; relation: LinkRelation } | null => {
    const rows = viewRows.value;
    if (aggregated.value || position < 0 || position >= rows.length) return null;
    return { status: rows.status(position), relation: rows.relation(position) };
  };

  // A summed column that left the result (a field unticked, another node shown) has no check box left
  // to untick it: it is dropped, so that it does not come back unasked with the field.
  watch(stageColumns, (columns) => {
    if (!currentStage.value) return;
    const kept = sumColumnIds.value.filter((id) => columns.includes(id));
    if (kept.length !== sumColumnIds.value.length) store.setSumColumns(kept);
  });

  return { switchedOn, groupColumn, sumColumns, aggregateResult, tableHeaders, rowCount, cellsAt, linkRowAt };
}

export type UseLinkAggregate = ReturnType<typeof useLinkAggregate>;
