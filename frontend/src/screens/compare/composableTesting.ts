// Test helpers for the comparison screen's composables: a side's metadata, a pane that logs what it
// is told, and a composable run inside an effect scope of its own.
import { effectScope, type EffectScope } from "vue";
import { vi } from "vitest";
import type { Meta } from "../../bridge/records";
import type { GridApi } from "./paneTypes";
import { useCompareState, type CompareState } from "./useCompareState";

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
 * Runs `setup` in a new effect scope with the screen state (and two fake panes) it is given; `stop`
 * ends the scope. Install a fake host first when the state should see the desktop host.
 */
export function inScope<T>(setup: (state: CompareState) => T) {
  const scope = effectScope();
  scopes.push(scope);
  const left = fakeGrid();
  const right = fakeGrid();
  const { state, result } = scope.run(() => {
    const state = useCompareState();
    state.gridLeft.value = left;
    state.gridRight.value = right;
    return { state, result: setup(state) };
  })!;
  return { state, result, grids: { left, right }, stop: () => scope.stop() };
}
