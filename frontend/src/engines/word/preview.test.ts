import { beforeEach, describe, expect, test } from "vitest";
import type { Block, Document, WordCell } from "../../bridge/records";
import { alignmentPads, clearDetailMarks, mapBlocksToPreview, markBlockDetail, markCharChanges } from "./preview";

const para = (n: number, text: string): Block => ({
  id: `word/document.xml#${n}`,
  kind: "paragraph",
  text,
  heading: false,
  rows: [],
});
const cell = (text: string, span = 1, vertical = ""): WordCell => ({ text, span, vertical });
const table = (n: number, rows: WordCell[][]): Block => ({
  id: `word/document.xml#${n}`,
  kind: "table",
  text: rows.map((r) => r.map((c) => c.text).join(" | ")).join("\n"),
  heading: false,
  rows,
});
const doc = (blocks: Block[]): Document => ({ path: "/x.docx", fingerprint: "f", blocks, warnings: [] });

function render(html: string): HTMLElement {
  const root = document.createElement("div");
  root.innerHTML = html;
  document.body.replaceChildren(root);
  return root;
}
const marked = (element: Element) => Array.from(element.querySelectorAll("mark[data-lk-detail]"), (m) => m.textContent);

beforeEach(() => document.body.replaceChildren());

describe("mapBlocksToPreview", () => {
  const blocks = [para(1, "a"), para(2, ""), para(3, "a"), table(4, [[cell("x"), cell("y")]]), para(5, "b")];

  test("one element per block: every block mapped, empty and repeated texts included", () => {
    const root = render(
      "<article><section><p>a</p><p></p><p> a </p><table><tr><td>x</td><td>y</td></tr></table><div><p>b</p></div></section></article>",
    );
    const map = mapBlocksToPreview(doc(blocks), root);
    expect([...map.keys()]).toEqual(blocks.map((b) => b.id));
    expect(map.get("word/document.xml#4")!.tagName).toBe("TABLE");
  });

  test("one element more: only unique non-empty texts mapped", () => {
    const root = render(
      "<article><p>a</p><p></p><p>a</p><p>extra</p><table><tr><td>x</td><td>y</td></tr></table><p>b</p></article>",
    );
    expect([...mapBlocksToPreview(doc(blocks), root).keys()]).toEqual(["word/document.xml#4", "word/document.xml#5"]);
  });

  test("content outside articles and blocks of other parts are not candidates", () => {
    const header: Block = { ...para(6, "b"), id: "word/header1.xml#6" };
    const root = render("<p>a</p><article><p>b</p></article>");
    expect([...mapBlocksToPreview(doc([para(1, "b"), header]), root).keys()]).toEqual(["word/document.xml#1"]);
  });
});

describe("markCharChanges", () => {
  test.each([
    ["white space inside the rendered text", "<p><span>ab</span> <span>XY cd</span></p>", "abXYcd", "abcd", ["XY"]],
    ["a changed run spans white space and nodes", "<p>ab<b>X</b> Y</p>", "abXY", "ab", ["X", " Y"]],
    ["rendered text differs in a character: nothing marked", "<p>abZ</p>", "abX", "ab", []],
    ["against no other text every character", "<p>a b</p>", "ab", "", ["a b"]],
  ])("%s", (_name, html, text, other, expected) => {
    const p = render(html).querySelector("p")!;
    markCharChanges(p, text, other);
    expect(marked(p)).toEqual(expected);
    clearDetailMarks(p);
    expect(p.querySelectorAll("mark").length).toBe(0);
    expect(p.textContent).toBe(render(html).querySelector("p")!.textContent);
  });
});

describe("markBlockDetail on tables", () => {
  const grid =
    "<table><tr><td>k1</td><td>v1</td></tr><tr><td>k2</td><td>v2<table><tr><td>n</td></tr></table></td></tr></table>";
  const base = [
    [cell("k1"), cell("v1")],
    [cell("k2"), cell("v2n")],
  ];
  test.each([
    [
      "same layout: the changed cell",
      [
        [cell("k1"), cell("v1")],
        [cell("k2"), cell("vXn")],
      ],
      base,
      ["2"],
    ],
    [
      "vertical merge: nothing",
      [
        [cell("k1", 1, "restart"), cell("v1")],
        [cell("k2", 1, "continue"), cell("vXn")],
      ],
      base,
      [],
    ],
    [
      "span layout changed: nothing",
      [
        [cell("k1"), cell("v1")],
        [cell("k2"), cell("v2n")],
      ],
      [[cell("k1v1", 2)], [cell("k2"), cell("v2n")]],
      [],
    ],
  ])("%s", (_name, otherRows, ownRowsOfBlock, expected) => {
    const root = render(grid);
    const element = root.querySelector("table")!;
    markBlockDetail(element, table(1, ownRowsOfBlock), table(2, otherRows));
    expect(marked(element)).toEqual(expected);
  });
});

describe("alignmentPads", () => {
  // pair indexes, left tops, right tops → spacers (side, pair, height)
  test.each([
    { what: "level pairs need nothing", left: [0, 50, 90], right: [0, 50, 90], pads: [] },
    {
      what: "the right lower: the left is padded once, the pairs after follow",
      left: [0, 50, 90],
      right: [0, 80, 120],
      pads: [[0, 2, 30]],
    },
    { what: "the left lower: the right is padded", left: [0, 70, 100], right: [0, 50, 80], pads: [[1, 2, 20]] },
    {
      what: "a pad counts for every pair after it on its side",
      left: [0, 50, 100, 150],
      right: [0, 80, 110, 220],
      pads: [
        [0, 2, 30],
        [1, 4, 20],
        [0, 6, 60],
      ],
    },
    { what: "a pixel or less is left alone", left: [0, 50], right: [1, 49], pads: [] },
    { what: "100,000 px or more is left alone", left: [0, 10], right: [0, 100_010], pads: [] },
    { what: "a pair missing on a side is passed over", left: [0, null, 60], right: [0, 40, 90], pads: [[0, 4, 30]] },
  ])("$what", ({ left, right, pads }) => {
    const indexes = left.map((_, k) => k * 2);
    expect(alignmentPads(indexes, left, right).map((p) => [p.side, p.index, p.height])).toEqual(pads);
  });
});
