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

// The scores and run lengths of the row before and of this row, each behind a first cell of 0 (the
// edge of the table: a match there scores 1 and starts a run of 1); the moves of every cell.
let previousScores = new Int32Array(1);
let previousRuns = new Int32Array(1);
let currentScores = new Int32Array(1);
let currentRuns = new Int32Array(1);
let moves = new Uint8Array(0);

const MATCH = 3;
const SKIP_FIRST = 1;
const SKIP_SECOND = 2;

/**
 * Aligns x[0..n) with y[0..m) (both non-empty); answers the unaligned stretches in order as start1,
 * end1, start2, end2 quadruples.
 */
export function alignPieces(x: ArrayLike<number>, n: number, y: ArrayLike<number>, m: number): number[] {
  const cells = n * m;
  if (moves.length < cells) moves = new Uint8Array(Math.max(cells, 2 * moves.length));
  if (previousScores.length < m + 1) {
    const size = Math.max(m + 1, 2 * previousScores.length);
    previousScores = new Int32Array(size);
    previousRuns = new Int32Array(size);
    currentScores = new Int32Array(size);
    currentRuns = new Int32Array(size);
  }
  let upScores = previousScores;
  let upRuns = previousRuns;
  let hereScores = currentScores;
  let hereRuns = currentRuns;
  upScores.fill(0, 0, m + 1);
  upRuns.fill(0, 0, m + 1);
  hereScores[0] = 0;
  hereRuns[0] = 0;
  // Row i holds the cells of x[i] against every y[j], its moves at i * m + j.
  for (let i = 0; i < n; i++) {
    const xi = x[i];
    const row = i * m - 1;
    for (let j = 1; j <= m; j++) {
      const skipFirst = upScores[j];
      const skipSecond = hereScores[j - 1];
      if (xi === y[j - 1]) {
        // A match continues the run of the cell before on the diagonal (0 where that is no match).
        const match = upScores[j - 1] + upRuns[j - 1] + 1;
        if (match >= skipFirst && match >= skipSecond) {
          hereScores[j] = match;
          hereRuns[j] = upRuns[j - 1] + 1;
          moves[row + j] = MATCH;
          continue;
        }
      }
      hereRuns[j] = 0;
      if (skipFirst >= skipSecond) {
        hereScores[j] = skipFirst;
        moves[row + j] = SKIP_FIRST;
      } else {
        hereScores[j] = skipSecond;
        moves[row + j] = SKIP_SECOND;
      }
    }
    const scores = upScores;
    const runs = upRuns;
    upScores = hereScores;
    upRuns = hereRuns;
    hereScores = scores;
    hereRuns = runs;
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
