// Test helpers for the comparison screen's composables: a side's metadata, a pane that logs what it
// is told, a composable run inside an effect scope of its own over a new store, and mocks of the
// composables it uses.
import { effectScope, type EffectScope } from "vue";
import { vi } from "vitest";
import type { Meta, Side } from "../../bridge/records";
import { installFakeHost } from "../../testing/fakeHost";
import type { GridApi } from "./grid/paneTypes";
import { createCompareStore, type CompareStore } from "./compareStore";

export const meta = (name: string, headers: string[], extra: Partial<Meta> = {}): Meta => ({
  merges: [],
  path: `/data/${name}`,
  name,
  sheets: ["S"],
  active: "S",
  size: 1234,
  modified: 0,
  rows: 5,
  columns: headers.map((_, i) => ({ id: i, source: i })),
  headers,
  version: 0,
  dirty: false,
  undo: 0,
  redo: 0,
  ...extra,
});

export type FakeGrid = { [K in keyof GridApi]: ReturnType<typeof vi.fn<GridApi[K]>> };

/** A pane whose methods are mocks; `commitEdit` reports no open editor unless told otherwise. */
export function fakeGrid(): FakeGrid {
  return {
    scrollTo: vi.fn(),
    jump: vi.fn(),
    prefetch: vi.fn(async () => {}),
    refresh: vi.fn(),
    getScroll: vi.fn(() => ({ top: 0, left: 0 })),
    getWidths: vi.fn(() => []),
    setWidth: vi.fn(),
    setSelection: vi.fn(),
    clearSelection: vi.fn(),
    hasEditor: vi.fn(() => false),
    commitEdit: vi.fn(() => false),
    focusEditor: vi.fn(),
  };
}

const scopes: EffectScope[] = [];

/** Ends every scope `inScope` started (for an `afterEach`). */
export function stopScopes(): void {
  for (const scope of scopes.splice(0)) scope.stop();
}

/**
 * Runs `setup` in a new effect scope with the screen's store (and two fake panes) it is given; `stop`
 * ends the scope. Install a fake host first when the store should see the desktop host.
 */
export function inScope<T>(setup: (store: CompareStore) => T) {
  const scope = effectScope();
  scopes.push(scope);
  const left = fakeGrid();
  const right = fakeGrid();
  const { store, result } = scope.run(() => {
    const store = createCompareStore();
    store.gridLeft.value = left;
    store.gridRight.value = right;
    return { store, result: setup(store) };
  })!;
  return { store, result, grids: { left, right }, stop: () => scope.stop() };
}

/** Two loaded sides with the same headers; the right one has more rows. */
export const left = meta("左.xlsx", ["编号", "名称"]);
export const right = meta("右.xlsx", ["编号", "名称"], { rows: 7 });

/**
 * A back end that answers the metadata of `left` and `right`; `answers` overrides a command (its
 * function is called with the arguments) and `dialog` answers the host's dialogs by facility.
 */
export function backEnd(
  answers: Record<string, (args: Record<string, unknown>) => unknown> = {},
  dialog: Record<string, unknown> = {},
) {
  const calls: [string, Record<string, unknown>][] = [];
  const host = installFakeHost({
    invoke: (name, args) => {
      calls.push([name, args]);
      if (answers[name]) return answers[name](args);
      if (name === "get_meta" || name === "edit" || name === "load_book") return args.side === "right" ? right : left;
      return null;
    },
    request: (facility) => dialog[facility] ?? null,
  });
  return { calls, host, names: () => calls.map(([n]) => n) };
}

/** `inScope` with `left` and `right` loaded. */
export function withBothSides<T>(setup: (store: CompareStore) => T) {
  return inScope((store) => {
    store.sideMeta.left = left;
    store.sideMeta.right = right;
    return setup(store);
  });
}

/** A commit of the panes' cell editors that always succeeds. */
export const committing = () => ({ commitOpenEditors: vi.fn(async (_sides?: readonly Side[]) => true) });
