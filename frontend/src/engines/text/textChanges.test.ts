import { describe, expect, test } from "vitest";
import {
  afterLine,
  arrowWindow,
  changeAtLine,
  copyChangeText,
  coversAll,
  detailTexts,
  fileName,
  hiddenRanges,
  isDecodingRefusal,
  lineAt,
  limitDetailLines,
  lineRange,
  linesBetween,
  navigationTarget,
  savedEncoding,
  savedFileText,
  sixDigitColour,
  textPieces,
  withLineBreaks,
  workbenchKey,
  zoneAfterLine,
  type LineChange,
  type LineSource,
} from "./textChanges";

// [leftStart, leftEnd, rightStart, rightEnd]
const ch = (ls: number, le: number, rs: number, re: number): LineChange => ({
  originalStartLineNumber: ls,
  originalEndLineNumber: le,
  modifiedStartLineNumber: rs,
  modifiedEndLineNumber: re,
});

const model = (lines: string[]): LineSource => ({
  getLineCount: () => lines.length,
  getLineContent: (n) => lines[n - 1],
});

// left:  a b c d e        right: a B c x d
// changes: line 2 modified; right adds x after c (left End 0 at 3); left e deleted (right End 0 at 5)
const LEFT = ["a", "b", "c", "d", "e"];
const RIGHT = ["a", "B", "c", "x", "d"];
const CHANGES = [ch(2, 2, 2, 2), ch(3, 0, 4, 4), ch(5, 5, 5, 0)];

describe("side readings with the End 0 rule", () => {
  test.each([
    [ch(2, 3, 2, 2), "left", [1, 3], 3],
    [ch(3, 0, 4, 5), "left", [3, 3], 3],
    [ch(0, 0, 1, 2), "left", [0, 0], 0],
    [ch(3, 0, 4, 5), "right", [3, 5], 5],
  ] as const)("%o on %s", (change, side, range, after) => {
    expect(lineRange(change, side)).toEqual(range);
    expect(afterLine(change, side)).toBe(after);
  });
});

describe("hiddenRanges", () => {
  test.each([
    ["all", "left", 5, []],
    [
      "same",
      "left",
      5,
      [
        [2, 2],
        [5, 5],
      ],
    ],
    [
      "diff",
      "left",
      5,
      [
        [1, 1],
        [3, 4],
      ],
    ],
    [
      "diff",
      "right",
      5,
      [
        [1, 1],
        [3, 3],
        [5, 5],
      ],
    ],
    [
      "same",
      "right",
      5,
      [
        [2, 2],
        [4, 4],
      ],
    ],
  ] as const)("%s filter on %s", (filter, side, count, expected) => {
    expect(hiddenRanges(CHANGES, side, count, filter)).toEqual(expected);
  });

  test("a side that only lacks lines is hidden whole under the diff filter", () => {
    const ranges = hiddenRanges([ch(2, 0, 3, 4)], "left", 3, "diff");
    expect(ranges).toEqual([[1, 3]]);
    expect(coversAll(ranges, 3)).toBe(true);
    expect(coversAll(hiddenRanges([ch(2, 0, 3, 4)], "right", 4, "diff"), 4)).toBe(false);
  });

  test("identical texts hide every line under the diff filter and none under same", () => {
    expect(coversAll(hiddenRanges([], "left", 4, "diff"), 4)).toBe(true);
    expect(coversAll(hiddenRanges([], "left", 4, "same"), 4)).toBe(false);
  });
});

describe("changeAtLine", () => {
  test.each([
    ["left", 1, null],
    ["left", 2, 0],
    ["left", 3, 1], // the line above the left placeholder
    ["left", 5, 2],
    ["right", 4, 1],
    ["right", 5, 2], // the line above the right placeholder
    ["right", 3, null],
  ] as const)("%s line %i", (side, line, index) => {
    expect(changeAtLine(CHANGES, side, line)).toBe(index === null ? null : CHANGES[index]);
  });

  test("a placeholder above line 1 is current on line 1", () => {
    const above = ch(0, 0, 1, 2);
    expect(changeAtLine([above], "left", 1)).toBe(above);
  });
});

describe("copyChangeText", () => {
  test.each([
    ["modified line to the right", 0, "left", "a\nb\nc\nx\nd"],
    ["modified line to the left", 0, "right", "a\nB\nc\nd\ne"],
    ["lines missing on the left are deleted from the right", 1, "left", "a\nB\nc\nd"],
    ["lines missing on the left are inserted after its Start line", 1, "right", "a\nb\nc\nx\nd\ne"],
    ["a deleted line copied over the gap", 2, "left", "a\nB\nc\nx\nd\ne"],
    ["the gap copied over a deleted line", 2, "right", "a\nb\nc\nd"],
  ] as const)("%s", (_name, index, source, expected) => {
    expect(copyChangeText(LEFT, RIGHT, CHANGES[index], source)).toBe(expected);
  });

  test("lines above line 1", () => {
    expect(copyChangeText(["b"], ["a", "b"], ch(0, 0, 1, 1), "right")).toBe("a\nb");
  });
});

describe("navigationTarget", () => {
  test.each([
    ["first", 4, 0],
    ["last", 1, 2],
    ["next", 1, 0],
    ["next", 2, 1],
    ["next", 5, 0], // wraps to the first
    ["prev", 5, 1],
    ["prev", 2, 2], // wraps to the last
  ] as const)("%s from left line %i", (kind, line, index) => {
    expect(navigationTarget(CHANGES, "left", line, kind)).toBe(CHANGES[index]);
  });

  test("no changes, no target", () => {
    expect(navigationTarget([], "left", 1, "next")).toBeNull();
  });
});

describe("detail lines", () => {
  const left = model(LEFT);
  const right = model(RIGHT);
  test.each([
    ["left", 1, ["a", "a"]],
    ["left", 2, ["b", "B"]], // inside a change: both sides of the change
    ["left", 4, ["d", "d"]], // shifted by the added right line
    ["right", 4, ["", "x"]], // the right side's added line
    ["right", 5, ["d", "d"]],
    ["left", 5, ["e", ""]],
    ["left", 9, ["", ""]], // outside the model
  ] as const)("%s caret line %i", (side, line, expected) => {
    expect(detailTexts(left, right, CHANGES, side, line)).toEqual(expected);
  });

  test("a missing model gives empty texts", () => {
    expect(detailTexts(null, right, CHANGES, "left", 1)).toEqual(["", ""]);
    expect(detailTexts(left, null, CHANGES, "left", 1)).toEqual(["a", ""]);
    expect(lineAt(null, 0)).toBe("");
    expect(linesBetween(left, 3, 6)).toBe("d\ne\n");
  });
});

describe("line breaks", () => {
  test.each([
    ["a\r\nb\rc\nd", "\n", "a\nb\nc\nd"],
    ["a\r\nb\rc\nd", "\r\n", "a\r\nb\r\nc\r\nd"],
    ["a\nb\n", "\n", "a\nb\n"],
    ["a\nb\n", "\r\n", "a\r\nb\r\n"],
    ["a\rb", "\n", "a\nb"],
    ["", "\n", ""],
  ])("%j with %j", (text, eol, expected) => {
    expect(withLineBreaks(text, eol)).toBe(expected);
  });

  test.each([
    ["a\nb\r\nc", "CR", "a\rb\rc"],
    ["a\nb", "LF", "a\nb"],
    ["a\r\nb", "CRLF", "a\r\nb"],
    ["a\nb", "混合", "a\nb"],
    ["a\nb", undefined, "a\nb"],
  ])("%j saved for %s", (text, newline, expected) => {
    expect(savedFileText(text, newline)).toBe(expected);
  });
});

test.each([
  ["#fff", "#ffffff"],
  ["#A1c", "#AA11cc"],
  [" #e2f4e3 ", "#e2f4e3"],
  ["rgb(1, 2, 3)", "rgb(1, 2, 3)"],
])("colour %j", (colour, expected) => {
  expect(sixDigitColour(colour)).toBe(expected);
});

test.each([
  [{ key: "s", ctrlKey: true }, "save"],
  [{ key: "S", ctrlKey: true, shiftKey: true }, "saveAs"],
  [{ key: "s", metaKey: true }, "save"],
  [{ key: "ArrowDown", altKey: true }, "next"],
  [{ key: "ArrowUp", altKey: true }, "prev"],
  [{ key: "ArrowUp", altKey: true, ctrlKey: true }, null],
  [{ key: "s" }, null],
  [{ key: "ArrowDown" }, null],
])("key %o", (event, expected) => {
  expect(workbenchKey({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...event })).toBe(expected);
});

test.each([
  ["a\nb\nc", 3, 9, "a\nb\nc"],
  ["a\nb\nc\nd", 3, 9, "a\nb\nc\n…（另有 1 行）"],
  ["a\nb\nc\nd\ne", 2, 9, "a\nb\n…（另有 3 行）"],
  ["", 2, 9, ""],
  ["abcd\nxy", 3, 4, "abcd\nxy"],
  ["ab\nabcdef\nabcde", 3, 4, "ab\nabcd…\nabcd…"],
  ["abcdef\n", 3, 4, "abcd…\n"],
  ["abc😀d", 3, 4, "abc…"],
  ["abcdef\nb\nc\nd", 3, 4, "abcd…\nb\nc\n…（另有 1 行）"],
])("details of %j cut at %i lines of %i characters", (text, limit, chars, expected) => {
  expect(limitDetailLines(text, limit, chars)).toBe(expected);
});

describe("arrowWindow", () => {
  // Left lines of CHANGES: 2..2, none after 3, 5..5. Right lines: 2..2, 4..4, none after 5.
  test.each([
    ["left", 1, 1, 0, [0, 0]],
    ["left", 1, 2, 0, [0, 1]],
    ["left", 3, 4, 0, [1, 2]],
    ["left", 4, 5, 0, [2, 3]],
    ["left", 6, 9, 0, [3, 3]],
    ["right", 3, 4, 0, [1, 2]],
    ["right", 5, 9, 0, [2, 3]],
    ["left", 3, 3, 1, [0, 3]],
    ["right", 1, 1, 5, [0, 3]],
  ] as const)("%s side, lines %i..%i, %i spare", (side, first, last, spare, expected) => {
    expect(arrowWindow(CHANGES, side, first, last, spare)).toEqual(expected);
  });

  test("finds the changes of a window among many", () => {
    const many = Array.from({ length: 5000 }, (_, i) => ch(10 * i + 1, 10 * i + 2, 10 * i + 1, 10 * i + 2));
    expect(arrowWindow(many, "left", 20001, 20030, 0)).toEqual([2000, 2003]);
    expect(arrowWindow(many, "left", 20001, 20030, 50)).toEqual([1950, 2053]);
    expect(arrowWindow([], "left", 1, 40, 50)).toEqual([0, 0]);
  });
});

describe("textPieces", () => {
  test.each([
    ["", 4, [""]],
    ["abc", 4, ["abc"]],
    ["a\nb\nc\nd\n", 4, ["a\nb\n", "c\nd\n"]],
    // A CR LF stays in one piece.
    ["a\r\nb\r\nc\r\n", 5, ["a\r\n", "b\r\n", "c\r\n"]],
    ["a\r\nb\r\nc\r\n", 6, ["a\r\nb\r\n", "c\r\n"]],
    ["a\r\nb", 2, ["a\r\n", "b"]],
    // A line longer than a piece makes a piece of its own.
    ["abcdefgh\nij\n", 4, ["abcdefgh\n", "ij\n"]],
    ["abcdefgh", 4, ["abcdefgh"]],
    ["ab\ncdefgh", 4, ["ab\n", "cdefgh"]],
  ])("%j in pieces of %i", (text, size, expected) => {
    const pieces = textPieces(text, size);
    expect(pieces).toEqual(expected);
    expect(pieces.join("")).toBe(text);
  });
});

describe("encoding choices", () => {
  const gbk = { encoding: "GBK", bom: false };
  const utf16 = { encoding: "UTF-16LE", bom: true };
  test.each([
    ["the file's own encoding and mark without a choice", gbk, null, "GBK", false],
    ["a text without a file as UTF-8 without a mark", null, null, "UTF-8", false],
    ["the file's mark when its own encoding is chosen again", utf16, "UTF-16LE", "UTF-16LE", true],
    ["UTF-8 without a mark for a GBK text", gbk, "UTF-8", "UTF-8", false],
    ["UTF-8 without a mark for a UTF-16 text with one", utf16, "UTF-8", "UTF-8", false],
    ["UTF-16 with a mark, so that it is recognised when read again", gbk, "UTF-16BE", "UTF-16BE", true],
  ])("a save writes %s", (_, file, chosen, encoding, bom) => {
    expect(savedEncoding(file, chosen)).toEqual({ encoding, bom });
  });

  test.each([
    ["文件不能按所选编码无损读取，请选择其他编码", true],
    ["文件包含二进制内容，不能作为文本比较", true],
    ["first.txt: 文本超过 10 MB，暂不支持\n文件不能按所选编码无损读取，请选择其他编码", true],
    ["文本超过 10 MB，暂不支持", false],
    ["No such file or directory", false],
  ])("a read refused with %j may be tried in another encoding: %s", (message, expected) => {
    expect(isDecodingRefusal(message)).toBe(expected);
  });

  test.each([
    ["/tmp/a/b.txt", "b.txt"],
    ["C:\\文本\\c.txt", "c.txt"],
    ["d.txt", "d.txt"],
    ["/tmp/dir/", "dir"],
  ])("the name of %s is %s", (path, name) => {
    expect(fileName(path)).toBe(name);
  });
});

describe("the placeholder above line 1", () => {
  // left lacks line "a" before its line 1: b c / a b c
  const top = ch(0, 0, 1, 1);
  test.each([
    ["a zone above line 1 (nothing before it) sits after line 0", { afterLineNumber: 1, positionBefore: null }, 0],
    ["a zone after line 1", { afterLineNumber: 1, positionBefore: { lineNumber: 1, column: 2 } }, 1],
    ["a zone after line 7", { afterLineNumber: 7, positionBefore: { lineNumber: 7, column: 1 } }, 7],
  ])("%s", (_, zone, after) => {
    expect(zoneAfterLine(zone)).toBe(after);
  });

  test("its change is found by the zone's line and is the change under the caret on line 1", () => {
    const changes = [top, ch(2, 2, 3, 3)];
    const after = zoneAfterLine({ afterLineNumber: 1, positionBefore: null });
    expect(changes.find((c) => afterLine(c, "left") === after)).toBe(top);
    expect(changeAtLine(changes, "left", 1)).toBe(top);
    expect(navigationTarget(changes, "left", 1, "first")).toBe(top);
  });

  test("copying from it removes the other side's first lines; copying into it inserts them", () => {
    expect(copyChangeText(["b", "c"], ["a", "b", "c"], top, "left")).toBe("b\nc");
    expect(copyChangeText(["b", "c"], ["a", "b", "c"], top, "right")).toBe("a\nb\nc");
  });
});
