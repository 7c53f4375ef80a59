// The text workbench's state and the actions that change it: the sides' files and unsaved state, the
// difference on show and its filter, the caret labels and the details, the missing-lines overlay and
// the unsaved-text question. Composables read it freely and change it only through these actions; the
// state is handed out read-only.
import { computed, reactive, ref, shallowRef, toRef, type Ref } from "vue";
import type { TextFile } from "../../bridge";
import type { LineChange } from "../../engines/text/textChanges";
import type { DisplayFilter } from "../../shared/displayFilter/displayFilter";
import { useFileSide } from "../../shared/fileSide/useFileSide";
import { useScreenStatus } from "../../shared/screenStatus/useScreenStatus";
import { perSide, SIDES, type Side } from "../../shared/sides/sides";

export const START_STATUS = "打开两份文本，定位差异后可复制到另一侧；Ctrl+S 保存已修改的原文件。";

/** The open missing-lines overlay: the side and change of the placeholder, where typed lines go, its place. */
export interface GapSelection {
  side: Side;
  change: LineChange;
  /** The line of the side after which typed lines go in. */
  after: number;
  /** Pixels relative to the editors area. */
  left: number;
  top: number;
  width: number;
}

/** A file the back end just refused to decode: the alert offers to read it again in another encoding. */
export interface RefusedFile {
  side: Side;
  path: string;
  name: string;
}

/** State that only the store's actions change. */
type Held<T> = Readonly<Ref<T>>;

export function createTextStore() {
  const status = useScreenStatus({ status: START_STATUS });
  const activeSide = ref<Side>("left");
  const editMode = ref(true);
  const wordWrap = ref(false);
  const positionLabels = reactive(perSide(() => "1:1"));
  // Counts what the details pane reads (caret, difference, overlay): it recomputes when this moves.
  const detailsRevision = ref(0);
  const displayFilter = ref<DisplayFilter>("all");
  // The editors exist: what reads them (the current change, the details) can be worked out.
  const editorsReady = ref(false);

  const files = reactive(perSide<TextFile | null>(() => null));
  const pathTexts = reactive(perSide(() => ""));
  // Each side's path box beside the file it holds: the box is marked while it names another path.
  const fileSides = perSide((side) => useFileSide({ loaded: () => files[side], text: toRef(pathTexts, side) }));
  // The editor text that matches each side's file on disk. Not reactive: it is read on every edit and
  // can be large.
  const savedTexts: Record<Side, string> = perSide(() => "");
  const dirty = reactive(perSide(() => false));
  // The encoding a side's edited text is to be saved in, when the user chose one other than its file's
  // while the side had unsaved edits (reading the file again would lose them).
  const saveEncodings = reactive(perSide<string | null>(() => null));
  const refused = shallowRef<RefusedFile | null>(null);
  const anyDirty = computed(() => dirty.left || dirty.right);

  const changes = shallowRef<LineChange[]>([]);
  const changeCount = ref(0);
  // A content change or swap happened and no newer difference has been taken yet.
  const diffPending = ref(false);
  const filterEmpty = reactive(perSide(() => false));
  const onlyGap = reactive(perSide(() => false));
  // A filter change is under way: the filter and navigation buttons wait for it.
  const filterSwitching = ref(false);

  const gapSelection = shallowRef<GapSelection | null>(null);

  const confirmOpen = ref(false);
  const confirmSide = ref<Side>("left");

  return {
    busy: status.busy as Held<boolean>,
    statusText: status.statusText as Held<string>,
    errorText: status.errorText as Held<string>,
    runJob: status.runJob,
    showStatus: status.showStatus,
    /** The alert shows the failure (or a text as it stands). */
    showError: status.showError,
    clearMessages: status.clearMessages,

    activeSide: activeSide as Held<Side>,
    editMode: editMode as Held<boolean>,
    wordWrap: wordWrap as Held<boolean>,
    positionLabels: positionLabels as Readonly<Record<Side, string>>,
    detailsRevision: detailsRevision as Held<number>,
    displayFilter: displayFilter as Held<DisplayFilter>,
    editorsReady: editorsReady as Held<boolean>,
    files: files as Readonly<Record<Side, TextFile | null>>,
    pathTexts: pathTexts as Readonly<Record<Side, string>>,
    fileSides,
    savedTexts: savedTexts as Readonly<Record<Side, string>>,
    dirty: dirty as Readonly<Record<Side, boolean>>,
    anyDirty,
    saveEncodings: saveEncodings as Readonly<Record<Side, string | null>>,
    refused: refused as Held<RefusedFile | null>,
    changes: changes as Held<LineChange[]>,
    changeCount: changeCount as Held<number>,
    diffPending: diffPending as Held<boolean>,
    filterEmpty: filterEmpty as Readonly<Record<Side, boolean>>,
    onlyGap: onlyGap as Readonly<Record<Side, boolean>>,
    filterSwitching: filterSwitching as Held<boolean>,
    gapSelection: gapSelection as Held<GapSelection | null>,
    confirmOpen: confirmOpen as Held<boolean>,
    confirmSide: confirmSide as Held<Side>,

    /** The side the copy buttons, undo, find, save-as and navigation act on. */
    setActiveSide(side: Side) {
      activeSide.value = side;
    },
    setEditMode(on: boolean) {
      editMode.value = on;
    },
    setWordWrap(on: boolean) {
      wordWrap.value = on;
    },
    /** The side's caret label ("12:5", or the place of the missing-lines overlay). */
    showPosition(side: Side, label: string) {
      positionLabels[side] = label;
    },
    /** The details pane reads the caret, the overlay and the difference again. */
    refreshDetails() {
      detailsRevision.value++;
    },
    markEditorsReady() {
      editorsReady.value = true;
    },

    /** The side holds `file` now (read or written); its box shows the file's path. */
    setFile(side: Side, file: TextFile) {
      files[side] = file;
      pathTexts[side] = file.path;
    },
    setPathText(side: Side, text: string) {
      pathTexts[side] = text;
    },
    /** `text` is the side's text as its file holds it now; `stillDirty` when the editor's differs from it. */
    setSaved(side: Side, text: string, stillDirty: boolean) {
      savedTexts[side] = text;
      saveEncodings[side] = null;
      dirty[side] = stillDirty;
    },
    setDirty(side: Side, on: boolean) {
      dirty[side] = on;
    },
    /** The encoding the side's edited text is to be saved in; null for its file's own. */
    setSaveEncoding(side: Side, encoding: string | null) {
      saveEncodings[side] = encoding;
    },
    /** The alert offers to read `file` again in another encoding (null: no offer). */
    offerEncodings(file: RefusedFile | null) {
      refused.value = file;
    },
    /**
     * Left and right exchange their files, saved texts, unsaved state and chosen encodings; the boxes
     * show the files they now hold, also where one named a path that was not opened.
     */
    swapFiles() {
      [files.left, files.right] = [files.right, files.left];
      for (const side of SIDES) fileSides[side].showLoaded();
      [savedTexts.left, savedTexts.right] = [savedTexts.right, savedTexts.left];
      [dirty.left, dirty.right] = [dirty.right, dirty.left];
      [saveEncodings.left, saveEncodings.right] = [saveEncodings.right, saveEncodings.left];
    },

    /** The texts changed: the difference on show is outdated until a newer one is taken. */
    awaitDifference() {
      diffPending.value = true;
    },
    /** A new difference is on show. */
    takeChanges(list: LineChange[]) {
      diffPending.value = false;
      changes.value = list;
      changeCount.value = list.length;
    },
    /** No difference is on show (the sides were swapped). */
    clearChanges() {
      changes.value = [];
      changeCount.value = 0;
    },
    /** The filter hides every line of the side: nothing but placeholders (`gapOnly`), or nothing at all. */
    showFilterCover(side: Side, gapOnly: boolean, empty: boolean) {
      onlyGap[side] = gapOnly;
      filterEmpty[side] = empty;
    },
    setFilterSwitching(on: boolean) {
      filterSwitching.value = on;
    },
    /** The filter buttons show `filter` as the one in force. */
    showFilter(filter: DisplayFilter) {
      displayFilter.value = filter;
    },

    /** Opens the missing-lines overlay at `gap`, or closes it (null). */
    setGap(gap: GapSelection | null) {
      gapSelection.value = gap;
    },

    /** The unsaved-text question about `side` is shown. */
    openQuestion(side: Side) {
      confirmSide.value = side;
      confirmOpen.value = true;
    },
    closeQuestion() {
      confirmOpen.value = false;
    },
  };
}

export type TextStore = ReturnType<typeof createTextStore>;
