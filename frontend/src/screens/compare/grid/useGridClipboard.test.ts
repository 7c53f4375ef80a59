import { afterEach, describe, expect, test, vi } from "vitest";
import type { Cell, Meta, MergedCell } from "../../../bridge/records";
import { installFakeHost, removeFakeHost, settle } from "../../../testing/fakeHost";
import { BUSY_COPY_MESSAGE, type GridRange } from "./gridLogic";
import { gridInScope, viewRow } from "./gridTesting";
import { useGridClipboard } from "./useGridClipboard";

const text = (value: string): Cell => ({ value, kind: "text", formula: null });
const empty: Cell = { value: "", kind: "empty", formula: null };

// The right side's grid with sheet rows 4 and 5 loaded and `range` selected.
function setup(
  range: GridRange | null,
  flags: { editable?: boolean; busy?: boolean; editorOpen?: boolean } = {},
  merges: MergedCell[] = [],
) {
  const meta = { path: "/a.xlsx", active: "S", merges } as unknown as Meta;
  const { store, events, run } = gridInScope({
    side: "right",
    meta,
    editable: flags.editable ?? true,
    busy: flags.busy ?? false,
  });
  store.showPage(0, 0, { total: 2, rows: [viewRow(4), viewRow(5)] });
  if (range) store.select(range);
  if (flags.editorOpen) store.startEditing({ row: 5, col: 1, value: "", kind: "text" });
  const openEditor = vi.fn();
  const keys = run(() => useGridClipboard(store, { editor: { openEditor } }));
  return { onEdit: events.edit, onError: events.error, openEditor, keys };
}

const key = (k: string) => new KeyboardEvent("keydown", { key: k, cancelable: true });
const clip = (type: string, data?: string) => {
  const event = new Event(type, { cancelable: true }) as ClipboardEvent;
  if (data !== undefined) Object.defineProperty(event, "clipboardData", { value: { getData: () => data } });
  return event;
};

afterEach(() => {
  removeFakeHost();
  Reflect.deleteProperty(navigator, "clipboard");
});

describe("grid keys, paste and copy", () => {
  test("F2 opens the editor on the selected loaded row; nothing while an editor is open", () => {
    const a = setup({ row: 5, col: 1, endRow: 5, endCol: 1 });
    a.keys.onGridKeydown(key("F2"));
    expect(a.openEditor).toHaveBeenCalledWith(viewRow(5), 1, false);
    const b = setup({ row: 5, col: 1, endRow: 5, endCol: 1 }, { editorOpen: true });
    b.keys.onGridKeydown(key("F2"));
    b.keys.onGridKeydown(key("Delete"));
    expect(b.openEditor).not.toHaveBeenCalled();
    expect(b.onEdit).not.toHaveBeenCalled();
  });

  test.each([
    [
      "a range from its top-left",
      { row: 5, col: 2, endRow: 4, endCol: 1 },
      [],
      {
        row: 4,
        col: 1,
        values: [
          [empty, empty],
          [empty, empty],
        ],
      },
    ],
    [
      "a merged cell as its range's first cell",
      { row: 4, col: 1, endRow: 4, endCol: 1 },
      [{ row: 4, col: 1, endRow: 6, endCol: 3, cell: text("m") }],
      { row: 4, col: 1, values: [[empty]] },
    ],
  ])("Delete empties %s", (_, range, merges, edit) => {
    const { onEdit, keys } = setup(range, {}, merges);
    const event = key("Delete");
    keys.onGridKeydown(event);
    expect(event.defaultPrevented).toBe(true);
    expect(onEdit).toHaveBeenCalledWith(edit);
  });

  test("a read-only grid neither deletes nor pastes, and leaves the paste to the page", () => {
    const { onEdit, keys } = setup({ row: 0, col: 0, endRow: 0, endCol: 0 }, { editable: false });
    keys.onGridKeydown(key("Delete"));
    const paste = clip("paste", "x");
    keys.onGridPaste(paste);
    expect(paste.defaultPrevented).toBe(false);
    expect(onEdit).not.toHaveBeenCalled();
  });

  test("paste writes its block at the selection's top-left", () => {
    const { onEdit, keys } = setup({ row: 3, col: 2, endRow: 1, endCol: 4 });
    keys.onGridPaste(clip("paste", "a\tb\nc"));
    expect(onEdit).toHaveBeenCalledWith({ row: 1, col: 2, values: [[text("a"), text("b")], [text("c")]] });
  });

  test("copy reads the range raw from this side and writes its text; a busy screen sends nothing", async () => {
    const host = installFakeHost({
      invoke: () => ({
        total: 2,
        rows: [
          { ...viewRow(1), cells: [text("a"), text("b")] },
          { ...viewRow(2), cells: [text("c"), empty] },
        ],
      }),
    });
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText } });
    const { onError, keys } = setup({ row: 1, col: 3, endRow: 2, endCol: 4 });
    const copy = clip("copy");
    keys.onGridCopy(copy);
    expect(copy.defaultPrevented).toBe(true);
    await settle();
    expect(host.invoke).toHaveBeenCalledWith("page", {
      side: "right",
      start: 1,
      count: 2,
      columnStart: 3,
      columnCount: 2,
      aligned: false,
      filter: "all",
      search: "",
      frozenRows: null,
    });
    expect(writeText).toHaveBeenCalledWith("a\tb\nc\t");
    expect(onError).not.toHaveBeenCalled();

    const busy = setup({ row: 1, col: 3, endRow: 2, endCol: 4 }, { busy: true });
    busy.keys.onGridCopy(clip("copy"));
    expect(busy.onError).toHaveBeenCalledWith(BUSY_COPY_MESSAGE);
    expect(host.invoke).toHaveBeenCalledTimes(1);
  });
});
