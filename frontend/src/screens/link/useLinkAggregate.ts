// Counting and summing the result by groups once the chain is complete, and what the table shows: the
// groups, or the rows of the view. The group and sum columns are kept by identity, so unticking a field
// before them leaves them on their columns; a summed column that is gone drops out of the sums.
import { computed, ref, watch, type Ref } from "vue";
// A failure is shown as it stands: the back end's message, or a refusal of the page.
import { errorText as failureText } from "../../bridge";
import {
  aggregateGroups,
  aggregateHeaders,
  columnHeader,
  type ColumnId,
  type LinkRelation,
  type LinkStage,
  type LinkStatus,
} from "../../engines/association";
import type { RowView } from "./linkLogic";

export interface LinkAggregateSource {
  currentStage: Readonly<Ref<LinkStage | null>>;
  chainComplete: Readonly<Ref<boolean>>;
  /** The rows of the view shown while nothing is aggregated. */
  viewRows: Readonly<Ref<RowView>>;
  /** The 关联后汇总 switch. */
  aggregateOn: Readonly<Ref<boolean>>;
}

export function useLinkAggregate({ currentStage, chainComplete, viewRows, aggregateOn }: LinkAggregateSource) {
  // The group and sum columns by identity: null groups by the first column.
  const groupColumnId = ref<ColumnId | null>(null);
  const sumColumnIds = ref<ColumnId[]>([]);

  const stageColumns = computed(() => currentStage.value?.outputColumns ?? []);
  const groupColumn = computed({
    get: () => (groupColumnId.value === null ? 0 : stageColumns.value.indexOf(groupColumnId.value)),
    set: (column: number) => {
      groupColumnId.value = stageColumns.value[column] ?? null;
    },
  });
  const sumColumns = computed({
    get: () => sumColumnIds.value.map((id) => stageColumns.value.indexOf(id)).filter((c) => c >= 0),
    set: (columns: number[]) => {
      sumColumnIds.value = columns.map((c) => stageColumns.value[c]).filter((id) => id !== undefined);
    },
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
    if (kept.length !== sumColumnIds.value.length) sumColumnIds.value = kept;
  });

  return { sumColumnIds, groupColumn, sumColumns, aggregateResult, tableHeaders, rowCount, cellsAt, linkRowAt };
}
