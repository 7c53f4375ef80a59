// The search the editor library uses to align two longer pieces of changed text (its greedy O(ND)
// search from the start, without the linear-space split), computed the same way step for step, so
// that it finds the very same alignment, but with the furthest points and the snakes of the search
// kept in typed arrays instead of one object per snake: on pieces of a few thousand characters with
// changes spread over them (a column of a CSV recomputed) the library's search spent most of its
// time making and collecting those objects.
//
// Diagonal k holds the points with x - y = k. far[k] is the furthest x reached on it; path[k] the
// last snake of the path that reached it (a snake: the node before it, its start x and y, its length).
// The library keeps far[] in two growing arrays, one for each sign of k, that start with room for 10
// and double when a diagonal beyond them is set; a diagonal never set reads as 0 while it is within
// that room. That is followed exactly.

let far = new Int32Array(0);
let path = new Int32Array(0);
let nodePrev = new Int32Array(0);
let nodeX = new Int32Array(0);
let nodeY = new Int32Array(0);
let nodeLength = new Int32Array(0);
let nodes = 0;
/** More snakes than this (64 MB of them) end a search as too long. */
const MAX_NODES = 1 << 22;

/** Why a search gave no alignment: its difference is longer than allowed, or its time ran out. */
export type SearchStop = "long" | "late";

/**
 * A search that reads a diagonal beyond the room the library's search has (only when the difference
 * grows longer than one of the pieces); the caller leaves that piece to the library's own search.
 */
export const UNSET = "unset";

function node(prev: number, x: number, y: number, length: number): number {
  if (nodes === nodePrev.length) {
    const size = Math.max(1024, nodes * 2);
    nodePrev = grown(nodePrev, size);
    nodeX = grown(nodeX, size);
    nodeY = grown(nodeY, size);
    nodeLength = grown(nodeLength, size);
  }
  nodePrev[nodes] = prev;
  nodeX[nodes] = x;
  nodeY[nodes] = y;
  nodeLength[nodes] = length;
  return nodes++;
}

function grown(values: Int32Array, size: number): Int32Array<ArrayBuffer> {
  const more = new Int32Array(size);
  more.set(values.subarray(0, Math.min(values.length, size)));
  return more;
}

/**
 * Aligns x[0..n) with y[0..m) (both non-empty) as the library's search does; answers the unaligned
 * stretches in order (start1, end1, start2, end2 quadruples), or why it stopped: a difference longer
 * than `maxDifference` (or one that needs more snakes than the search keeps), the clock past
 * `deadlineAt` (read every 64 steps of the difference), or a read beyond the library's room.
 */
export function searchPieces(
  x: ArrayLike<number>,
  n: number,
  y: ArrayLike<number>,
  m: number,
  maxDifference: number,
  deadlineAt: number,
): number[] | SearchStop | typeof UNSET {
  // Diagonals from -(m + 1) to n + 1 at most.
  const off = m + 2;
  const size = n + m + 5;
  if (far.length < size) {
    far = new Int32Array(size);
    path = new Int32Array(size);
  } else far.fill(0, 0, size);
  path.fill(-1, 0, size);
  nodes = 0;
  // The room of the library's arrays: diagonals from -down to up - 1.
  let up = 10;
  let down = 10;
  let px = 0;
  while (px < n && px < m && x[px] === y[px]) px++;
  far[off] = px;
  path[off] = px === 0 ? -1 : node(-1, 0, 0, px);
  let d = 0;
  let k: number;
  search: for (;;) {
    d++;
    if (d > maxDifference) return "long";
    if ((d & 63) === 0 && Date.now() > deadlineAt) return "late";
    const low = -Math.min(d, m + (d % 2));
    const high = Math.min(d, n + (d % 2));
    // Beyond the room the library reads no number (its search then goes on with a broken step).
    if ((low < high && high - 1 >= up) || (low < high && low + 1 < -down)) {
      // Only a neighbour read inside this round matters; look at the reads one by one.
      for (let q = low; q <= high; q += 2) {
        if ((q !== high && (q + 1 >= up || q + 1 < -down)) || (q !== low && (q - 1 >= up || q - 1 < -down)))
          return UNSET;
      }
    }
    for (k = low; k <= high; k += 2) {
      const top = k === high ? -1 : far[off + k + 1];
      const left = k === low ? -1 : far[off + k - 1] + 1;
      px = top > left ? top : left;
      if (px > n) px = n;
      const py = px - k;
      if (py > m) continue;
      let ex = px;
      let ey = py;
      while (ex < n && ey < m && x[ex] === y[ey]) {
        ex++;
        ey++;
      }
      const last = px === top ? path[off + k + 1] : path[off + k - 1];
      // A diagonal beyond the room grows it once (twice the room); one still beyond is not kept.
      if (k >= up) up *= 2;
      else if (k < -down) down *= 2;
      const kept = k < up && k >= -down;
      if (kept) far[off + k] = ex;
      path[off + k] = ex !== px ? node(last, px, py, ex - px) : last;
      if (kept && ex === n && ey === m) break search;
      if (nodes > MAX_NODES) return "long";
    }
  }
  const out: number[] = [];
  let at = path[off + k];
  let end1 = n;
  let end2 = m;
  for (;;) {
    const sx = at < 0 ? 0 : nodeX[at] + nodeLength[at];
    const sy = at < 0 ? 0 : nodeY[at] + nodeLength[at];
    if (sx !== end1 || sy !== end2) out.push(end2, sy, end1, sx);
    if (at < 0) break;
    end1 = nodeX[at];
    end2 = nodeY[at];
    at = nodePrev[at];
  }
  return out.reverse();
}
