import { describe, expect, test } from "vitest";
import type { MergedCell, ViewRow } from "../../../bridge/records";
import {
  COPY_LIMIT_MESSAGE,
  DELETE_LIMIT_MESSAGE,
  MAX_CANVAS_HEIGHT,
  MergeIndex,
  SlotAssigner,
  bandRows,
  copyRequest,
  copyText,
  deleteBlock,
  isCellSelected,
  isColumnSelected,
  isRowSelected,
  lastOffsetAtOrBefore,
  listFrozenRows,
  listTop,
  mergedOverlays,
  pageRange,
  pageStillCovers,
  parsePaste,
  prefixOffsets,
  rowNumberSizeClass,
  rowNumberTitle,
  scrollTopFor,
  statusTexts,
  verticalScale,
  visibleColumnCount,
  visibleColumnStart,
  columnsInView,
  rowsInView,
} from "./gridLogic";

const cell = (value: string) => ({ value, kind: value ? "text" : "empty", formula: null });
const merge = (row: number, col: number, endRow: number, endCol: number, value = "M"): MergedCell => ({
  row,
  col,
  endRow,
  endCol,
  cell: cell(value),
});
const viewRow = (row: number | null, fields: number[] = [], index = row ?? -1): ViewRow => ({
  index,
  row,
  source: row,
  cells: [],
  status: "same",
  fields,
  label: "",
});

describe("column window", () => {
  const offsets = prefixOffsets([100, 50, 200, 48]);
  test("offsets are running sums with one entry more than columns", () => {
    expect(offsets).toEqual([0, 100, 150, 350, 398]);
  });
  test.each([
    [0, 0],
    [99, 0],
    [100, 0],
    [149, 0],
    [150, 1],
    [351, 2],
    [5000, 3],
  ])("scroll left %i starts the window at column %i", (left, start) => {
    expect(visibleColumnStart(offsets, left)).toBe(start);
  });
  test("the bisection finds the last offset at or before x", () => {
    expect(lastOffsetAtOrBefore(offsets, 150)).toBe(2);
    expect(lastOffsetAtOrBefore([0], 10)).toBe(0);
  });
  // Columns at 0–100, 100–150, 150–350, 350–398; the gutter takes 38 px of the viewport.
  test.each([
    [0, 138, 0, 0],
    [0, 139, 0, 1],
    [0, 188, 0, 1],
    [0, 189, 0, 2],
    [99, 88, 0, 1],
    [100, 88, 1, 1],
    [100, 89, 1, 2],
    [120, 300, 1, 3],
    [5000, 600, 3, 3],
  ])("scroll left %i, viewport %i px: columns %i to %i are in view", (left, width, first, last) => {
    expect(columnsInView(offsets, left, width)).toEqual({ first, last });
  });
  test("without columns none is in view", () => {
    expect(columnsInView([0], 0, 600)).toEqual({ first: 0, last: -1 });
  });
  test.each([
    [0, 500, 0, 22],
    [23, 500, 1, 22],
    [10, 500, 0, 23],
    [10, 506, 0, 23],
    [0, 0, 0, 0],
  ])("list top %i, viewport %i px: rows from %i, %i of them", (top, height, first, count) => {
    expect(rowsInView(top, height, 23)).toEqual({ first, count });
  });
  test.each([
    [600, 16],
    [48, 4],
    [10000, 80],
  ])("a viewport %i px wide loads %i columns", (width, count) => {
    expect(visibleColumnCount(width)).toBe(count);
  });
});

describe("load decision", () => {
  const pitch = 23;
  test.each([
    // viewport height, first visible row, expected start and count
    [500, 100, 78, 100],
    [2000, 200, 113, 200],
    [500, 3, 0, 100],
  ])("a %i px view at row %i asks for rows from %i, %i of them", (height, first, start, count) => {
    expect(pageRange({ top: first * pitch, height, pitch })).toEqual({ start, count });
  });

  const win = { pageStart: 78, loaded: 100, total: 10000, pageColumnStart: 0 };
  const at = (first: number, columnStart = 0) => ({ top: first * pitch, height: 500, pitch, columnStart });
  test.each([
    ["inside the window", win, at(100), true, true],
    ["8 rows above the window's top is still covered", win, at(86), true, true],
    ["closer to the top fetches", win, at(85), true, false],
    ["coming within 8 rows of the lower end fetches", win, at(149), true, false],
    ["just clear of the lower margin", win, at(148), true, true],
    ["a page from row 0 needs no upper margin", { ...win, pageStart: 0 }, at(0), true, true],
    ["a window that reaches the end never fetches below", { ...win, total: 178 }, at(170), true, true],
    ["another column window fetches", win, at(100, 2), true, false],
    ["another state fetches", win, at(100), false, false],
  ])("%s", (_what, loaded, view, same, keep) => {
    expect(pageStillCovers(loaded, view, same)).toBe(keep);
  });
});

describe("fixed band", () => {
  // freeze, aligned, mode, header row, sheet rows (null: no sheet); rows left out of the list; band height
  test.each([
    ["not frozen", false, true, "position", 3, 10, 0, 0],
    ["no sheet", true, true, "position", 3, null, 0, 0],
    ["raw view: the sheet's own top rows", true, false, "position", 3, 10, 3, 3],
    ["raw view of a sheet shorter than the band", true, false, "key", 3, 2, 2, 2],
    ["aligned position view of a shorter sheet: the whole band", true, true, "position", 3, 2, 3, 3],
    ["aligned key view of a shorter sheet: its own rows, drawn as high as the band", true, true, "key", 3, 2, 2, 3],
  ])("%s", (_what, freeze, aligned, mode, header, rows, listed, band) => {
    expect(listFrozenRows(freeze, aligned, mode, header, rows)).toBe(listed);
    expect(bandRows(freeze, aligned, header, rows)).toBe(band);
  });
});

describe("scaled vertical range", () => {
  test("a short list scrolls one to one", () => {
    const s = verticalScale(1000, 23, 500);
    expect(s.canvas).toBe(23000);
    expect(listTop(s, 1234)).toBe(1234);
    expect(scrollTopFor(s, 1234)).toBe(1234);
  });
  test("a sheet of every row keeps its first and last row reachable", () => {
    const s = verticalScale(1_048_576, 23, 500);
    expect(s.canvas).toBe(MAX_CANVAS_HEIGHT);
    const bottom = s.canvas - s.view;
    expect(listTop(s, 0)).toBe(0);
    expect(listTop(s, bottom)).toBe(s.list - s.view);
    const lastRowTop = (1_048_576 - 1) * 23;
    expect(Math.floor((listTop(s, bottom) + s.view - 1) / 23)).toBe(1_048_575);
    expect(listTop(s, scrollTopFor(s, lastRowTop))).toBeCloseTo(lastRowTop, 6);
  });
});

describe("merged ranges", () => {
  const merges = [merge(2, 1, 5, 2, "B3"), merge(0, 0, 0, 3), merge(4, 4, 9, 4), merge(3, 0, 3, 0)];
  const index = new MergeIndex(merges);
  test.each([
    [0, [[0, 0]]],
    [1, []],
    [
      3,
      [
        [3, 0],
        [2, 1],
      ],
    ],
    [
      5,
      [
        [4, 4],
        [2, 1],
      ],
    ],
    [9, [[4, 4]]],
    [10, []],
  ])("row %i lies in the ranges starting at %j", (row, expected) => {
    expect(index.at(row).map((m) => [m.row, m.col])).toEqual(expected);
  });
  test("cover finds the range holding the column; a null row has none", () => {
    expect(index.cover(3, 2)?.cell.value).toBe("B3");
    expect(index.cover(3, 3)).toBeNull();
    expect(index.cover(null, 0)).toBeNull();
  });
  test("the memo gives the same answer after it is emptied", () => {
    for (let r = 0; r < 700; r++) index.at(r + 100);
    expect(index.at(5).length).toBe(2);
  });

  test("a range split by a missing row is drawn as two blocks with the value and title", () => {
    const rows = [viewRow(1), viewRow(2), viewRow(3, [2]), viewRow(5), viewRow(null, [], 99), viewRow(6)];
    const offsets = prefixOffsets([100, 100, 100, 100, 100]);
    const blocks = mergedOverlays(
      rows,
      10,
      new MergeIndex([merge(2, 1, 5, 2, "v")]),
      offsets,
      23,
      (r, c) => r.row === 5 && c === 2,
    );
    expect(blocks.map((b) => [b.key, b.top, b.left, b.width, b.height, b.changed, b.selected])).toEqual([
      ["2:1:1", 11 * 23, 138, 200, 46, true, false],
      ["2:1:3", 13 * 23, 138, 200, 23, false, true],
    ]);
    expect(blocks[0].title).toBe("B3:C6 · v");
    expect(blocks[1].first).toBe(rows[3]);
  });
  test("a long value is cut to the room of the cells its block covers", () => {
    const value = "长".repeat(32767);
    const blocks = mergedOverlays(
      [viewRow(2), viewRow(3)],
      0,
      new MergeIndex([merge(2, 1, 5, 2, value)]),
      prefixOffsets([100, 100, 100]),
      23,
      () => false,
    );
    expect(blocks[0].text).toBe(`${"长".repeat(4000)}…`);
    expect(blocks[0].title).toBe(`B3:C6 · ${value}`);
  });
  test("a range that starts left of the window is placed by all column offsets", () => {
    const [b] = mergedOverlays(
      [viewRow(0)],
      0,
      new MergeIndex([merge(0, 0, 0, 1)]),
      prefixOffsets([50, 60]),
      23,
      () => false,
    );
    expect([b.left, b.width]).toEqual([38, 110]);
  });
});

describe("selection tests", () => {
  const sel = { row: 5, col: 3, endRow: 2, endCol: 1 };
  const ph = { index: 7, col: 2, endCol: 0 };
  test.each([
    [sel, null, 3, 2, 0, true],
    [sel, null, 6, 2, 0, false],
    [sel, null, null, 2, 7, false],
    [null, ph, null, 1, 7, true],
    [null, ph, null, 1, 8, false],
    [null, ph, null, 3, 7, false],
  ])("cell selected: %j %j at row %s col %i index %i", (s, p, row, col, index, expected) => {
    expect(isCellSelected(s, p, row, col, index)).toBe(expected);
  });
  test("row and column tests", () => {
    expect(isRowSelected(sel, null, 2, 0)).toBe(true);
    expect(isRowSelected(null, ph, null, 7)).toBe(true);
    expect(isRowSelected(null, ph, 7, 7)).toBe(false);
    expect(isColumnSelected(sel, null, 1)).toBe(true);
    expect(isColumnSelected(null, ph, 2)).toBe(true);
    expect(isColumnSelected(null, null, 0)).toBe(false);
  });
});

describe("delete, paste and copy", () => {
  test("Delete over A1:B2 empties two rows of two cells from the top-left", () => {
    const block = deleteBlock({ row: 1, col: 1, endRow: 0, endCol: 0 });
    expect(block).toEqual({
      values: [
        [cell(""), cell("")],
        [cell(""), cell("")],
      ],
    });
  });
  // A click on a merged cell selects the whole range; the working copy takes only its first cell.
  // The second argument is the range covering the selection's top-left cell.
  test.each([
    {
      what: "the range itself",
      sel: { row: 4, col: 4, endRow: 5, endCol: 5 },
      covering: merge(4, 4, 5, 5),
      rows: 1,
      cols: 1,
    },
    {
      what: "the range from its far corner",
      sel: { row: 5, col: 5, endRow: 4, endCol: 4 },
      covering: merge(4, 4, 5, 5),
      rows: 1,
      cols: 1,
    },
    {
      what: "the range and a column before it",
      sel: { row: 4, col: 3, endRow: 5, endCol: 5 },
      covering: null,
      rows: 2,
      cols: 3,
    },
    {
      what: "part of the range",
      sel: { row: 4, col: 4, endRow: 4, endCol: 5 },
      covering: merge(4, 4, 5, 5),
      rows: 1,
      cols: 2,
    },
  ])("Delete over $what of a merged E5:F6 sends $rows row(s) of $cols cell(s)", ({ sel, covering, rows, cols }) => {
    expect(deleteBlock(sel, covering)).toEqual({
      values: Array.from({ length: rows }, () => Array.from({ length: cols }, () => cell(""))),
    });
  });
  test("Delete over a selection too large for one edit is refused", () => {
    expect(deleteBlock({ row: 0, col: 0, endRow: 1_048_575, endCol: 0 })).toEqual({ error: DELETE_LIMIT_MESSAGE });
    expect("values" in deleteBlock({ row: 0, col: 0, endRow: 9999, endCol: 9 })).toBe(true);
  });

  test.each([
    ["two lines ending in a line break", "a\tb\r\nc\r\n", [["a", "b"], ["c"]]],
    ["two final line breaks leave one empty cell", "a\n\n", [["a"], [""]]],
    ["an empty text is one empty cell", "", [[""]]],
    ["quotes mean nothing and a lone CR stays", '"x\ty"\rz', [['"x', 'y"\rz']]],
  ])("paste: %s", (_what, text, values) => {
    const rows = parsePaste(text);
    expect(rows.map((r) => r.map((c) => c.value))).toEqual(values);
    expect(rows.flat().every((c) => c.formula === null && c.kind === (c.value ? "text" : "empty"))).toBe(true);
  });

  test.each([
    [
      { row: 0, col: 0, endRow: 199, endCol: 79 },
      { start: 0, count: 200, columnStart: 0, columnCount: 80 },
    ],
    [
      { row: 10, col: 5, endRow: 3, endCol: 2 },
      { start: 3, count: 8, columnStart: 2, columnCount: 4 },
    ],
    [{ row: 0, col: 0, endRow: 200, endCol: 0 }, null],
    [{ row: 0, col: 80, endRow: 0, endCol: 0 }, null],
  ])("copy of %j reads %j", (range, expected) => {
    expect(copyRequest(range)).toEqual(expected);
  });
  test("the copy limit message is the one users see", () => {
    expect(COPY_LIMIT_MESSAGE).toBe("单次复制最多200行×80列，请缩小选区");
  });
  test("copy text joins values by TAB and rows by LF without a final LF", () => {
    expect(copyText([{ cells: [cell("a"), cell("")] }, { cells: [cell("c")] }])).toBe("a\t\nc");
  });
});

describe("status line", () => {
  test.each([
    [false, null, 0, "浏览模式", "0 个显示项"],
    [true, { rows: 1048576, columns: [1, 2, 3] }, 1234567, "● 编辑工作副本 1,048,576 行 × 3 列", "1,234,567 个显示项"],
  ])("editable %s", (editable, meta, total, left, right) => {
    expect(statusTexts(editable, meta, total)).toEqual({ left, right });
  });
});

describe("element slots", () => {
  // Each step shows the keys given and expects the slots; the assigner carries over between steps.
  test.each([
    {
      name: "a scroll by one row moves only the slot that left",
      steps: [
        { keys: [0, 1, 2, 3], slots: [0, 1, 2, 3] },
        { keys: [1, 2, 3, 4], slots: [1, 2, 3, 0] },
        { keys: [2, 3, 4, 5], slots: [2, 3, 0, 1] },
      ],
    },
    {
      name: "a jump refills every slot in the order it was shown",
      steps: [
        { keys: [0, 1, 2, 3], slots: [0, 1, 2, 3] },
        { keys: [1, 2, 3, 4], slots: [1, 2, 3, 0] },
        { keys: [500, 501, 502, 503], slots: [1, 2, 3, 0] },
      ],
    },
    {
      name: "an empty window and a smaller one keep the slots for later",
      steps: [
        { keys: [0, 1, 2], slots: [0, 1, 2] },
        { keys: [], slots: [] },
        { keys: [9, 10], slots: [0, 1] },
        { keys: [20, 21, 22, 23], slots: [0, 1, 2, 3] },
      ],
    },
    {
      name: "a scroll by most of the window fills the slots in place instead of keeping the few rows left",
      steps: [
        { keys: [0, 1, 2, 3], slots: [0, 1, 2, 3] },
        { keys: [3, 4, 5, 6], slots: [0, 1, 2, 3] },
      ],
    },
    {
      name: "a scroll up by two rows gives the slots of the two rows that left at the bottom",
      steps: [
        { keys: [10, 11, 12, 13], slots: [0, 1, 2, 3] },
        { keys: [8, 9, 10, 11], slots: [2, 3, 0, 1] },
      ],
    },
  ])("$name", ({ steps }) => {
    const assigner = new SlotAssigner();
    for (const step of steps) expect(assigner.assign(step.keys)).toEqual(step.slots);
    expect(assigner.size).toBe(Math.max(...steps.map((s) => s.keys.length)));
  });
});

describe("row number size class", () => {
  // Rows are 0-based; the number shown is one more.
  test.each([
    [null, ""],
    [0, ""],
    [9998, ""],
    [9999, "digits-5"],
    [99998, "digits-5"],
    [99999, "digits-6"],
    [999998, "digits-6"],
    [999999, "digits-7"],
    [1048575, "digits-7"],
  ])("row %s gets %j", (row, cls) => {
    expect(rowNumberSizeClass(row)).toBe(cls);
  });
});

describe("row number tooltip", () => {
  const at = (row: number | null, source: number | null, label: string): ViewRow => ({
    ...viewRow(row),
    source,
    label,
  });
  test.each([
    ["a raw row", at(4, 4, ""), "原始行 5"],
    ["a row inserted after loading", at(4, null, ""), "会话新增"],
    ["an aligned row without a reason", at(4, 4, "第 5 行 · "), "原始行 5"],
    [
      "an error row",
      at(2, 2, "K1 · 主键重复：该键两侧全部记录已隔离"),
      "原始行 3\nK1 · 主键重复：该键两侧全部记录已隔离",
    ],
    [
      "a set-mode value",
      at(2, 2, "苹果 · 左 2 次 · 右 1 次 · 差额 -1"),
      "原始行 3\n苹果 · 左 2 次 · 右 1 次 · 差额 -1",
    ],
    [
      "a placeholder with a reason",
      at(null, null, "苹果 · 左 0 次 · 右 1 次 · 差额 +1"),
      "苹果 · 左 0 次 · 右 1 次 · 差额 +1",
    ],
    ["a placeholder without one", at(null, null, "第 9 行 · "), undefined],
  ])("%s", (_, row, title) => {
    expect(rowNumberTitle(row)).toBe(title);
  });
});
