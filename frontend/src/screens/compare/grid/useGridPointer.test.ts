import { afterEach, describe, expect, test, vi } from "vitest";
import { gridInScope, viewRow as shownRow } from "./gridTesting";
import { useGridPointer } from "./useGridPointer";

const viewRow = (r: number) => shownRow(r, { index: r + 10 });

// Loaded rows 3 and 4, band row 0; the areas hold a cell of each, a merged block and a cell of a row no
// longer loaded, and pass their clicks to the handlers as the grid's areas do.
function setup() {
  const { store, events, run } = gridInScope();
  store.showPage(0, 0, { total: 2, rows: [viewRow(3), viewRow(4)] });
  store.showBand([viewRow(0)]);
  const selectAt = vi.fn();
  const openEditor = vi.fn();
  const pointer = run(() => useGridPointer(store, { selection: { selectAt }, editor: { openEditor } }));
  const area = document.createElement("div");
  area.innerHTML = `
    <div class="cell" data-i="1" data-c="2"><span class="text">x</span></div>
    <div class="band-cell" data-band="0" data-c="1"></div>
    <div class="merged-block" data-i="0" data-c="0"></div>
    <div class="gone" data-i="7" data-c="0"></div>`;
  area.addEventListener("click", pointer.onCellClick);
  area.addEventListener("dblclick", pointer.onCellDblClick);
  area.addEventListener("contextmenu", pointer.onCellContext);
  document.body.append(area);
  const fire = (selector: string, type: string, init: MouseEventInit = {}) => {
    const event = new MouseEvent(type, { bubbles: true, cancelable: true, ...init });
    area.querySelector(selector)!.dispatchEvent(event);
    return event;
  };
  return { store, events, selectAt, openEditor, fire };
}

afterEach(() => {
  document.body.innerHTML = "";
});

describe("grid pointer", () => {
  test("a click selects the cell's row of the page or of the band, passing the event on; a row no longer loaded selects nothing", () => {
    const { store, selectAt, fire } = setup();
    const click = fire(".cell .text", "click", { shiftKey: true });
    expect(selectAt).toHaveBeenLastCalledWith(store.loadedPage.value.rows[1], 2, false, click);
    fire(".band-cell", "click");
    expect(selectAt).toHaveBeenLastCalledWith(store.frozenBand.value[0], 1, true, expect.any(MouseEvent));
    fire(".gone", "click");
    expect(selectAt).toHaveBeenCalledTimes(2);
  });

  test("a double-click on a cell or a merged block opens the editor there", () => {
    const { store, openEditor, fire } = setup();
    fire(".merged-block", "dblclick");
    expect(openEditor).toHaveBeenLastCalledWith(store.loadedPage.value.rows[0], 0, false);
    fire(".band-cell", "dblclick");
    expect(openEditor).toHaveBeenLastCalledWith(store.frozenBand.value[0], 1, true);
  });

  test("a context click selects the cell alone, then raises its point; on a merged block it does nothing", () => {
    const { store, events, selectAt, fire } = setup();
    const menu = fire(".cell", "contextmenu", { clientX: 30, clientY: 40, shiftKey: true });
    expect(menu.defaultPrevented).toBe(true);
    expect(selectAt).toHaveBeenCalledWith(store.loadedPage.value.rows[1], 2, false);
    expect(events.context).toHaveBeenCalledWith({ x: 30, y: 40 });
    expect(selectAt.mock.invocationCallOrder[0]).toBeLessThan(events.context.mock.invocationCallOrder[0]);
    const onBlock = fire(".merged-block", "contextmenu");
    expect(onBlock.defaultPrevented).toBe(false);
    expect(events.context).toHaveBeenCalledTimes(1);
  });
});
