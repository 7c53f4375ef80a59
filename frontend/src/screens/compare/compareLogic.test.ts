import { describe, expect, it } from "vitest";
import {
  autoMapFields,
  changeSetKey,
  clampDetailsHeight,
  clampPanePercent,
  compareKeyCommand,
  contextMenuPoint,
  defaultRules,
  differenceCount,
  followDetailsMin,
  headerToRead,
  mirroredColumn,
  rowRulesProblem,
  saveNameFor,
  shiftHeaderAndStart,
  shiftRowPosition,
  structuralEditValid,
  structuralNumber,
  structuralRange,
} from "./compareLogic";

const meta = (headers: string[], firstId = 0) => ({
  headers,
  columns: headers.map((_, i) => ({ id: firstId + i, source: i })),
});

// [left id, right id, key, enabled] of each mapping
const brief = (left: string[], right: string[]) =>
  autoMapFields(meta(left), meta(right, 100)).map((m) => [m.left, m.right, m.key, m.enabled]);

describe("autoMapFields", () => {
  it.each([
    [
      "header matches first, the rest by position",
      ["编号", "名称", "金额", "日期"],
      ["名称", "编号", "备注"],
      [
        [0, 101, true, true],
        [1, 100, false, true],
        [2, 102, false, true],
        [3, 102, false, false],
      ],
    ],
    [
      "the first of two equal right headers is taken",
      ["编号", "名称"],
      ["名称", "编号", "名称"],
      [
        [0, 101, true, true],
        [1, 100, false, true],
      ],
    ],
    [
      "equal left headers take equal right headers in turn, then fall back",
      ["1", "名称", "1", "1"],
      ["1", "名称", "1", "备注"],
      [
        [0, 100, true, true],
        [1, 101, false, true],
        [2, 102, false, true],
        [3, 103, false, true],
      ],
    ],
    [
      "a position fallback never takes a column a header match claims",
      ["编号", "金额", "名称"],
      ["编号", "名称", "备注"],
      [
        [0, 100, true, true],
        [1, 101, false, false],
        [2, 101, false, true],
      ],
    ],
    [
      "a first column without a free partner is not a key",
      ["X", "编号"],
      ["编号", "Y"],
      [
        [0, 100, false, false],
        [1, 100, false, true],
      ],
    ],
    [
      "empty header texts never match",
      ["", "B"],
      ["", "B"],
      [
        [0, 100, true, true],
        [1, 101, false, true],
      ],
    ],
    [
      "header texts match exactly, case and spaces counting",
      ["Name", "qty "],
      ["name", "qty"],
      [
        [0, 100, true, true],
        [1, 101, false, true],
      ],
    ],
  ])("%s", (_name, left, right, expected) => {
    expect(brief(left, right)).toEqual(expected);
  });

  it("gives every mapping the kind auto and no two enabled mappings one right column", () => {
    const mappings = autoMapFields(meta(["a", "b", "c", "d", "e"]), meta(["c", "a", "x"], 10));
    expect(mappings.every((m) => m.kind === "auto")).toBe(true);
    const used = mappings.filter((m) => m.enabled || m.key).map((m) => m.right);
    expect(new Set(used).size).toBe(used.length);
  });
});

describe("shiftRowPosition", () => {
  it.each([
    ["insertRows", 0, 3, 1, 4],
    ["insertRows", 0, 3, 2, 5],
    ["insertRows", 1, 3, 1, 1],
    ["insertRows", 4, 2, 2, 2],
    ["deleteRows", 0, 1, 1, 1],
    ["deleteRows", 0, 1, 2, 1],
    ["deleteRows", 1, 2, 2, 2],
    ["deleteRows", 1, 2, 3, 2],
    ["deleteRows", 1, 2, 4, 2],
    ["deleteRows", 1, 2, 5, 3],
    ["deleteRows", 3, 2, 2, 2],
  ] as const)("%s at p=%i, n=%i moves row %i to %i", (action, p, n, r, expected) => {
    expect(shiftRowPosition(action, p, n, r)).toBe(expected);
  });

  it.each([
    ["deleting row 1 keeps header 1 and start 2, and reports the header gone", "deleteRows", 0, 1, 1, 2, [1, 2, true]],
    ["inserting 3 rows at the top", "insertRows", 0, 3, 1, 2, [4, 5, false]],
    ["inserting below the start row", "insertRows", 5, 2, 1, 2, [1, 2, false]],
    ["deleting rows 2 to 3", "deleteRows", 1, 2, 1, 2, [1, 2, false]],
    ["deleting a block that holds header 3", "deleteRows", 1, 4, 3, 6, [2, 3, true]],
  ] as const)("header and start: %s", (_n, action, p, n, header, start, [h, s, gone]) => {
    expect(shiftHeaderAndStart(action, p, n, header, start)).toEqual({ header: h, start: s, headerDeleted: gone });
  });
});

describe("pane sizes", () => {
  it.each([
    [50, 1007, 50],
    [5, 1007, 22],
    [99, 1007, 78],
    [5, 807, 25],
    [90, 807, 75],
  ])("clampPanePercent(%d) in a %d px region is %d", (p, width, expected) => {
    expect(clampPanePercent(p, width)).toBeCloseTo(expected, 0);
  });

  it("clampDetailsHeight keeps the minimum in a low window", () => {
    expect(clampDetailsHeight(500, { innerHeight: 900, regionTop: 104, minHeight: 102 })).toBe(500);
    expect(clampDetailsHeight(900, { innerHeight: 900, regionTop: 104, minHeight: 102 })).toBe(649);
    expect(clampDetailsHeight(50, { innerHeight: 200, regionTop: 104, minHeight: 102 })).toBe(102);
  });

  it.each([
    [102, 102, 186, 186],
    [150, 102, 186, 186],
    [300, 102, 186, 300],
    [300, 186, 102, 300],
  ])("details %d with its minimum moving %d → %d becomes %d", (h, o, n, expected) => {
    expect(followDetailsMin(h, o, n)).toBe(expected);
  });
});

describe("small texts and checks", () => {
  it.each([
    ["report.XLSX", "report_编辑.xlsx"],
    ["应收账款_9月.xlsx", "应收账款_9月_编辑.xlsx"],
    ["plain", "plain"],
    ["a.xlsx.bak", "a.xlsx.bak"],
  ])("saveNameFor(%s) = %s", (name, expected) => expect(saveNameFor(name)).toBe(expected));

  it.each([
    ["1", 1, true],
    ["3", 5, true],
    ["0", 1, false],
    ["", 1, false],
    ["1.5", 1, false],
    ["-2", 1, false],
    ["1", 0, false],
    ["1", 1.5, false],
    ["1", "", false],
    ["1", 20000, true],
  ])("structural dialog with start %j and count %j may confirm: %s", (start, count, expected) => {
    expect(structuralEditValid(start, count)).toBe(expected);
  });

  it.each([
    [0, 0],
    [20000, 20000],
    [1e20, Number.MAX_SAFE_INTEGER],
  ])("structural dialog sends %j as %j", (n, sent) => expect(structuralNumber(n)).toBe(sent));

  // A rules-panel number field holds what the user typed: a fraction, a sign, an exponent, or nothing
  // a number field accepts (0 then).
  it.each([
    [{ startLeft: 3 }, null],
    [{ headerRight: 0 }, null],
    [{ startLeft: 2.5 }, "表头与数据起始行必须是正整数"],
    [{ headerLeft: -3 }, "表头与数据起始行必须是正整数"],
    [{ startRight: 1e20 }, "表头与数据起始行必须是正整数"],
    [{ headerRight: Number.NaN }, "表头与数据起始行必须是正整数"],
  ])("rows %j of the rules: %s", (change, expected) => {
    expect(rowRulesProblem({ ...defaultRules(), ...change })).toBe(expected);
  });

  it.each([
    [3, 3],
    [2.5, 2],
    [0, 1],
    [-3, 1],
    [1e20, 1],
    [Number.NaN, 1],
  ])("headers of header row %j are read from row %j", (header, row) => expect(headerToRead(header)).toBe(row));

  it("counts differences without duplicates and builds change-set keys per side", () => {
    const summary = {
      counts: { modified: 3, added: 2, deleted: 1, duplicate: 4, error: 1, same: 10 },
      total: 21,
      elapsedMs: 1,
      mode: "key",
    };
    expect(differenceCount(summary)).toBe(7);
    expect(differenceCount(null)).toBe(0);
    const a = changeSetKey([{ side: "left", fingerprint: "f1" }], { left: "/a.xlsx", right: null });
    expect(a).toBe('[["left","/a.xlsx","f1"]]');
    expect(changeSetKey([{ side: "left", fingerprint: "f2" }], { left: "/a.xlsx", right: null })).not.toBe(a);
  });

  it("mirrors a column through the key mapping, else by index", () => {
    const left = meta(["a", "b"]);
    const right = meta(["x", "y", "z", "w"], 10);
    const mappings = [
      { left: 0, right: 12, key: true, enabled: true, kind: "auto" },
      { left: 1, right: 99, key: false, enabled: true, kind: "auto" },
    ];
    expect(mirroredColumn("key", mappings, left, right, "left", 0)).toBe(2);
    expect(mirroredColumn("key", mappings, right, left, "right", 2)).toBe(0);
    expect(mirroredColumn("key", mappings, left, right, "left", 1)).toBe(-1);
    expect(mirroredColumn("key", mappings, right, left, "right", 3)).toBe(3);
    expect(mirroredColumn("position", mappings, left, right, "left", 0)).toBe(0);
  });

  it("starts from the default rules in field order", () => {
    expect(Object.keys(defaultRules())).toEqual([
      "mode",
      "headerLeft",
      "headerRight",
      "startLeft",
      "startRight",
      "endLeft",
      "endRight",
      "mappings",
      "columnLeft",
      "columnRight",
      "trim",
      "ignoreCase",
      "emptyEqual",
      "ignoreEmpty",
      "tolerance",
      "formula",
    ]);
  });
});

describe("the insert/delete dialog's start and the context menu's place", () => {
  const sel = { row: 7, endRow: 4, col: 2, endCol: 5 };
  it.each([
    ["insertRows", sel, { rows: true, at: 4, count: 4 }],
    ["deleteCols", sel, { rows: false, at: 2, count: 4 }],
    ["deleteRows", null, { rows: true, at: 0, count: 1 }],
  ] as const)("%s over %j starts at %j", (action, selection, expected) => {
    expect(structuralRange(action, selection)).toEqual(expected);
  });

  it.each([
    [
      { x: 100, y: 80 },
      { x: 100, y: 80 },
    ],
    [
      { x: 1000, y: 900 },
      { x: 790, y: 300 },
    ],
    [
      { x: -5, y: 10 },
      { x: 0, y: 10 },
    ],
  ])("a menu asked for at %j in an 1000×600 window opens at %j", (point, expected) => {
    expect(contextMenuPoint(point, 1000, 600)).toEqual(expected);
  });

  it("keeps the menu at the window's corner when the window is smaller than the menu", () => {
    expect(contextMenuPoint({ x: 50, y: 50 }, 100, 100)).toEqual({ x: 0, y: 0 });
  });
});

describe("compareKeyCommand", () => {
  const key = (k: string, mods: { ctrl?: boolean; meta?: boolean; alt?: boolean } = {}) => ({
    key: k,
    ctrlKey: !!mods.ctrl,
    metaKey: !!mods.meta,
    altKey: !!mods.alt,
  });
  it.each([
    [key("Escape"), false, "closeMenu"],
    [key("f", { ctrl: true }), true, "search"],
    [key("F", { ctrl: true }), false, "search"],
    [key("r", { ctrl: true }), false, "run"],
    [key("r", { ctrl: true, meta: true }), false, null],
    [key("ArrowDown", { alt: true }), false, "next"],
    [key("ArrowUp", { alt: true }), true, "prev"],
    [key("ArrowUp"), false, null],
    [key("z", { ctrl: true }), false, "undo"],
    [key("Y", { ctrl: true }), false, "redo"],
    // Undo and redo inside a text field belong to the field.
    [key("z", { ctrl: true }), true, null],
    [key("z"), false, null],
  ])("%j (in a field: %s) is %s", (event, inField, expected) => {
    expect(compareKeyCommand(event, inField)).toBe(expected);
  });
});
