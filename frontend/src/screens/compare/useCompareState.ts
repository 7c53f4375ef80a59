// The comparison screen's shared state: the two sides, the rules, the busy flag and the texts of the
// status bar and the toast, the result and the current record, the header band and the two panes.
// Every other composable of the screen reads and writes these under the same names; the life of a
// result (`invalidateResult`) is here because sides, rules, edits and reloads all end one.
import { computed, markRaw, nextTick, reactive, ref, shallowReactive, shallowRef, toRef } from "vue";
import { isDesktopHost } from "../../bridge";
import type { Meta, ResultRow, Summary } from "../../bridge";
import { columnLabel } from "../../shared/columnLabel";
import type { DisplayFilter } from "../../shared/displayFilter/displayFilter";
import { useFileSide } from "../../shared/fileSide/useFileSide";
import { useScreenStatus } from "../../shared/screenStatus/useScreenStatus";
import { SIDES, perSide, type Side } from "../../shared/sides/sides";
import { defaultRules, differenceCount as countDifferences, headerToRead } from "./compareLogic";
import type { GridApi, GridSelection } from "./paneTypes";

export { SIDES };

export function useCompareState() {
  const desktop = isDesktopHost();

  // ---- screen state ----------------------------------------------------------------------------
  const sideMeta = shallowReactive<Record<Side, Meta | null>>({ left: null, right: null });
  const sidePath = reactive<Record<Side, string>>({ left: "", right: "" });
  // Each side's path box beside the workbook it holds.
  const fileSides = perSide((side) => useFileSide({ loaded: () => sideMeta[side], text: toRef(sidePath, side) }));
  const sideEditing = reactive<Record<Side, boolean>>({ left: false, right: false });
  const rules = reactive(defaultRules());
  const status = useScreenStatus({ status: "准备就绪，选择两份 Excel 开始对比" });
  const { busy, statusText, errorText, noticeText, clearMessages, runJob } = status;
  const rulesOpen = ref(false);
  const activeSide = ref<Side>("left");
  const summary = shallowRef<Summary | null>(null);
  const hasResult = ref(false);
  const currentRecord = shallowRef<ResultRow | null>(null);
  const currentResultIndex = ref(-1);
  const navPosition = ref(-1);
  const selections = shallowReactive<Record<Side, GridSelection | null>>({ left: null, right: null });
  const revision = ref(0);
  const filter = ref<DisplayFilter>("all");
  const searchInput = ref("");
  const appliedSearch = ref("");
  const freezeHeader = ref(true);
  const headerRow = ref(1);
  const checkingSources = ref(false);
  const gridLeft = ref<GridApi | null>(null);
  const gridRight = ref<GridApi | null>(null);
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
    alignedView.value ? Math.min(headerRow.value, Math.max(sideMeta.left?.rows ?? 0, sideMeta.right?.rows ?? 0)) : headerRow.value,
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
  const setMeta = (side: Side, meta: Meta) => {
    // A column whose header cell is empty is named by its letters wherever the screen names fields.
    if (meta.headers.some((h) => h === "")) meta = { ...meta, headers: meta.headers.map((h, i) => h || columnLabel(i)) };
    sideMeta[side] = markRaw(meta);
    // The details pane reads the grids' widths once they have taken the new columns.
    void nextTick(() => widthsTick.value++);
  };

  // A failure ends the action that met it: the screen is no longer busy with it.
  function showError(error: unknown) {
    status.showError(error);
    busy.value = false;
  }

  // ---- result life -----------------------------------------------------------------------------
  const state = {
    desktop,
    sideMeta,
    sidePath,
    fileSides,
    sideEditing,
    rules,
    busy,
    statusText,
    errorText,
    noticeText,
    rulesOpen,
    activeSide,
    summary,
    hasResult,
    currentRecord,
    currentResultIndex,
    navPosition,
    selections,
    revision,
    /** The serial of the latest request whose answer can be overtaken; a stale answer is dropped. */
    requestSerial: 0,
    filter,
    searchInput,
    appliedSearch,
    freezeHeader,
    headerRow,
    checkingSources,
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
    setMeta,
    showError,
    /** An action that replaces what the toast spoke of starts: an earlier error or notice no longer holds. */
    clearMessages,
    runJob,
    invalidateResult,
  };

  function invalidateResult() {
    state.requestSerial++;
    hasResult.value = false;
    currentRecord.value = null;
    currentResultIndex.value = -1;
    navPosition.value = -1;
    revision.value++;
    if (summary.value) statusText.value = "数据或规则已变化，将自动对比";
  }

  return state;
}

export type CompareState = ReturnType<typeof useCompareState>;
