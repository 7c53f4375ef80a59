// The steps through the differences, the selection mirrored on the other pane, the panes kept in
// step, the context menu, the dividers and the keys: their decisions and their clean-up.
import { afterEach, describe, expect, it, vi } from "vitest";
import { nextTick, ref } from "vue";
import type { ResultRow } from "../../bridge/records";
import { installFakeHost, removeFakeHost } from "../../testing/fakeHost";
import { inScope, meta, stopScopes } from "./composableTesting";
import type { GridSelection } from "./paneTypes";
import { useCompareContextMenu } from "./useCompareContextMenu";
import { useCompareDividers } from "./useCompareDividers";
import { useCompareKeys } from "./useCompareKeys";
import { useCompareMirror } from "./useCompareMirror";
import { useDiffNavigation } from "./useDiffNavigation";

afterEach(() => {
  stopScopes();
  removeFakeHost();
  document.body.innerHTML = "";
});

const record: ResultRow = {
  left: 4,
  right: 6,
  status: "modified",
  label: "",
  fields: [{ leftCol: 1, rightCol: 0, label: "名称", left: null, right: null, status: "modified" }],
  leftOccurrences: [],
  rightOccurrences: [],
  reason: "",
} as unknown as ResultRow;

const selection = (row: number, col: number, endRow = row, endCol = col, index = -1): GridSelection =>
  ({ row, col, endRow, endCol, index, source: null, cell: { value: "", kind: "empty", formula: null }, visible: row }) as GridSelection;

function navigationInScope(answers: Record<string, () => unknown>) {
  const calls: string[] = [];
  installFakeHost({
    invoke: (name) => {
      calls.push(name);
      return answers[name]?.() ?? null;
    },
  });
  const scoped = inScope((state) => {
    state.sideMeta.left = meta("a.xlsx", ["编号", "名称"]);
    state.sideMeta.right = meta("b.xlsx", ["名称", "编号"], { rows: 8 });
    state.hasResult.value = true;
    return useDiffNavigation(state);
  });
  return { ...scoped, calls };
}

describe("useDiffNavigation", () => {
  it("a step fetches the panes' rows first, then moves both and selects the first differing field on each", async () => {
    const { state, result, grids } = navigationInScope({
      navigate: () => 3,
      page: () => ({ total: 9, rows: [{ index: 7 }] }),
      detail: () => record,
    });
    await result.gotoDifference("next");
    expect(grids.left.prefetch).toHaveBeenCalledWith(3);
    expect(grids.left.prefetch.mock.invocationCallOrder[0]).toBeLessThan(grids.left.jump.mock.invocationCallOrder[0]);
    expect(grids.right.setSelection).toHaveBeenCalledWith({ row: 6, col: 0, endRow: 6, endCol: 0, index: 7 }, 3);
    expect([state.navPosition.value, state.currentResultIndex.value, state.currentRecord.value]).toEqual([3, 7, record]);
    expect(state.selections.left).toMatchObject({ row: 4, col: 1, visible: 3 });
  });

  it("drops a step's late answer once a filter has been chosen meanwhile", async () => {
    let answer!: (p: number) => void;
    const { state, result, grids, calls } = navigationInScope({ navigate: () => new Promise((resolve) => (answer = resolve)) });
    const step = result.gotoDifference("next");
    result.setFilter("diff");
    answer(5);
    await step;
    expect(calls).toEqual(["navigate"]);
    expect(state.navPosition.value).toBe(-1);
    expect(grids.left.jump.mock.calls).toEqual([[0]]);
  });

  it.each([
    ["a cell the other sheet has", selection(2, 1, 3, 1), { row: 2, col: 1, endRow: 3, endCol: 1, index: -1 }, 1],
    ["a range beyond the other sheet's last column", selection(6, 0, 9, 5), { row: 6, col: 0, endRow: 7, endCol: 1, index: -1 }, 5],
  ])("without a result, %s is selected on the other pane at the same place", (_, sel, expected, position) => {
    const { state, result, grids } = navigationInScope({});
    state.hasResult.value = false;
    void result.selectCell("left", sel);
    expect(grids.right.setSelection).toHaveBeenCalledWith(expected, position);
  });

  it("a row the other sheet lacks is not selected there", () => {
    const { state, result, grids } = navigationInScope({});
    state.hasResult.value = false;
    void result.selectCell("right", selection(7, 0));
    expect(grids.left.setSelection).toHaveBeenCalledWith({ row: null, col: 0, endRow: null, endCol: 0, index: -1 }, -1);
    expect(state.selections.left).toBeNull();
  });

  it("a new header band restarts navigation at the top, until its scope ends", async () => {
    const { state, grids, stop } = navigationInScope({});
    state.navPosition.value = 4;
    state.headerRow.value = 2;
    await nextTick();
    expect([state.navPosition.value, grids.left.jump.mock.calls]).toEqual([-1, [[0]]]);
    stop();
    state.navPosition.value = 4;
    state.freezeHeader.value = false;
    await nextTick();
    expect(state.navPosition.value).toBe(4);
  });
});

describe("useCompareMirror", () => {
  it("sets a width on the column the key mapping names, and follows scrolls only while synchronised", async () => {
    const { state, result, grids, stop } = inScope((state) => {
      state.sideMeta.left = meta("a.xlsx", ["编号", "名称"]);
      state.sideMeta.right = meta("b.xlsx", ["名称", "编号"]);
      state.rules.mode = "key";
      state.rules.mappings = [{ left: 1, right: 0, key: false, enabled: true, kind: "auto" }];
      return useCompareMirror(state);
    });
    result.mirrorColumnWidth("left", 1, 120);
    expect(grids.right.setWidth).toHaveBeenCalledWith(0, 120);
    result.syncScroll.value = false;
    await nextTick();
    result.mirrorScroll("left", 40, 0);
    expect(grids.right.scrollTo).not.toHaveBeenCalled();
    result.syncScroll.value = true;
    await nextTick();
    expect(grids.right.scrollTo).toHaveBeenCalledWith(0, 0);
    expect(state.widthsTick.value).toBe(2);
    stop();
    result.syncScroll.value = false;
    await nextTick();
    result.syncScroll.value = true;
    await nextTick();
    expect(grids.right.scrollTo).toHaveBeenCalledOnce();
  });
});

describe("useCompareContextMenu", () => {
  it("names the side and cell it acts on, and stays open for a press inside it", () => {
    const { state, result } = inScope((state) => useCompareContextMenu(state));
    result.openContextMenu("right", { x: 5, y: 5 });
    expect(result.contextCaption.value).toBe("右侧 · 工作表");
    state.selections.right = selection(2, 27);
    expect(result.contextCaption.value).toBe("右侧 · AB3");
    document.body.innerHTML = '<div class="context-menu"><button></button></div><p></p>';
    result.dismissContextMenu({ target: document.querySelector("button") } as unknown as PointerEvent);
    expect(result.contextMenuAt.value).toEqual({ x: 5, y: 5 });
    result.dismissContextMenu({ target: document.querySelector("p") } as unknown as PointerEvent);
    expect(result.contextMenuAt.value).toBeNull();
  });
});

describe("useCompareDividers", () => {
  function dividersInScope() {
    const onDragStart = vi.fn();
    const freezeHeader = ref(true);
    const headerRow = ref(1);
    const scoped = inScope(() =>
      useCompareDividers({ freezeHeader, headerRow, gridRegion: ref(null), detailsRegion: ref(null), onDragStart }),
    );
    return { ...scoped, onDragStart, headerRow };
  }
  const key = (k: string) => ({ key: k, preventDefault: vi.fn() }) as unknown as KeyboardEvent;

  it("moves by keys within their bounds, and the details keep their minimum as the header band grows", async () => {
    const { result, headerRow } = dividersInScope();
    result.onColumnDividerKey(key("ArrowRight"));
    expect(result.leftPanePercent.value).toBe(52);
    result.onColumnDividerKey(key("Home"));
    expect(result.leftPanePercent.value).toBe(50);
    const atMinimum = result.detailsHeight.value;
    expect(atMinimum).toBe(result.detailsMinHeight.value);
    headerRow.value = 3;
    await nextTick();
    expect(result.detailsHeight.value).toBe(result.detailsMinHeight.value);
    expect(result.detailsHeight.value).toBeGreaterThan(atMinimum);
  });

  it("a drag under way ends with the scope: its window listeners go and nothing moves after", () => {
    const { result, onDragStart, stop } = dividersInScope();
    const handle = document.createElement("div");
    const down = Object.assign(new Event("pointerdown"), { button: 0, clientX: 10, clientY: 10, pointerId: 1 });
    Object.defineProperty(down, "currentTarget", { value: handle });
    result.startSplitterDrag("columns", down as unknown as PointerEvent);
    expect([onDragStart.mock.calls.length, result.draggingSplitter.value]).toEqual([1, "columns"]);
    stop();
    expect(result.draggingSplitter.value).toBeNull();
    window.dispatchEvent(Object.assign(new Event("pointermove"), { clientX: 900 }));
    expect(result.leftPanePercent.value).toBe(50);
  });
});

describe("useCompareKeys", () => {
  it("runs a command key's handler and takes the key, leaves Ctrl+Z to a text field, and stops hearing with its scope", () => {
    const handlers = { closeMenu: vi.fn(), search: vi.fn(), run: vi.fn(), next: vi.fn(), prev: vi.fn(), undo: vi.fn(), redo: vi.fn() };
    const { stop } = inScope(() => useCompareKeys(handlers));
    const press = (init: KeyboardEventInit, target: EventTarget = window) => {
      const event = new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press({ key: "r", ctrlKey: true })).toBe(true);
    expect(handlers.run).toHaveBeenCalledOnce();
    expect(press({ key: "Escape" })).toBe(false);
    expect(handlers.closeMenu).toHaveBeenCalledOnce();
    const input = document.body.appendChild(document.createElement("input"));
    expect(press({ key: "z", ctrlKey: true }, input)).toBe(false);
    expect(handlers.undo).not.toHaveBeenCalled();
    stop();
    press({ key: "r", ctrlKey: true });
    expect(handlers.run).toHaveBeenCalledOnce();
  });
});
