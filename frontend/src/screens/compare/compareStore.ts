// The comparison screen's store: the two sides, the rules, busy with the texts of the status bar and
// the toast, the result and the current record, the display settings and the two panes, and the named
// actions that change them. Composables read the store and change it only through these actions; the
// controls bound to a setting (the path boxes, the rules panel, the search box, the toolbar switches)
// write their own value.
import { computed, markRaw, nextTick, reactive, ref, shallowReactive, shallowRef, toRef } from "vue";
import { isDesktopHost } from "../../bridge";
import type { Meta, ResultRow, Rules, Summary } from "../../bridge";
import { columnLabel } from "../../shared/columnLabel";
import type { DisplayFilter } from "../../shared/displayFilter/displayFilter";
import { useFileSide } from "../../shared/fileSide/useFileSide";
import { useLatestAnswer, useScreenStatus } from "../../shared/screenStatus/useScreenStatus";
import { perSide, type Side } from "../../shared/sides/sides";
import { autoMapFields, defaultRules, differenceCount as countDifferences, headerToRead } from "./compareLogic";
import type { GridApi, GridSelection } from "./grid/paneTypes";

export function createCompareStore() {
  const desktop = isDesktopHost();
  const status = useScreenStatus({ status: "准备就绪，选择两份 Excel 开始对比" });
  const { busy, statusText, errorText } = status;

  // ---- the sides and the rules -----------------------------------------------------------------
  const sideMeta = shallowReactive<Record<Side, Meta | null>>({ left: null, right: null });
  const sidePath = reactive<Record<Side, string>>({ left: "", right: "" });
  // Each side's path box beside the workbook it holds.
  const fileSides = perSide((side) => useFileSide({ loaded: () => sideMeta[side], text: toRef(sidePath, side) }));
  const sideEditing = reactive<Record<Side, boolean>>({ left: false, right: false });
  const rules = reactive(defaultRules());
  const rulesOpen = ref(false);
  const activeSide = ref<Side>("left");

  // ---- the result and the record shown --------------------------------------------------------
  const summary = shallowRef<Summary | null>(null);
  const hasResult = ref(false);
  const currentRecord = shallowRef<ResultRow | null>(null);
  const currentResultIndex = ref(-1);
  const navPosition = ref(-1);
  const selections = shallowReactive<Record<Side, GridSelection | null>>({ left: null, right: null });
  /** Navigation steps and detail reads: only the latest one's answer is used; an invalidation drops all. */
  const recordAnswers = useLatestAnswer();
  const revision = ref(0);

  // ---- display settings and the panes ----------------------------------------------------------
  const filter = ref<DisplayFilter>("all");
  const searchInput = ref("");
  const appliedSearch = ref("");
  const freezeHeader = ref(true);
  const headerRow = ref(1);
  const gridLeft = ref<GridApi | null>(null);
  const gridRight = ref<GridApi | null>(null);
  /** Raised when the panes' column widths may have changed; the details pane reads them again. */
  const widthsTick = ref(0);

  // ---- derived values --------------------------------------------------------------------------
  const bothLoaded = computed(() => !!sideMeta.left && !!sideMeta.right);
  const anyEditing = computed(() => sideEditing.left || sideEditing.right);
  const alignedView = computed(() => hasResult.value && !anyEditing.value);
  const differenceCount = computed(() => countDifferences(summary.value));
  const frozenRows = computed(() => (freezeHeader.value ? headerRow.value : 0));
  // The header rows the panes freeze. In the aligned view both bands are as high as the longer sheet
  // allows, so the records below them stand row for row; a pane caps its own band in the raw view.
  const gridHeaderRow = computed(() =>
    alignedView.value
      ? Math.min(headerRow.value, Math.max(sideMeta.left?.rows ?? 0, sideMeta.right?.rows ?? 0))
      : headerRow.value,
  );
  const activeMeta = computed(() => sideMeta[activeSide.value]);
  const navEnabled = computed(() => alignedView.value && !busy.value);

  const grid = (side: Side): GridApi | null => (side === "left" ? gridLeft.value : gridRight.value);
  // Template refs of the two panes; one stable function per side, so a re-render does not rebind them.
  const bindGrid: Record<Side, (el: unknown) => void> = {
    left: (el) => (gridLeft.value = (el as GridApi | null) ?? null),
    right: (el) => (gridRight.value = (el as GridApi | null) ?? null),
  };
  const headerOf = (side: Side) => (side === "left" ? rules.headerLeft : rules.headerRight);
  // get_meta needs a header row of at least 1; a field that names no row reads the first row until
  // the run refuses the rules with its message.
  const metaHeader = (side: Side) => headerToRead(headerOf(side));
  const frozenOf = (side: Side) => (freezeHeader.value ? Math.min(headerRow.value, sideMeta[side]?.rows ?? 0) : 0);

  // ---- actions: messages -----------------------------------------------------------------------
  /** An edit starts: an earlier error no longer holds, a notice about the rules still does. */
  function clearError() {
    errorText.value = "";
  }

  // ---- actions: the sides ----------------------------------------------------------------------
  /** The side holds `meta` now; a column whose header cell is empty is named by its letters. */
  function setMeta(side: Side, meta: Meta) {
    if (meta.headers.some((h) => h === ""))
      meta = { ...meta, headers: meta.headers.map((h, i) => h || columnLabel(i)) };
    sideMeta[side] = markRaw(meta);
    // The details pane reads the grids' widths once they have taken the new columns.
    void nextTick(() => widthsTick.value++);
  }

  function setActiveSide(side: Side) {
    activeSide.value = side;
  }

  function setEditing(side: Side, on: boolean) {
    sideEditing[side] = on;
  }

  /** Both edit switches go off. */
  function endEditing() {
    sideEditing.left = false;
    sideEditing.right = false;
  }

  /** The mappings and set-mode columns from the two sides' headers; nothing while a side is missing. */
  function mapFields() {
    const left = sideMeta.left;
    const right = sideMeta.right;
    if (!left || !right) return;
    rules.mappings = autoMapFields(left, right);
    rules.columnLeft = left.columns[0]?.id ?? 0;
    rules.columnRight = right.columns[0]?.id ?? 0;
  }

  /** The back end has swapped its sides: the screen exchanges what it holds of each, rules included. */
  function swapSides() {
    const meta = { left: sideMeta.left, right: sideMeta.right };
    sideMeta.left = meta.right;
    sideMeta.right = meta.left;
    [sidePath.left, sidePath.right] = [sidePath.right, sidePath.left];
    [sideEditing.left, sideEditing.right] = [sideEditing.right, sideEditing.left];
    [rules.headerLeft, rules.headerRight] = [rules.headerRight, rules.headerLeft];
    [rules.startLeft, rules.startRight] = [rules.startRight, rules.startLeft];
    [rules.endLeft, rules.endRight] = [rules.endRight, rules.endLeft];
    [rules.columnLeft, rules.columnRight] = [rules.columnRight, rules.columnLeft];
    for (const m of rules.mappings) [m.left, m.right] = [m.right, m.left];
    widthsTick.value++;
  }

  // ---- actions: the rules ----------------------------------------------------------------------
  function setRulesOpen(open: boolean) {
    rulesOpen.value = open;
  }

  /** A side's header and data-start rows, after a row insert or delete moved them. */
  function setHeaderAndStart(side: Side, header: number, start: number) {
    if (side === "left") Object.assign(rules, { headerLeft: header, startLeft: start });
    else Object.assign(rules, { headerRight: header, startRight: start });
  }

  /** Every field of the rules is replaced (a template loaded). */
  function replaceRules(next: Rules) {
    Object.assign(rules, next);
  }

  // ---- actions: the result and the record ------------------------------------------------------
  /** The result no longer describes the sides or rules shown. */
  function invalidateResult() {
    recordAnswers.drop();
    hasResult.value = false;
    currentRecord.value = null;
    currentResultIndex.value = -1;
    navPosition.value = -1;
    revision.value++;
    if (summary.value) statusText.value = "数据或规则已变化，将自动对比";
  }

  /** A run has answered: its result is current, shown unfiltered from the top. */
  function takeResult(answer: Summary) {
    summary.value = markRaw(answer);
    hasResult.value = true;
    currentRecord.value = null;
    filter.value = "all";
    revision.value++;
  }

  /** Both panes fetch their rows again. */
  function refetchPanes() {
    revision.value++;
  }

  /** The details pane shows `record` (null: none); `index` is its place in the result when known. */
  function showRecord(record: ResultRow | null, index?: number) {
    currentRecord.value = record ? markRaw(record) : null;
    if (index !== undefined) currentResultIndex.value = index;
  }

  function setResultIndex(index: number) {
    currentResultIndex.value = index;
  }

  function setNavPosition(position: number) {
    navPosition.value = position;
  }

  function setSelection(side: Side, selection: GridSelection | null) {
    selections[side] = selection;
  }

  // ---- actions: display ------------------------------------------------------------------------
  function setFilter(value: DisplayFilter) {
    filter.value = value;
  }

  /** The search that filters the panes; `input` is what the search box then shows. */
  function setSearch(applied: string, input = searchInput.value) {
    appliedSearch.value = applied;
    searchInput.value = input;
  }

  function widthsChanged() {
    widthsTick.value++;
  }

  return {
    ...status,
    desktop,
    sideMeta,
    sidePath,
    fileSides,
    sideEditing,
    rules,
    rulesOpen,
    activeSide,
    summary,
    hasResult,
    currentRecord,
    currentResultIndex,
    navPosition,
    selections,
    recordAnswers,
    revision,
    filter,
    searchInput,
    appliedSearch,
    freezeHeader,
    headerRow,
    gridLeft,
    gridRight,
    widthsTick,
    bothLoaded,
    anyEditing,
    alignedView,
    differenceCount,
    frozenRows,
    gridHeaderRow,
    activeMeta,
    navEnabled,
    grid,
    bindGrid,
    metaHeader,
    frozenOf,
    clearError,
    setMeta,
    setActiveSide,
    setEditing,
    endEditing,
    mapFields,
    swapSides,
    setRulesOpen,
    setHeaderAndStart,
    replaceRules,
    invalidateResult,
    takeResult,
    refetchPanes,
    showRecord,
    setResultIndex,
    setNavPosition,
    setSelection,
    setFilter,
    setSearch,
    widthsChanged,
  };
}

export type CompareStore = ReturnType<typeof createCompareStore>;
