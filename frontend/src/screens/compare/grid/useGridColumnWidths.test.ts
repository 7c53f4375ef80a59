import { describe, expect, test, vi } from "vitest";
import type { Cell, Column, Meta, ViewRow } from "../../../bridge/records";
import { gridInScope } from "./gridTesting";
import { useGridColumnWidths } from "./useGridColumnWidths";

// Text measuring needs a canvas, which the test page lacks: a text measures 7 px per character.
vi.mock("./columnSizing", async (original) => ({
  ...(await original<typeof import("./columnSizing")>()),
  widestText: (texts: readonly string[]) => Math.max(0, ...texts.map((t) => t.length * 7)),
}));

const cols = (...ids: number[]): Column[] => ids.map((id) => ({ id, source: id }));
const viewRow = (values: string[]): ViewRow => ({
  index: 0,
  row: 0,
  source: 0,
  cells: values.map((value): Cell => ({ value, kind: "text", formula: null })),
  status: "same",
  fields: [],
  label: "",
});

// Three columns; the loaded rows hold `texts` in the first one; `name` is the first field name, shown
// when given.
function setup(texts: string[] = [], name: string | null = null) {
  const meta = {
    path: "/a.xlsx",
    active: "S",
    columns: cols(0, 1, 2),
    headers: [name ?? "", "", ""],
    merges: [],
  } as unknown as Meta;
  const { store, events, scope, run } = gridInScope({ meta, showFieldNames: name !== null });
  store.showPage(0, 0, { total: texts.length, rows: texts.map((t) => viewRow([t])) });
  const paging = { loadPage: vi.fn() };
  const widths = run(() => useGridColumnWidths(store, { paging }));
  return { store, onResize: events.columnResize, reload: paging.loadPage, scope, widths };
}

const pointer = (type: string, clientX: number) =>
  Object.assign(new MouseEvent(type, { clientX, bubbles: true }), { pointerId: 1 }) as unknown as PointerEvent;

describe("column widths", () => {
  test.each([
    ["the widest loaded text", ["abcdefghijklmnopqrst"], null, 20 * 7 + 18],
    ["at least 65 px", ["a"], null, 65],
    ["at most 650 px", ["x".repeat(200)], null, 650],
    ["with the field name when it is shown", ["a"], "a long field name here", 22 * 7 + 18],
  ])("an auto-fit takes %s, raises it and reloads", (_, texts, name, width) => {
    const { store, onResize, reload, widths } = setup(texts, name);
    widths.autoFitColumn(0);
    expect(store.getWidths()[0]).toBe(width);
    expect(onResize).toHaveBeenCalledWith(0, width);
    expect(reload).toHaveBeenCalledWith(true);
  });

  test("a drag reports every move and reloads at its end; a drag cut short by the scope's end leaves no listener", () => {
    const { store, onResize, reload, scope, widths } = setup();
    widths.startColumnDrag(pointer("pointerdown", 100), 0);
    window.dispatchEvent(pointer("pointermove", 130));
    expect(onResize).toHaveBeenLastCalledWith(0, 162);
    window.dispatchEvent(pointer("pointerup", 130));
    expect(reload).toHaveBeenCalledTimes(1);

    widths.startColumnDrag(pointer("pointerdown", 100), 1);
    scope.stop();
    expect(reload).toHaveBeenCalledTimes(2);
    onResize.mockClear();
    window.dispatchEvent(pointer("pointermove", 300));
    window.dispatchEvent(pointer("pointerup", 300));
    expect(onResize).not.toHaveBeenCalled();
    expect(reload).toHaveBeenCalledTimes(2);
    expect(store.getWidths()[1]).toBe(132);
  });
});
