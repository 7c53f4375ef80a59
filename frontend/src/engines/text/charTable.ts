// The character-level table the editor library uses to align two short pieces of changed text,
// computed the same way (the same scores, the same choices between equal scores, so the very same
// alignment) but on typed arrays kept from call to call: the library's own table allocates three
// arrays per pair of pieces and reads them through accessor calls, which made it most of the time of
// refining thousands of changed lines.
//
// The score: a match adds 1 plus the length of the run of matches it continues (so runs win over
// scattered matches); a cell takes a match when its score is at least that of leaving out a
// character of either side, else leaves out a character of the first side when that scores at
// least as much as leaving out one of the second.

let scores = new Int32Array(0);
let runs = new Int32Array(0);
let moves = new Uint8Array(0);

const MATCH = 3;
const SKIP_FIRST = 1;

/**
 * Aligns x[0..n) with y[0..m) (both non-empty); answers the unaligned stretches in order as start1,
 * end1, start2, end2 quadruples.
 */
export function alignPieces(x: ArrayLike<number>, n: number, y: ArrayLike<number>, m: number): number[] {
  const cells = n * m;
  if (scores.length < cells) {
    const size = Math.max(cells, 2 * scores.length);
    scores = new Int32Array(size);
    runs = new Int32Array(size);
    moves = new Uint8Array(size);
  }
  // Row i holds the cells of x[i] against every y[j], at i * m + j.
  for (let i = 0; i < n; i++) {
    const xi = x[i];
    const row = i * m;
    for (let j = 0; j < m; j++) {
      const at = row + j;
      const skipFirst = i === 0 ? 0 : scores[at - m];
      const skipSecond = j === 0 ? 0 : scores[at - 1];
      let match = -1;
      if (xi === y[j]) {
        if (i === 0 || j === 0) match = 1;
        else {
          const before = at - m - 1;
          match = scores[before] + (moves[before] === MATCH ? runs[before] : 0) + 1;
        }
      }
      if (match >= skipFirst && match >= skipSecond) {
        scores[at] = match;
        runs[at] = (i > 0 && j > 0 ? runs[at - m - 1] : 0) + 1;
        moves[at] = MATCH;
      } else if (skipFirst >= skipSecond) {
        scores[at] = skipFirst;
        runs[at] = 0;
        moves[at] = SKIP_FIRST;
      } else {
        scores[at] = skipSecond;
        runs[at] = 0;
        moves[at] = 2;
      }
    }
  }
  const out: number[] = [];
  let end1 = n;
  let end2 = m;
  let i = n - 1;
  let j = m - 1;
  while (i >= 0 && j >= 0) {
    const move = moves[i * m + j];
    if (move === MATCH) {
      if (i + 1 !== end1 || j + 1 !== end2) out.push(end2, j + 1, end1, i + 1);
      end1 = i;
      end2 = j;
      i--;
      j--;
    } else if (move === SKIP_FIRST) i--;
    else j--;
  }
  if (end1 !== 0 || end2 !== 0) out.push(end2, 0, end1, 0);
  return out.reverse();
}
