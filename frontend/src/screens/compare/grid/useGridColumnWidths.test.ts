import { describe, expect, test, vi } from "vitest";
import { effectScope, ref } from "vue";
import type { Cell, Column, ViewRow } from "../../../bridge/records";
import { useGridColumnWidths, type GridColumnWidthsOptions } from "./useGridColumnWidths";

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

function setup(extra: Partial<GridColumnWidthsOptions> = {}) {
  const columns = ref<Column[]>(cols(0, 1, 2));
  const onResize = vi.fn();
  const reload = vi.fn();
  const scope = effectScope();
  const widths = scope.run(() =>
    useGridColumnWidths({
      columns,
      rows: () => [],
      cellAt: (r, c) => r.cells[c],
      fieldName: () => null,
      onResize,
      reload,
      ...extra,
    }),
  )!;
  return { columns, onResize, reload, scope, widths };
}

const pointer = (type: string, clientX: number) =>
  Object.assign(new MouseEvent(type, { clientX, bubbles: true }), { pointerId: 1 }) as unknown as PointerEvent;

describe("column widths", () => {
  test("a width follows its column id when columns move, and setWidth clamps without raising", () => {
    const { columns, onResize, widths } = setup();
    widths.setWidth(1, 10);
    widths.setWidth(2, 5000);
    expect(widths.getWidths()).toEqual([132, 48, 900]);
    expect(widths.columnOffsets.value).toEqual([0, 132, 180, 1080]);
    expect(widths.totalWidth.value).toBe(1080);
    // A column inserted before the narrow one: the narrow one keeps its width at its new place.
    columns.value = [...cols(0), { id: 7, source: null }, ...cols(1, 2)];
    expect(widths.getWidths()).toEqual([132, 132, 48, 900]);
    widths.setWidth(9, 300);
    expect(widths.getWidths()).toHaveLength(4);
    expect(onResize).not.toHaveBeenCalled();
  });

  test.each([
    ["the widest loaded text", ["abcdefghijklmnopqrst"], null, 20 * 7 + 18],
    ["at least 65 px", ["a"], null, 65],
    ["at most 650 px", ["x".repeat(200)], null, 650],
    ["with the field name when it is shown", ["a"], "a long field name here", 22 * 7 + 18],
  ])("an auto-fit takes %s, raises it and reloads", (_, texts, name, width) => {
    const { onResize, reload, widths } = setup({ rows: () => texts.map((t) => viewRow([t])), fieldName: () => name });
    widths.autoFitColumn(0);
    expect(widths.getWidths()[0]).toBe(width);
    expect(onResize).toHaveBeenCalledWith(0, width);
    expect(reload).toHaveBeenCalledTimes(1);
  });

  test("a drag reports every move and reloads at its end; a drag cut short by the scope's end leaves no listener", () => {
    const { onResize, reload, scope, widths } = setup();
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
    expect(widths.getWidths()[1]).toBe(132);
  });
});
