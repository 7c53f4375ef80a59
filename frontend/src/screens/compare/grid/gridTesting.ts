// Test helpers for the sheet grid's composables: the grid's store over props as a component holds
// them, with a mock per event, made in an effect scope of its own.
import { effectScope, shallowReactive } from "vue";
import { vi } from "vitest";
import type { Meta, ViewRow } from "../../../bridge/records";
import { createGridStore, type GridEmit, type GridProps } from "./gridStore";

/**
 * The store of a grid with the given props (a left side without a sheet, unless told otherwise) and a
 * row pitch of `pitch` px (23 when not given); `run` makes a composable in the store's scope.
 */
export function gridInScope(extra: Partial<GridProps> = {}, pitch?: number) {
  const props = shallowReactive<GridProps>({
    side: "left",
    meta: null,
    filter: "all",
    search: "",
    revision: 0,
    headerRow: 1,
    mode: "position",
    ...extra,
  });
  const events = {
    select: vi.fn(),
    scroll: vi.fn(),
    edit: vi.fn(),
    context: vi.fn(),
    error: vi.fn(),
    columnResize: vi.fn(),
  };
  const emit = ((event: keyof typeof events, ...args: unknown[]) => events[event](...args)) as GridEmit;
  // The store reads the pitch once, when it is made.
  if (pitch !== undefined) document.documentElement.style.setProperty("--lk-row-height", `${pitch}px`);
  const scope = effectScope();
  const store = scope.run(() => createGridStore(props, emit))!;
  document.documentElement.style.removeProperty("--lk-row-height");
  const run = <T>(make: () => T): T => scope.run(make)!;
  return { props, events, store, scope, run };
}

export const TEN_COLUMNS = Array.from({ length: 10 }, (_, id) => ({ id, source: id }));

/**
 * A grid of ten columns of 100 px and rows of 20 px over a list of `total` rows of which none is loaded,
 * with its elements: a viewport that reports the scroll range of that list (the test page lays
 * nothing out), the rows' layer and the captions' strip.
 */
export function scrollingGrid(total = 1000) {
  const meta = {
    path: "/a.xlsx",
    active: "S",
    version: 1,
    rows: total,
    merges: [],
    columns: TEN_COLUMNS,
  } as unknown as Meta;
  const grid = gridInScope({ meta }, 20);
  const { store } = grid;
  TEN_COLUMNS.forEach((_, c) => store.setWidth(c, 100));
  store.showPage(0, 0, { total, rows: [] });
  const viewport = document.createElement("div");
  Object.defineProperty(viewport, "scrollHeight", { value: total * 20 });
  Object.defineProperty(viewport, "scrollWidth", { value: 1038 });
  const rowsLayer = document.createElement("div");
  const columnTrack = document.createElement("div");
  store.viewport.value = viewport;
  store.rowsLayer.value = rowsLayer;
  store.columnTrack.value = columnTrack;
  return { ...grid, viewport, rowsLayer, columnTrack };
}

/** A shown row of sheet row `r` (its index and source row `r` too), the same on both sides, with `extra` over it. */
export const viewRow = (r: number, extra: Partial<ViewRow> = {}): ViewRow => ({
  index: r,
  row: r,
  source: r,
  cells: [],
  status: "same",
  fields: [],
  label: "",
  ...extra,
});
