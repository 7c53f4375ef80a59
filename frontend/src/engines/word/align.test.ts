import { describe, expect, test } from "vitest";
import type { Block } from "../../bridge/records";
import { ALIGN_LIMIT_MESSAGE, alignBlocks, blockKey } from "./align";

let serial = 0;
const para = (text: string, part = "word/document.xml"): Block => ({
  id: `${part}#${++serial}`,
  kind: "paragraph",
  text,
  heading: false,
  rows: [],
});
const table = (text: string): Block => ({
  id: `word/document.xml#${++serial}`,
  kind: "table",
  text,
  heading: false,
  rows: [],
});

type Case = [
  name: string,
  left: Block[],
  right: Block[],
  trim: boolean,
  expected: [string | null, string | null, string][],
];

const X = para("X");
const Y = para("Y");
const cases: Case[] = [
  [
    "identical",
    [para("a"), para("b")],
    [para("a"), para("b")],
    false,
    [
      ["a", "a", "相同"],
      ["b", "b", "相同"],
    ],
  ],
  [
    "reordered paragraphs: moved block deleted at one place, added at the other",
    [X, Y],
    [para("Y"), para("X")],
    false,
    [
      ["X", null, "删除"],
      ["Y", "Y", "相同"],
      [null, "X", "新增"],
    ],
  ],
  [
    "changed words between two unchanged paragraphs",
    [para("head"), para("old words"), para("tail")],
    [para("head"), para("new words"), para("tail")],
    false,
    [
      ["head", "head", "相同"],
      ["old words", "new words", "修改"],
      ["tail", "tail", "相同"],
    ],
  ],
  [
    "paragraph replaced by a table",
    [para("head"), para("body"), para("tail")],
    [para("head"), table("cells"), para("tail")],
    false,
    [
      ["head", "head", "相同"],
      ["body", null, "删除"],
      [null, "cells", "新增"],
      ["tail", "tail", "相同"],
    ],
  ],
  ["trailing blank, exact", [para("text ")], [para("text")], false, [["text ", "text", "修改"]]],
  ["trailing blank, edges ignored", [para("text ")], [para("text")], true, [["text ", "text", "相同"]]],
  [
    "same text in body and header never paired",
    [para("same", "word/document.xml")],
    [para("same", "word/header1.xml")],
    false,
    [
      ["same", null, "删除"],
      [null, "same", "新增"],
    ],
  ],
  ["empty left", [], [para("a")], false, [[null, "a", "新增"]]],
  ["both empty", [], [], false, []],
];

describe("alignBlocks", () => {
  test.each(cases)("%s", (_name, left, right, trim, expected) => {
    const pairs = alignBlocks(left, right, trim);
    expect(pairs.map((p) => [p.left?.text ?? null, p.right?.text ?? null, p.status])).toEqual(expected);
    expect(pairs.map((p) => p.index)).toEqual(expected.map((_, i) => i));
  });

  test.each([
    [2000, 2000, true],
    [2001, 2000, false],
    [2000, 2001, false],
  ])(
    "%i × %i blocks aligned: %s",
    (n, m, accepted) => {
      const left = Array.from({ length: n }, (_, i) => para(`l${i % 50}`));
      const right = Array.from({ length: m }, (_, i) => para(`l${(i + 7) % 50}`));
      if (accepted) expect(alignBlocks(left, right, false).length).toBeGreaterThanOrEqual(Math.max(n, m));
      else expect(() => alignBlocks(left, right, false)).toThrow(ALIGN_LIMIT_MESSAGE);
      // A full-size table takes a while on a busy machine.
    },
    30_000,
  );

  test("the refusal reads as the page's own error", () => {
    const left = Array.from({ length: 2001 }, () => para("a"));
    const right = Array.from({ length: 2000 }, () => para("a"));
    try {
      alignBlocks(left, right, false);
      expect.unreachable();
    } catch (error) {
      expect(String(error)).toBe(`Error: ${ALIGN_LIMIT_MESSAGE}`);
    }
  });

  test("the key ignores running number and heading flag, and trims Unicode white space", () => {
    const a: Block = {
      id: "word/document.xml#1",
      kind: "paragraph",
      text: "\u3000标题\ufeff\n",
      heading: true,
      rows: [],
    };
    const b: Block = { id: "word/document.xml#9", kind: "paragraph", text: "标题", heading: false, rows: [] };
    expect(blockKey(a, true)).toBe(blockKey(b, true));
    expect(blockKey(a, false)).not.toBe(blockKey(b, false));
  });
});
