import { describe, expect, test } from "vitest";
import type { Column, Mapping, ResultRow } from "../../../bridge/records";
import {
  detailCellText,
  detailCellTitle,
  gutterTitle,
  headerPairText,
  pairChanged,
  pairColumns,
  pairKey,
  pairLabel,
  pairWidth,
} from "./detailsLogic";

const cols = (...ids: number[]): Column[] => ids.map((id) => ({ id, source: null }));
const map = (left: number, right: number): Mapping => ({ left, right, key: false, enabled: false, kind: "auto" });
const cell = (value: string, formula: string | null = null, kind = "text") => ({ value, kind, formula });
const record = (
  status: string,
  fields: [number | null, number | null][] = [],
  left: number | null = 0,
  right: number | null = 0,
): ResultRow => ({
  left,
  right,
  status,
  label: "",
  fields: fields.map(([leftCol, rightCol]) => ({
    leftCol,
    rightCol,
    label: "",
    left: null,
    right: null,
    status: "modified",
  })),
  leftOccurrences: [],
  rightOccurrences: [],
  reason: "",
});

describe("pairing columns", () => {
  test.each([
    [
      "position mode with 3 left and 5 right columns",
      cols(1, 2, 3),
      cols(4, 5, 6, 7, 8),
      "position",
      [],
      ["A", "B", "C", "— / D", "— / E"],
    ],
    [
      "key mode by the mappings, unused right columns appended",
      cols(10, 11),
      cols(20, 21, 22, 23),
      "key",
      [map(10, 22), map(11, 20)],
      ["A / C", "B / A", "— / B", "— / D"],
    ],
    [
      "key mode without mappings pairs by index as far as the left goes",
      cols(1, 2, 3),
      cols(4, 5),
      "key",
      [],
      ["A", "B", "C / —"],
    ],
    [
      "key mode: a mapping naming no right column leaves the left alone",
      cols(1, 2),
      cols(3, 4),
      "key",
      [map(1, 99)],
      ["A / —", "B / —", "— / A", "— / B"],
    ],
    ["set mode pairs by position", cols(1), cols(), "set", [], ["A / —"]],
  ])("%s", (_what, left, right, mode, mappings, labels) => {
    const pairs = pairColumns(left, right, mode, mappings);
    expect(pairs.map(pairLabel)).toEqual(labels);
    expect(pairs.map((p) => p.position)).toEqual(labels.map((_, i) => i));
  });
  test("pair keys use column ids", () => {
    const pairs = pairColumns(cols(3), cols(7, 12), "position", []);
    expect(pairs.map((p) => pairKey(p, cols(3), cols(7, 12)))).toEqual(["3:7", "none:12"]);
  });
});

describe("changed marks", () => {
  const pairs = pairColumns(cols(1, 2, 3), cols(4, 5, 6), "position", []);
  test.each([
    ["no record marks nothing", null, [false, false, false]],
    ["an added record marks every pair", record("added"), [true, true, true]],
    ["a deleted record marks every pair", record("deleted"), [true, true, true]],
    [
      "a field marks by its left or right column",
      record("modified", [
        [1, null],
        [null, 2],
      ]),
      [false, true, true],
    ],
  ])("%s", (_what, rec, marks) => {
    expect(pairs.map((p) => pairChanged(p, rec))).toEqual(marks);
  });
});

describe("texts", () => {
  test.each([
    ["equal texts show once", "Qty", "Qty", "Qty"],
    ["two different texts show both", "Qty", "数量", "Qty / 数量"],
    ["an empty left shows the right", "", "数量", "数量"],
  ])("header: %s", (_what, l, r, text) => {
    expect(headerPairText({ left: 0, right: 0, position: 0 }, [cell(l)], [cell(r)])).toBe(text);
  });
  test("a header row the sheet lacks is empty", () => {
    expect(headerPairText({ left: 0, right: 0, position: 0 }, undefined, undefined)).toBe("");
  });

  const merges = [{ row: 0, col: 0, endRow: 1, endCol: 1, cell: cell("top") }];
  test.each([
    ["loading", { row: 1, cells: [cell("x")], merges: [] }, 0, true, true, ""],
    ["no record", { row: 1, cells: [cell("x")], merges: [] }, 0, false, false, ""],
    ["no row on this side", { row: null, cells: [], merges: [] }, 0, false, true, "—"],
    ["a missing column", { row: 1, cells: [], merges: [] }, null, false, true, "—"],
    ["a covered cell of a merged range", { row: 1, cells: [cell("")], merges }, 0, false, true, "↖ A1:B2"],
    ["the range's top-left cell", { row: 0, cells: [cell("top")], merges }, 0, false, true, "top"],
    ["a plain value", { row: 3, cells: [cell("a"), cell("b")], merges }, 1, false, true, "b"],
  ])("data cell: %s", (_what, side, col, loading, has, text) => {
    expect(detailCellText(side, col, loading, has)).toBe(text);
  });

  test.each([
    ["left", null, undefined, "缺失列"],
    ["left", 1, cell("7", "A1+1", "number"), "左侧 2 列 · 金额\n公式：=A1+1\n7"],
    ["right", 0, cell("x", null, "text"), "右侧 1 列 · 名称\ntext\nx"],
    ["right", 2, undefined, "右侧 3 列 · \n空单元格\n"],
  ] as const)("tooltip %s %s", (side, col, c, title) => {
    expect(detailCellTitle(side, col, ["名称", "金额"], c)).toBe(title);
  });
  test("gutter tooltips", () => {
    expect(gutterTitle("left", 4)).toBe("左侧原始数据行 5");
    expect(gutterTitle("right", null)).toBe("右侧原始数据行 —");
  });
});

test("a pair's width is its override, else the left grid's, else the right grid's", () => {
  const over = new Map([["1:2", 300]]);
  expect(pairWidth({ left: 0, right: 0, position: 0 }, "1:2", over, [90], [70])).toBe(300);
  expect(pairWidth({ left: 0, right: 0, position: 0 }, "x", over, [90], [70])).toBe(90);
  expect(pairWidth({ left: 1, right: 0, position: 0 }, "x", over, [90], [70])).toBe(132);
  expect(pairWidth({ left: null, right: 0, position: 0 }, "x", over, [90], [70])).toBe(70);
  expect(pairWidth({ left: null, right: 5, position: 0 }, "x", over, [90], [70])).toBe(132);
});
