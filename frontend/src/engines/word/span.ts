// Character-level differences of two texts, on Unicode code points so that a character outside
// the basic plane is never cut in half.

export interface SpanSplit {
  before: string;
  changed: string;
  after: string;
}

/** A range of UTF-16 code units, end exclusive. */
export interface CharRange {
  start: number;
  end: number;
}

/** Lengths of the common prefix and of the common suffix that does not reach into the prefix. */
function commonEdges(a: readonly string[], b: readonly string[]): { prefix: number; suffix: number } {
  const shorter = Math.min(a.length, b.length);
  let prefix = 0;
  while (prefix < shorter && a[prefix] === b[prefix]) prefix++;
  let suffix = 0;
  while (suffix < shorter - prefix && a[a.length - 1 - suffix] === b[b.length - 1 - suffix]) suffix++;
  return { prefix, suffix };
}

export function splitChangedSpan(text: string, other: string): SpanSplit {
  const a = Array.from(text);
  const b = Array.from(other);
  const { prefix, suffix } = commonEdges(a, b);
  return {
    before: a.slice(0, prefix).join(""),
    changed: a.slice(prefix, a.length - suffix).join(""),
    after: suffix === 0 ? "" : a.slice(a.length - suffix).join(""),
  };
}

/** Above this many middle-character pairs the whole middle is marked instead of computing the table. */
export const CHAR_PAIR_LIMIT = 1_000_000;

/** The code-unit ranges of `a` that are not part of a longest common subsequence with `b`. */
export function changedCharRanges(a: string, b: string): CharRange[] {
  const ca = Array.from(a);
  const cb = Array.from(b);
  const { prefix, suffix } = commonEdges(ca, cb);
  const n = ca.length - prefix - suffix;
  const m = cb.length - prefix - suffix;
  const changed: number[] = [];
  if (n * m > CHAR_PAIR_LIMIT) {
    for (let c = 0; c < n; c++) changed.push(prefix + c);
  } else if (n > 0) {
    const width = m + 1;
    const table = new Uint32Array((n + 1) * width);
    for (let c = n - 1; c >= 0; c--) {
      for (let d = m - 1; d >= 0; d--) {
        table[c * width + d] =
          ca[prefix + c] === cb[prefix + d]
            ? table[(c + 1) * width + d + 1] + 1
            : Math.max(table[(c + 1) * width + d], table[c * width + d + 1]);
      }
    }
    let c = 0;
    let d = 0;
    while (c < n) {
      if (d < m && ca[prefix + c] === cb[prefix + d]) {
        c++;
        d++;
      } else if (d < m && table[c * width + d + 1] > table[(c + 1) * width + d]) {
        d++;
      } else {
        changed.push(prefix + c);
        c++;
      }
    }
  }
  // Code-point positions to code-unit offsets, neighbours merged.
  const offsets: number[] = [];
  let unit = 0;
  for (const ch of ca) {
    offsets.push(unit);
    unit += ch.length;
  }
  const ranges: CharRange[] = [];
  for (const position of changed) {
    const start = offsets[position];
    const end = start + ca[position].length;
    const last = ranges[ranges.length - 1];
    if (last && last.end === start) last.end = end;
    else ranges.push({ start, end });
  }
  return ranges;
}

/** The first `limit` UTF-16 code units of a text, one fewer when the cut would split a surrogate pair. */
export function cutAtCodeUnits(text: string, limit: number): string {
  if (text.length <= limit) return text;
  const code = text.charCodeAt(limit - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? limit - 1 : limit);
}
