// What a cell shows of a long value.

/**
 * Characters of a value that one cell of a sheet or table shows at most. No column is wider than
 * 900 px, which a thousand characters of even the narrowest glyphs overrun, so the rest would be
 * clipped anyway; but the web view lays out and paints a text whole, and cells of 32,767 characters
 * each kept the page busy for seconds per screen of rows.
 */
export const SHOWN_CHARS = 1000;

/**
 * The text a cell (or a block of `cells` cells' room) shows for `value`: the value itself, or, when
 * it is longer than that room holds, its start followed by "…". Runs of blanks and line breaks are
 * collapsed first, as the cells' display collapses them, so the start is what the cell would show.
 */
export function shownText(value: string, cells = 1): string {
  const limit = SHOWN_CHARS * Math.max(1, cells);
  if (value.length <= limit) return value;
  let head = value
    .slice(0, 4 * limit)
    .replace(/[ \t\n\r\f]+/g, " ")
    .slice(0, limit);
  const last = head.charCodeAt(head.length - 1);
  // Never half of a character outside the basic plane.
  if (last >= 0xd800 && last <= 0xdbff) head = head.slice(0, -1);
  return `${head}…`;
}
