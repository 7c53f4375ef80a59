// Row pitches of the grids, read from the design tokens once by each screen that needs them.

/** The number at the start of a token's text ("23px" → 23); `fallback` when there is none or it is 0. */
export function parseRowHeight(text: string, fallback: number): number {
  const match = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:e[+-]?\d+)?)/i.exec(text);
  const value = match ? Number(match[1]) : NaN;
  return Number.isFinite(value) && value !== 0 ? value : fallback;
}

function rootToken(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name);
}

/** Row pitch of the sheet grid and of data tables, in pixels. */
export function rowHeight(): number {
  return parseRowHeight(rootToken("--lk-row-height"), 23);
}

/** Row pitch of the difference details, in pixels. */
export function detailRowHeight(): number {
  return parseRowHeight(rootToken("--lk-detail-row-height"), 21);
}
