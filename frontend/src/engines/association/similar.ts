// Ranks source rows whose key text is close to a text, by Levenshtein distance over UTF-16 units.
import type { LinkTable, SimilarCandidate } from "./types";

const CUT = 200;
const MIN_SCORE = 0.3;
const KEEP = 5;

const normalise = (text: string): string => text.trim().toLowerCase().slice(0, CUT);
const score = (d: number, m: number): number => 1 - d / m;

/** The largest distance whose score for length m is at least MIN_SCORE and above `floor`, or -1. */
function largestDistance(m: number, floor: number): number {
  let d = Math.floor((1 - MIN_SCORE) * m) + 1;
  while (d >= 0) {
    const s = score(d, m);
    if (s >= MIN_SCORE && s > floor) break;
    d--;
  }
  return d;
}

/** Levenshtein distance of a and b, or a value above `limit` as soon as it must exceed it. */
function distance(a: string, b: string, limit: number, rowA: Uint16Array, rowB: Uint16Array): number {
  let prev = rowA;
  let cur = rowB;
  const la = a.length;
  const lb = b.length;
  for (let j = 0; j <= lb; j++) prev[j] = j;
  for (let i = 1; i <= la; i++) {
    cur[0] = i;
    let rowMin = i;
    const ca = a.charCodeAt(i - 1);
    for (let j = 1; j <= lb; j++) {
      const sub = prev[j - 1] + (ca === b.charCodeAt(j - 1) ? 0 : 1);
      const del = prev[j] + 1;
      const ins = cur[j - 1] + 1;
      const v = sub < del ? (sub < ins ? sub : ins) : del < ins ? del : ins;
      cur[j] = v;
      if (v < rowMin) rowMin = v;
    }
    // Every later row's values are at least this row's minimum.
    if (rowMin > limit) return limit + 1;
    const done = prev;
    prev = cur;
    cur = done;
  }
  return prev[lb];
}

// The normalised texts of a source column, kept per table while it lives.
const columnCache = new WeakMap<LinkTable, Map<number, string[]>>();
function normalisedColumn(source: LinkTable, column: number): string[] {
  let perTable = columnCache.get(source);
  if (!perTable) columnCache.set(source, (perTable = new Map()));
  let texts = perTable.get(column);
  if (!texts) {
    texts = new Array(source.rowCount);
    for (let r = 0; r < source.rowCount; r++) texts[r] = normalise(source.value(r, column));
    perTable.set(column, texts);
  }
  return texts;
}

export function similarCandidates(text: string, source: LinkTable, column: number): SimilarCandidate[] {
  const t = normalise(text);
  if (t === "") return [];
  const texts = normalisedColumn(source, column);
  const prev = new Uint16Array(CUT + 1);
  const cur = new Uint16Array(CUT + 1);
  const best: SimilarCandidate[] = [];
  // The largest distance per text length under the current floor, worked out once per length.
  let limits: number[] = [];
  let limitsFloor = -1;
  for (let index = 0; index < source.rowCount; index++) {
    const cell = texts[index];
    const m = Math.max(t.length, cell.length, 1);
    // Once five are kept, a later row must score strictly above the fifth (equal scores keep source order).
    const floor = best.length === KEEP ? best[KEEP - 1].score : -1;
    if (floor !== limitsFloor) {
      limits = [];
      limitsFloor = floor;
    }
    const limit = (limits[m] ??= largestDistance(m, floor));
    if (limit < 0 || Math.abs(t.length - cell.length) > limit) continue;
    const d = distance(t, cell, limit, prev, cur);
    if (d > limit) continue;
    const s = score(d, m);
    let at = best.length;
    while (at > 0 && best[at - 1].score < s) at--;
    best.splice(at, 0, { index, score: s });
    if (best.length > KEEP) best.pop();
  }
  return best;
}
