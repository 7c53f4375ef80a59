// Paging of the sheet grid: the loaded window of rows and columns and the fixed band, asked for from
// the back end as the view moves or the state changes. Every answer carries a request serial and the
// state key it was asked under, and is dropped when either is no longer the latest; while the screen
// is busy nothing is asked for, and the load runs once it ends.
import { computed, onScopeDispose, ref, shallowRef, watch, type Ref } from "vue";
import { page as pageCommand } from "../../../bridge/commands";
import { errorText } from "../../../bridge/host";
import type { Cell, Meta, Page, Side, ViewRow } from "../../../bridge/records";
import { bandRows, listFrozenRows, pageRange, pageStillCovers, type ViewFigures } from "./gridLogic";

/** What paging reads of the grid's props. */
export interface GridPagingProps {
  side: string;
  meta: Meta | null;
  aligned?: boolean;
  filter: string;
  search: string;
  revision: number;
  busy?: boolean;
  freezeHeader?: boolean;
  headerRow: number;
  mode: string;
}

export interface GridPagingOptions {
  /** The props' Meta without its reactive proxy. */
  meta: Ref<Meta | null>;
  pitch: number;
  /** The view's figures now: its list offset, height and first column of the window it needs. */
  view: () => ViewFigures;
  /** Columns of a window. */
  columnCount: () => number;
  /** Called when an answer is shown, as soon as the loaded window changed ... */
  trackView: () => void;
  /** ... and once the whole answer is in. */
  shown: () => void;
  onError: (message: string) => void;
}

const EMPTY_PAGE: Page = Object.freeze({ total: 0, rows: [] }) as unknown as Page;

export function useGridPaging(props: Readonly<GridPagingProps>, options: GridPagingOptions) {
  const { meta, pitch } = options;

  // Displayed page and band; replaced whole, never deeply reactive.
  const loadedPage = shallowRef<Page>(EMPTY_PAGE);
  const pageStart = ref(0);
  const pageColumnStart = ref(0);
  const frozenBand = shallowRef<ViewRow[]>([]);
  // The list's length on its own: a page answer of the same length changes nothing that reads it.
  const listTotal = computed(() => loadedPage.value.total);

  const listFrozen = computed(() =>
    listFrozenRows(!!props.freezeHeader, !!props.aligned, props.mode, props.headerRow, meta.value?.rows ?? null),
  );
  const frozenCount = computed(() => bandRows(!!props.freezeHeader, !!props.aligned, props.headerRow, meta.value?.rows ?? null));

  const cellAt = (row: ViewRow, col: number): Cell | undefined => row.cells[col - pageColumnStart.value];

  const stateKey = (): string =>
    JSON.stringify([
      meta.value?.path ?? null,
      meta.value?.active ?? null,
      meta.value?.version ?? null,
      !!props.aligned,
      props.filter,
      props.search,
      props.revision,
      listFrozen.value,
      props.mode,
    ]);

  let requestCounter = 0;
  let inFlight = false;
  let loadAgain = false;
  let heldWhileBusy = false;
  let lastStateKey = "";
  let lastBandKey = "";
  let frame = 0;

  // `keepBand`: the frozen band depends only on the state key and the column window, so a jump that
  // changes neither keeps the band it has instead of fetching and drawing it again.
  function loadPage(forced: boolean, keepBand = false): void {
    if (forced) {
      lastStateKey = "";
      if (!keepBand) lastBandKey = "";
      requestCounter++;
    }
    if (!meta.value) {
      loadedPage.value = EMPTY_PAGE;
      frozenBand.value = [];
      return;
    }
    if (props.busy) {
      heldWhileBusy = true;
      return;
    }
    if (inFlight) {
      loadAgain = true;
      return;
    }
    const key = stateKey();
    const view = options.view();
    const columnStart = view.columnStart;
    const win = {
      pageStart: pageStart.value,
      loaded: loadedPage.value.rows.length,
      total: loadedPage.value.total,
      pageColumnStart: pageColumnStart.value,
    };
    if (!forced && pageStillCovers(win, view, key === lastStateKey)) return;

    let { start, count } = pageRange(view);
    const request = ++requestCounter;
    const columnCount = options.columnCount();
    const frozen = listFrozen.value;
    const bandKey = JSON.stringify([key, columnStart, columnCount]);
    const wantBand = frozen > 0 && bandKey !== lastBandKey;
    inFlight = true;
    const side = props.side as Side;
    const ahead = takePrefetched(key, columnStart, columnCount, view);
    let pageCall: Promise<Page>;
    if (ahead) {
      ({ start, count } = ahead);
      pageCall = ahead.call;
    } else pageCall = fetchRows(start, count, columnStart, columnCount);
    const bandCall = wantBand
      ? pageCommand({
          side,
          start: 0,
          count: frozen,
          columnStart,
          columnCount,
          aligned: !!props.aligned && props.mode === "position",
          filter: "all",
          search: "",
          frozenRows: 0,
        })
      : Promise.resolve(null);
    const apply = (answer: Page, band: Page | null): void => {
      if (request !== requestCounter || stateKey() !== key) return;
      pageStart.value = start;
      pageColumnStart.value = columnStart;
      loadedPage.value = answer;
      lastStateKey = key;
      options.trackView();
      if (band) frozenBand.value = band.rows;
      else if (frozen === 0) frozenBand.value = [];
      lastBandKey = bandKey;
      options.shown();
    };
    const settled = (): void => {
      inFlight = false;
      if (loadAgain) {
        loadAgain = false;
        scheduleLoad();
      }
    };
    // A page already fetched ahead is shown at once, in the same update as what changed with the jump.
    if (ahead?.page && !wantBand) {
      apply(ahead.page, null);
      settled();
      return;
    }
    Promise.all([pageCall, bandCall])
      .then(([answer, band]) => apply(answer, band))
      .catch((error) => {
        if (request === requestCounter) options.onError(errorText(error));
      })
      .finally(settled);
  }

  function fetchRows(start: number, count: number, columnStart: number, columnCount: number): Promise<Page> {
    return pageCommand({
      side: props.side as Side,
      start,
      count,
      columnStart,
      columnCount,
      aligned: !!props.aligned,
      filter: props.filter,
      search: props.search,
      frozenRows: listFrozen.value,
    });
  }

  // A page fetched for a jump the screen is about to make (`prefetch`): the jump's load takes it instead
  // of asking again, so a screen that waits for it draws the new place, the selection and whatever it
  // changes with them in one frame.
  interface Prefetched {
    key: string;
    start: number;
    count: number;
    columnStart: number;
    columnCount: number;
    call: Promise<Page>;
    /** The answer, once it is in. */
    page?: Page;
  }
  let prefetched: Prefetched | null = null;

  /** Fetches the rows a jump to `position` will show; resolves once they are in (or failed). */
  function prefetch(position: number): Promise<void> {
    prefetched = null;
    if (!meta.value || props.busy) return Promise.resolve();
    const view = options.view();
    const { start, count } = pageRange({ top: position * pitch, height: view.height, pitch });
    const columnStart = view.columnStart;
    const columnCount = options.columnCount();
    const call = fetchRows(start, count, columnStart, columnCount);
    const entry: Prefetched = { key: stateKey(), start, count, columnStart, columnCount, call };
    prefetched = entry;
    // A failure is reported by the load that takes the page, if one does.
    return call.then(
      (page) => {
        entry.page = page;
      },
      () => undefined,
    );
  }

  // The prefetched page, when it was asked for under this state and column window and holds the view.
  function takePrefetched(key: string, columnStart: number, columnCount: number, view: ViewFigures): Prefetched | null {
    const ahead = prefetched;
    prefetched = null;
    if (!ahead || ahead.key !== key || ahead.columnStart !== columnStart || ahead.columnCount !== columnCount) return null;
    const win = { pageStart: ahead.start, loaded: ahead.count, total: Infinity, pageColumnStart: columnStart };
    return pageStillCovers(win, view, true) ? ahead : null;
  }

  function scheduleLoad(): void {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      loadPage(false);
    });
  }

  // A change of the data or of the view's state reloads. Each value is watched on its own, so a new
  // Meta object with the same figures changes nothing.
  watch([() => meta.value?.version, () => meta.value?.path, () => meta.value?.active], () => loadPage(true));
  watch(
    [
      () => props.aligned,
      () => props.filter,
      () => props.search,
      () => props.revision,
      () => props.freezeHeader,
      () => props.headerRow,
    ],
    () => loadPage(true),
  );
  watch(
    () => props.busy,
    (busy) => {
      if (!busy && heldWhileBusy) {
        heldWhileBusy = false;
        loadPage(true);
      }
    },
  );
  watch(
    () => props.meta,
    (m) => {
      // A grid without a side empties at once, also when nothing else of the state changed.
      if (!m) loadPage(true);
    },
  );

  // An answer still on its way is dropped, and no load runs in a later frame.
  onScopeDispose(() => {
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    requestCounter++;
  });

  return {
    loadedPage,
    pageStart,
    pageColumnStart,
    frozenBand,
    listTotal,
    listFrozen,
    frozenCount,
    cellAt,
    loadPage,
    prefetch,
    scheduleLoad,
  };
}
