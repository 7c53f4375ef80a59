// Pure helpers of the text workbench: readings of the difference editor's line changes, the display
// filters' hidden ranges, copying a change, change navigation, the details pane's texts, line-break
// handling on open and save, and the workbench's own keys. No editor and no Vue in here.

import type { DiffDirection } from "../../shared/diffNavigation/direction";
import type { DisplayFilter } from "../../shared/displayFilter/displayFilter";
import { otherSide, type Side } from "../../shared/sides/sides";

export type { DisplayFilter, Side };
export type NavigationKind = DiffDirection;
export { otherSide };

/** One entry of the difference editor's line-change list; left is its original side, right its modified side. */
export interface LineChange {
  originalStartLineNumber: number;
  /** 0 when the change has no left lines: Start is then the line after which they are missing. */
  originalEndLineNumber: number;
  modifiedStartLineNumber: number;
  modifiedEndLineNumber: number;
}

/** The little of a text model the details pane reads. */
export interface LineSource {
  getLineCount(): number;
  getLineContent(lineNumber: number): string;
}

export function sideStart(change: LineChange, side: Side): number {
  return side === "left" ? change.originalStartLineNumber : change.modifiedStartLineNumber;
}

export function sideEnd(change: LineChange, side: Side): number {
  return side === "left" ? change.originalEndLineNumber : change.modifiedEndLineNumber;
}

/** The side's 0-based half-open line range; the empty range at Start when the side has no lines. */
export function lineRange(change: LineChange, side: Side): [number, number] {
  const start = sideStart(change, side);
  const end = sideEnd(change, side);
  return end === 0 ? [start, start] : [start - 1, end];
}

/** The line below which a missing-lines placeholder of the side sits. */
export function afterLine(change: LineChange, side: Side): number {
  const end = sideEnd(change, side);
  return end !== 0 ? end : sideStart(change, side);
}

/**
 * The line a placeholder hit by the editor's hit test sits below: the hit test reports a zone above
 * line 1 as after line 1 too, and tells it only by having no position before it.
 */
export function zoneAfterLine(zone: { afterLineNumber: number; positionBefore: unknown }): number {
  return zone.positionBefore === null ? 0 : zone.afterLineNumber;
}

/** 1-based inclusive line ranges that a display filter hides on one side. */
export function hiddenRanges(
  changes: readonly LineChange[],
  side: Side,
  lineCount: number,
  filter: DisplayFilter,
): Array<[number, number]> {
  const changed = changes
    .filter((c) => sideEnd(c, side) !== 0)
    .map((c): [number, number] => [sideStart(c, side), sideEnd(c, side)]);
  if (filter === "all") return [];
  if (filter === "same") return changed;
  const hidden: Array<[number, number]> = [];
  let run = 1;
  for (const [start, end] of changed) {
    if (run < start) hidden.push([run, start - 1]);
    run = end + 1;
  }
  if (run <= lineCount) hidden.push([run, lineCount]);
  return hidden;
}

/** True when the ranges cover at least `lineCount` lines. */
export function coversAll(ranges: ReadonlyArray<[number, number]>, lineCount: number): boolean {
  return ranges.reduce((sum, [start, end]) => sum + end - start + 1, 0) >= lineCount;
}

/**
 * The change under a caret line of one side: a change without lines on that side counts as under
 * the caret on the line above its placeholder (line 1 for a placeholder above line 1).
 */
export function changeAtLine(changes: readonly LineChange[], side: Side, line: number): LineChange | null {
  for (const change of changes) {
    const start = sideStart(change, side);
    const end = sideEnd(change, side);
    if (Math.max(1, start) <= line && line <= Math.max(1, start, end)) return change;
  }
  return null;
}

/** The new text of the target side when the source side's lines of the change replace the target's. */
export function copyChangeText(
  leftLines: readonly string[],
  rightLines: readonly string[],
  change: LineChange,
  source: Side,
): string {
  const target = otherSide(source);
  const sourceLines = source === "left" ? leftLines : rightLines;
  const targetLines = source === "left" ? rightLines : leftLines;
  const [sourceFrom, sourceTo] = lineRange(change, source);
  const [targetFrom, targetTo] = lineRange(change, target);
  return [
    ...targetLines.slice(0, targetFrom),
    ...sourceLines.slice(sourceFrom, sourceTo),
    ...targetLines.slice(targetTo),
  ].join("\n");
}

/** The change to move to from a caret line; next and prev wrap around. */
export function navigationTarget(
  changes: readonly LineChange[],
  side: Side,
  line: number,
  kind: NavigationKind,
): LineChange | null {
  if (changes.length === 0) return null;
  const key = (c: LineChange) => Math.max(1, sideStart(c, side));
  switch (kind) {
    case "first":
      return changes[0];
    case "last":
      return changes[changes.length - 1];
    case "next":
      return changes.find((c) => key(c) > line) ?? changes[0];
    case "prev":
      return [...changes].reverse().find((c) => key(c) < line) ?? changes[changes.length - 1];
  }
}

/** A line's text by 0-based index; "" without a model or outside it. */
export function lineAt(model: LineSource | null, index: number): string {
  if (!model || index < 0 || index >= model.getLineCount()) return "";
  return model.getLineContent(index + 1);
}

/** Lines from..to (0-based, half-open) joined by line feeds. */
export function linesBetween(model: LineSource | null, from: number, to: number): string {
  const lines: string[] = [];
  for (let i = from; i < to; i++) lines.push(lineAt(model, i));
  return lines.join("\n");
}

/**
 * The details pane's two texts [left, right]: the whole change when the caret line lies in one,
 * else the caret line and its counterpart on the other side, shifted by the changes before it.
 */
export function detailTexts(
  left: LineSource | null,
  right: LineSource | null,
  changes: readonly LineChange[],
  side: Side,
  caretLine: number,
): [string, string] {
  const active = side === "left" ? left : right;
  const other = side === "left" ? right : left;
  const i = caretLine - 1;
  if (!active || i < 0 || i >= active.getLineCount()) return ["", ""];
  let shift = 0;
  for (const change of changes) {
    const [from, to] = lineRange(change, side);
    if (i < from) break;
    if (i < to) {
      const [leftFrom, leftTo] = lineRange(change, "left");
      const [rightFrom, rightTo] = lineRange(change, "right");
      return [linesBetween(left, leftFrom, leftTo), linesBetween(right, rightFrom, rightTo)];
    }
    shift = lineRange(change, otherSide(side))[1] - to;
  }
  const own = lineAt(active, i);
  const counterpart = lineAt(other, i + shift);
  return side === "left" ? [own, counterpart] : [counterpart, own];
}

/** The one line break an editor holds for a file of the given style. */
export function editorLineBreak(newline: string): "\r\n" | "\n" {
  return newline === "CRLF" ? "\r\n" : "\n";
}

/** Every CR LF, LF and lone CR of a text written as `lineBreak`. */
export function withLineBreaks(text: string, lineBreak: string): string {
  // A large text without CR already has LF breaks throughout: scanning it is far cheaper than rebuilding it.
  if (lineBreak === "\n" && !text.includes("\r")) return text;
  return text.replace(/\r\n|\r|\n/g, lineBreak);
}

/** The text written on save: a CR file gets CR back, every other style is written as the editor holds it. */
export function savedFileText(editorText: string, newline: string | undefined): string {
  return newline === "CR" ? editorText.replace(/\r\n|\n/g, "\r") : editorText;
}

/**
 * The encoding and mark a side's text is written with: its file's, or the one chosen for the save
 * (UTF-8 without a mark, UTF-16 with one, so that the file is recognised when it is read again).
 */
export function savedEncoding(
  file: { encoding: string; bom: boolean } | null,
  chosen: string | null,
): { encoding: string; bom: boolean } {
  if (chosen === null || (file && chosen === file.encoding)) {
    return { encoding: file?.encoding ?? "UTF-8", bom: file?.bom ?? false };
  }
  return { encoding: chosen, bom: chosen.startsWith("UTF-16") };
}

/**
 * True for the back end's refusals of bytes that do not decode as a text in the encoding tried
 * (chosen or detected): another encoding may read them.
 */
export function isDecodingRefusal(message: string): boolean {
  return message.includes("请选择其他编码") || message.includes("文件包含二进制内容");
}

/** The last component of a path, either kind of slash. */
export function fileName(path: string): string {
  return path.split(/[\\/]/).filter(Boolean).pop() ?? path;
}

/** A three-digit hexadecimal colour written out in six digits; anything else unchanged. */
export function sixDigitColour(colour: string): string {
  const value = colour.trim();
  const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(value);
  return short ? `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}` : value;
}

export type WorkbenchKey = "save" | "saveAs" | "next" | "prev";

/** What a key press means to the whole workbench, or null when it is the editors' own. */
export function workbenchKey(event: {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}): WorkbenchKey | null {
  if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "s") return event.shiftKey ? "saveAs" : "save";
  if (event.altKey && !event.ctrlKey && !event.metaKey) {
    if (event.key === "ArrowDown") return "next";
    if (event.key === "ArrowUp") return "prev";
  }
  return null;
}

/** Lines the details pane shows of one side; a taller text would keep the page busy laying it out. */
export const DETAIL_LINE_LIMIT = 200;
/**
 * Characters the details pane shows of one line, as many as the editor draws of a line: the web
 * view lays out a line whole, and one of millions of characters (a minified file) took it seconds.
 */
export const DETAIL_LINE_CHARS = 10_000;

/**
 * A details text cut after `limit` lines, with the number of lines left out, and each line longer
 * than `chars` characters cut there and followed by "…".
 */
export function limitDetailLines(text: string, limit = DETAIL_LINE_LIMIT, chars = DETAIL_LINE_CHARS): string {
  let at = -1;
  for (let n = 0; n < limit; n++) {
    at = text.indexOf("\n", at + 1);
    if (at < 0) return cutLongLines(text, chars);
  }
  let rest = 1;
  for (let i = text.indexOf("\n", at + 1); i >= 0; i = text.indexOf("\n", i + 1)) rest++;
  return `${cutLongLines(text.slice(0, at), chars)}\n…（另有 ${rest} 行）`;
}

function cutLongLines(text: string, chars: number): string {
  if (text.length <= chars) return text;
  const lines: string[] = [];
  for (let from = 0; from <= text.length;) {
    let end = text.indexOf("\n", from);
    if (end < 0) end = text.length;
    if (end - from > chars) {
      let cut = from + chars;
      // A character outside the basic plane is kept whole.
      const unit = text.charCodeAt(cut - 1);
      if (unit >= 0xd800 && unit <= 0xdbff) cut--;
      lines.push(`${text.slice(from, cut)}…`);
    } else {
      lines.push(text.slice(from, end));
    }
    from = end + 1;
  }
  return lines.join("\n");
}

/**
 * Index range [from, to) of the changes with lines of their own on the side that reach into lines
 * first..last, widened by `spare` such changes on either end. The list is in ascending line order,
 * so the range is found by halving.
 */
export function arrowWindow(
  changes: readonly LineChange[],
  side: Side,
  first: number,
  last: number,
  spare: number,
): [number, number] {
  // First change whose last line on the side is at or after `first` (a change without lines ends at its Start).
  let lo = 0;
  let hi = changes.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (afterLine(changes[mid], side) < first) lo = mid + 1;
    else hi = mid;
  }
  let end = lo;
  while (end < changes.length && sideStart(changes[end], side) <= last) end++;
  return [Math.max(0, lo - spare), Math.min(changes.length, end + spare)];
}

/**
 * A text cut into pieces of about `size` characters, each ending with a line feed (the last one
 * excepted), so that a large text can be put into an editor a piece per frame.
 */
export function textPieces(text: string, size: number): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (text.length - from > size) {
    let cut = text.lastIndexOf("\n", from + size - 1);
    if (cut < from) cut = text.indexOf("\n", from + size);
    if (cut < 0) break;
    pieces.push(text.slice(from, cut + 1));
    from = cut + 1;
  }
  if (from < text.length || pieces.length === 0) pieces.push(text.slice(from));
  return pieces;
}
