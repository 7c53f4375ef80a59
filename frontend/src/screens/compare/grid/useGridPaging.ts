// Paging of the sheet grid: the loaded window of rows and columns and the fixed band, asked for from
// the back end as the view moves or the state changes. Every answer carries a request serial and the
// state key it was asked under, and is dropped when either is no longer the latest; while the screen
// is busy nothing is asked for, and the load runs once it ends.
import { computed, onScopeDispose, watch } from "vue";
import { page as pageCommand } from "../../../bridge/commands";
import { errorText } from "../../../bridge/host";
import type { Page, Side } from "../../../bridge/records";
import { listFrozenRows, pageRange, pageStillCovers, type ViewFigures } from "./gridLogic";
import type { GridStore } from "./gridStore";
import type { GridScale } from "./useGridScale";

export type GridPagingStore = Pick<
  GridStore,
  | "props"
  | "meta"
  | "pitch"
  | "loadedPage"
  | "pageStart"
  | "pageColumnStart"
  | "windowCount"
  | "showPage"
  | "showBand"
  | "emptyPage"
  | "reportError"
>;

export interface GridPagingUses {
  /** The view's figures, and what follows an answer on show: the rows in view as soon as the loaded
   *  window changed, a scroll the list was too short for once the whole answer is in. */
  scale: Pick<GridScale, "view" | "trackView" | "followPendingScroll">;
}

export function useGridPaging(store: GridPagingStore, { scale }: GridPagingUses) {
  const { props, meta, pitch, loadedPage, pageStart, pageColumnStart } = store;

  // Rows of the band the list leaves out (the back end skips them in the raw view and in "position" mode).
  const listFrozen = computed(() =>
    listFrozenRows(!!props.freezeHeader, !!props.aligned, props.mode, props.headerRow, meta.value?.rows ?? null),
  );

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
  // Once the grid is gone nothing more is asked for (a column drag it ends still asks for a load).
  let ended = false;

  // `keepBand`: the frozen band depends only on the state key and the column window, so a jump that
  // changes neither keeps the band it has instead of fetching and drawing it again.
  function loadPage(forced: boolean, keepBand = false): void {
    if (ended) return;
    if (forced) {
      lastStateKey = "";
      if (!keepBand) lastBandKey = "";
      requestCounter++;
    }
    if (!meta.value) {
      store.emptyPage();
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
    const view = scale.view();
    const columnStart = view.columnStart;
    const win = {
      pageStart: pageStart.value,
      loaded: loadedPage.value.rows.length,
      total: loadedPage.value.total,
      pageColumnStart: pageColumnStart.value,
    };
    if (!forced && pageStillCovers(win, view, key === lastStateKey)) return;

    const range = pageRange(view);
    const count = range.count;
    let start = range.start;
    const request = ++requestCounter;
    const columnCount = store.windowCount.value;
    const frozen = listFrozen.value;
    const bandKey = JSON.stringify([key, columnStart, columnCount]);
    const wantBand = frozen > 0 && bandKey !== lastBandKey;
    inFlight = true;
    const side = props.side as Side;
    const ahead = takePrefetched(key, columnStart, columnCount, view);
    let pageCall: Promise<Page>;
    if (ahead) {
      start = ahead.start;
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
      store.showPage(start, columnStart, answer);
      lastStateKey = key;
      scale.trackView();
      if (band) store.showBand(band.rows);
      else if (frozen === 0) store.showBand([]);
      lastBandKey = bandKey;
      scale.followPendingScroll();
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
        if (request === requestCounter) store.reportError(errorText(error));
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
    if (ended || !meta.value || props.busy) return Promise.resolve();
    const view = scale.view();
    const { start, count } = pageRange({ top: position * pitch, height: view.height, pitch });
    const columnStart = view.columnStart;
    const columnCount = store.windowCount.value;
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
    if (!ahead || ahead.key !== key || ahead.columnStart !== columnStart || ahead.columnCount !== columnCount)
      return null;
    const win = { pageStart: ahead.start, loaded: ahead.count, total: Infinity, pageColumnStart: columnStart };
    return pageStillCovers(win, view, true) ? ahead : null;
  }

  function scheduleLoad(): void {
    if (frame || ended) return;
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
    ended = true;
    if (frame) cancelAnimationFrame(frame);
    frame = 0;
    requestCounter++;
  });

  return { loadPage, prefetch, scheduleLoad };
}

export type GridPaging = ReturnType<typeof useGridPaging>;
