// Finding the rendered element of each body block in a laid-out document and marking the changed
// characters inside it. Works on any DOM tree (the preview frame's, or a test's).
import type { Block, Document, WordCell } from "../../bridge/records";
import { changedCharRanges } from "./span";

const WHITE_SPACE = /\s/gu;
const stripWhiteSpace = (text: string) => text.replace(WHITE_SPACE, "");

const BODY_PREFIX = "word/document.xml#";

/** A table's text as the layout draws it: every cell's text, row by row, without span notes. */
function tableCellText(rows: readonly (readonly WordCell[])[]): string {
  return rows.map((row) => row.map((cell) => cell.text).join("")).join("");
}

export function previewBlockKey(block: Block): string {
  const text = block.kind === "table" ? tableCellText(block.rows) : block.text;
  return `${block.kind}\0${stripWhiteSpace(text)}`;
}

function elementKey(element: Element): string {
  const kind = element.tagName === "TABLE" ? "table" : "paragraph";
  return `${kind}\0${stripWhiteSpace(element.textContent ?? "")}`;
}

/** Paragraph and table elements of the rendered pages, in document order; tables are not entered. */
function candidateElements(container: Element): Element[] {
  const found: Element[] = [];
  const visit = (element: Element) => {
    for (const child of Array.from(element.children)) {
      if (child.tagName === "P" || child.tagName === "TABLE") found.push(child);
      else visit(child);
    }
  };
  for (const article of Array.from(container.querySelectorAll("article"))) visit(article);
  return found;
}

/**
 * Block id to rendered element. When the rendered paragraphs and tables match the body blocks one
 * for one, every block is mapped; otherwise only blocks whose non-empty text is unique on both sides.
 */
export function mapBlocksToPreview(doc: Document, container: Element): Map<string, Element> {
  const blocks = doc.blocks.filter(
    (block) => block.id.startsWith(BODY_PREFIX) && (block.kind === "paragraph" || block.kind === "table"),
  );
  const elements = candidateElements(container);
  const blockKeys = blocks.map(previewBlockKey);
  const elementKeys = elements.map(elementKey);
  const mapped = new Map<string, Element>();
  if (blockKeys.length === elementKeys.length && blockKeys.every((key, i) => key === elementKeys[i])) {
    blocks.forEach((block, i) => mapped.set(block.id, elements[i]));
    return mapped;
  }
  const count = (keys: string[]) => {
    const counts = new Map<string, number>();
    for (const key of keys) counts.set(key, (counts.get(key) ?? 0) + 1);
    return counts;
  };
  const blockCounts = count(blockKeys);
  const elementCounts = count(elementKeys);
  const elementByKey = new Map(elementKeys.map((key, i) => [key, elements[i]]));
  blocks.forEach((block, i) => {
    const key = blockKeys[i];
    if (key.slice(key.indexOf("\0") + 1) === "") return;
    if (blockCounts.get(key) === 1 && elementCounts.get(key) === 1) mapped.set(block.id, elementByKey.get(key)!);
  });
  return mapped;
}

const DETAIL_ATTRIBUTE = "data-lk-detail";

/** Removes the character marks inside an element, leaving their text in place. */
export function clearDetailMarks(element: Element): void {
  const marks = element.querySelectorAll(`mark[${DETAIL_ATTRIBUTE}]`);
  if (marks.length === 0) return;
  for (const mark of Array.from(marks)) mark.replaceWith(mark.ownerDocument.createTextNode(mark.textContent ?? ""));
  element.normalize();
}

function textNodes(element: Element): Text[] {
  const nodes: Text[] = [];
  const walker = element.ownerDocument.createTreeWalker(element, 4 /* NodeFilter.SHOW_TEXT */);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node as Text);
  return nodes;
}

/**
 * Marks the characters of an element's text that differ from `otherText`, but only when the rendered
 * text is the compared text (white space aside).
 */
export function markCharChanges(element: Element, blockText: string, otherText: string): void {
  const elementText = element.textContent ?? "";
  const bare = stripWhiteSpace(elementText);
  if (bare !== stripWhiteSpace(blockText)) return;
  const ranges = changedCharRanges(bare, stripWhiteSpace(otherText));
  if (ranges.length === 0) return;
  // Offset in the element text of every code unit that survives the white-space removal.
  const unitOffsets: number[] = [];
  let offset = 0;
  for (const ch of elementText) {
    if (!/^\s$/u.test(ch)) for (let k = 0; k < ch.length; k++) unitOffsets.push(offset + k);
    offset += ch.length;
  }
  const spans = ranges.map((r) => ({ start: unitOffsets[r.start], end: unitOffsets[r.end - 1] + 1 }));
  const owner = element.ownerDocument;
  let nodeStart = 0;
  for (const node of textNodes(element)) {
    const text = node.data;
    const nodeEnd = nodeStart + text.length;
    const clipped = spans
      .map((s) => ({ start: Math.max(s.start, nodeStart) - nodeStart, end: Math.min(s.end, nodeEnd) - nodeStart }))
      .filter((s) => s.end > s.start);
    if (clipped.length > 0) {
      const fragment = owner.createDocumentFragment();
      let at = 0;
      for (const s of clipped) {
        if (s.start > at) fragment.append(owner.createTextNode(text.slice(at, s.start)));
        const mark = owner.createElement("mark");
        mark.setAttribute(DETAIL_ATTRIBUTE, "");
        mark.textContent = text.slice(s.start, s.end);
        fragment.append(mark);
        at = s.end;
      }
      if (at < text.length) fragment.append(owner.createTextNode(text.slice(at)));
      node.replaceWith(fragment);
    }
    nodeStart = nodeEnd;
  }
}

const tableLayout = (rows: readonly (readonly WordCell[])[]) =>
  JSON.stringify(rows.map((row) => row.map((cell) => [cell.span, cell.vertical])));

/** The rows of a table element itself, leaving out rows of nested tables. */
function ownRows(table: Element): Element[] {
  return Array.from(table.querySelectorAll("tr")).filter((row) => row.closest("table") === table);
}

/** Marks the changed characters of one mapped block against the other side's block (or none). */
export function markBlockDetail(element: Element, block: Block, other: Block | null): void {
  if (block.kind === "paragraph") {
    markCharChanges(element, block.text, other && other.kind === "paragraph" ? other.text : "");
    return;
  }
  if (block.kind !== "table") return;
  if (block.rows.some((row) => row.some((cell) => cell.vertical !== ""))) return;
  if (other && (other.kind !== "table" || tableLayout(other.rows) !== tableLayout(block.rows))) return;
  const rows = ownRows(element);
  if (rows.length !== block.rows.length) return;
  rows.forEach((row, r) => {
    const cells = Array.from(row.children).filter((cell) => cell.tagName === "TD" || cell.tagName === "TH");
    const blockRow = block.rows[r];
    if (cells.length !== blockRow.length) return;
    cells.forEach((cell, c) => {
      if ((cell as HTMLTableCellElement).colSpan !== blockRow[c].span) return;
      markCharChanges(cell, blockRow[c].text, other?.rows[r]?.[c]?.text ?? "");
    });
  });
}

/** A spacer to insert before a pair's element in one preview: 0 the left, 1 the right. */
export interface AlignmentPad {
  side: 0 | 1;
  index: number;
  height: number;
}

/**
 * The spacers that bring every pair to the same height in both previews, from the tops of the
 * pairs' elements measured before any of them is inserted (null where a side has no element).
 * A spacer moves everything after it on its side down by its height, which is counted as the walk
 * goes, so that all tops are read at once rather than after each insertion. Differences of 1 px
 * or less, and of 100,000 px or more, are left alone.
 */
export function alignmentPads(
  indexes: readonly number[],
  leftTops: readonly (number | null)[],
  rightTops: readonly (number | null)[],
): AlignmentPad[] {
  const pads: AlignmentPad[] = [];
  let leftShift = 0;
  let rightShift = 0;
  for (let k = 0; k < indexes.length; k++) {
    const a = leftTops[k];
    const b = rightTops[k];
    if (a === null || b === null) continue;
    const dy = b + rightShift - (a + leftShift);
    if (dy > 1 && dy < 100_000) {
      pads.push({ side: 0, index: indexes[k], height: dy });
      leftShift += dy;
    } else if (dy < -1 && dy > -100_000) {
      pads.push({ side: 1, index: indexes[k], height: -dy });
      rightShift -= dy;
    }
  }
  return pads;
}
