// The line-level difference of two texts: the smallest set of changed lines (the longest common
// subsequence of the two line sequences), found fast enough for two texts of several megabytes.
// Lines are interned to integer ids once; everything after that works on typed arrays.
//
// Every step keeps the result minimal:
// - Equal lines at both ends are matched: some longest common subsequence always matches them.
// - A line that does not occur on the other side can never be matched; leaving it out of the search
//   changes no common subsequence, so the search runs on the lines that occur on both sides only
//   (for a text whose every line changed, nothing is left to search).
// - The sequences are split where no line crosses: at a cut (i, j) such that no line before i on the
//   left occurs at or after j on the right and no line from i on occurs before j. No match can then
//   join the two parts, so the parts are solved apart. A line that occurs once on each side and that
//   no other line crosses is such a cut; a unique line that others cross (x a b c against a b c x)
//   is not, and matching it could cost the minimum, so it is not used as an anchor.
// - Each part is solved exactly by the cheapest of three exact methods: Myers' O(ND) search with
//   linear space (middle snakes, divide and conquer), stopped when its work passes the cost of
//   either of the other two; matching-pair chains (Hunt-Szymanski, for few matching pairs, as in
//   reordered blocks of unique lines); and a bit-parallel longest common subsequence with Hirschberg's
//   split (for parts where both the difference and the number of matching pairs are large, as in two
//   unrelated files that share blank lines and braces).
// Exactness has a price only for texts no exact method can finish in time (long texts of a handful
// of distinct lines in random order: the work of any exact method grows with the product of the two
// lengths there). When the exact search's time is up, the part it stops in and every part after it
// are searched roughly instead, as the classic diff tools search by default: Myers' search gives up
// on a middle snake after a number of rounds and splits at the point it got furthest to. Such a
// result is valid (every line outside a change is equal) but may hold more changes than needed, and
// says so. When the time guard fires even then, the rest of the part it stops in is left as one
// change.

/** Changed regions in order: start1, end1, start2, end2 per region (0-based, half-open). */
export interface LineDiff {
  regions: Int32Array;
  /** False when the exact search ran out of time (the rough search or the guard took over). */
  minimal: boolean;
}

/** Answers true once the time for the difference is up. */
export type Deadline = () => boolean;

/** The exact methods; tests name one to have every part solved by it. */
export type ExactMethod = "myers" | "chains" | "bits";

export interface LineDiffOptions {
  /** The time guard: once it answers true, what is left unsolved becomes changed lines. */
  deadline?: Deadline;
  /** Once this answers true, the parts left are searched roughly (see above). */
  exactUntil?: Deadline;
  method?: ExactMethod;
}

const FNV_PRIME = 16777619;

/** A text's lines as the editor's text models hold them: every CR LF, CR and LF ends a line. */
export function splitLines(text: string): string[] {
  return text.split(/\r\n|\r|\n/);
}

const FNV_BASIS = 0x811c9dc5 | 0;

/**
 * Gives every distinct line an integer id: equal lines (exactly, or with `trim` after trimming) get
 * the same id. A line's id is found by its hash; a hash match is confirmed by comparing the lines.
 */
export class LineInterner {
  private slots = new Int32Array(1 << 12);
  private hashes = new Int32Array(1 << 10);
  private readonly texts: string[] = [];

  get size(): number {
    return this.texts.length;
  }

  ids(lines: readonly string[], trim = false): Int32Array {
    const out = new Int32Array(lines.length);
    this.reserve(lines.length);
    for (let i = 0; i < lines.length; i++) out[i] = this.id(trim ? lines[i].trim() : lines[i]);
    return out;
  }

  private id(line: string): number {
    let h = FNV_BASIS;
    for (let i = 0; i < line.length; i++) h = Math.imul(h ^ line.charCodeAt(i), FNV_PRIME);
    const mask = this.slots.length - 1;
    let slot = h & mask;
    for (;;) {
      const entry = this.slots[slot];
      if (entry === 0) break;
      if (this.hashes[entry - 1] === h && this.texts[entry - 1] === line) return entry - 1;
      slot = (slot + 1) & mask;
    }
    const id = this.texts.length;
    this.texts.push(line);
    if (id === this.hashes.length) {
      const hashes = new Int32Array(this.hashes.length * 2);
      hashes.set(this.hashes);
      this.hashes = hashes;
    }
    this.hashes[id] = h;
    this.slots[slot] = id + 1;
    return id;
  }

  /** Room for `more` new ids at half load. */
  private reserve(more: number): void {
    const count = this.texts.length + more;
    if (count * 2 <= this.slots.length) return;
    let size = this.slots.length;
    while (size < count * 2) size *= 2;
    const slots = new Int32Array(size);
    const mask = size - 1;
    for (let id = 0; id < this.texts.length; id++) {
      let slot = this.hashes[id] & mask;
      while (slots[slot] !== 0) slot = (slot + 1) & mask;
      slots[slot] = id + 1;
    }
    this.slots = slots;
  }
}

/** A growable list of 32-bit integers. */
class IntList {
  data: Int32Array;
  length = 0;
  constructor(capacity = 64) {
    this.data = new Int32Array(capacity);
  }
  push(value: number): void {
    if (this.length === this.data.length) {
      const data = new Int32Array(this.data.length * 2);
      data.set(this.data);
      this.data = data;
    }
    this.data[this.length++] = value;
  }
  push3(a: number, b: number, c: number): void {
    this.push(a);
    this.push(b);
    this.push(c);
  }
}

/** The changed regions between matched line pairs given in order. */
class Regions {
  private readonly list = new IntList();
  constructor(
    private pa: number,
    private pb: number,
  ) {}
  match(ia: number, ib: number): void {
    if (ia > this.pa || ib > this.pb) this.add(ia, ib);
    this.pa = ia + 1;
    this.pb = ib + 1;
  }
  finish(endA: number, endB: number): Int32Array {
    if (this.pa < endA || this.pb < endB) this.add(endA, endB);
    return this.list.data.slice(0, this.list.length);
  }
  private add(toA: number, toB: number): void {
    this.list.push(this.pa);
    this.list.push(toA);
    this.list.push(this.pb);
    this.list.push(toB);
  }
}

/** Thrown inside a search whose work passed its budget; the caller takes another method. */
const OVER_BUDGET = { overBudget: true };
/** Thrown when the time guard fired. */
const OUT_OF_TIME = { outOfTime: true };
/** Thrown when the exact search's time is up. */
const TOO_LONG = { tooLong: true };
/** The rough search spends about this much work on a part: its rounds per middle snake are this over the part's size, within the limits below. */
const ROUGH_WORK = 5e7;
const MIN_ROUNDS = 16;
const MAX_ROUNDS = 4096;

// The costs of one unit of each method's work, in diagonal steps of the Myers search (about 6 ns in
// JavaScriptCore): a word of the bit-parallel search, a binary-search step of the pair chains.
const BIT_WORD_COST = 0.4;
const CHAIN_STEP_COST = 1.5;
/** Parts with at most this many cells are solved by a plain table. */
const SMALL_TABLE = 4096;
/** The pair chains keep one node per improvement; more than this many pairs are not tried. */
const MAX_CHAIN_PAIRS = 1 << 24;
/** A backward diagonal not reached. */
const NONE = 0x7fffffff;
/** Marks a run among the parts the Myers search still has to do. */
const RUN = -1;
/** The guard is asked after this much work. */
const CHECK_EVERY = 1 << 20;

/**
 * The minimal line difference of two id sequences (from one `LineInterner`). `deadline` is asked now
 * and then; once it answers true the search ends and what is left unsolved becomes changed lines.
 */
export function diffLines(a: Int32Array, b: Int32Array, options: LineDiffOptions = {}): LineDiff {
  const n = a.length;
  const m = b.length;
  let start = 0;
  while (start < n && start < m && a[start] === b[start]) start++;
  let endA = n;
  let endB = m;
  while (endA > start && endB > start && a[endA - 1] === b[endB - 1]) {
    endA--;
    endB--;
  }
  // Ids are dense, so the counts fit in arrays as long as the largest id.
  let top = 0;
  for (let i = start; i < endA; i++) if (a[i] > top) top = a[i];
  for (let j = start; j < endB; j++) if (b[j] > top) top = b[j];
  const inB = new Int32Array(top + 1);
  const inA = new Int32Array(top + 1);
  for (let j = start; j < endB; j++) inB[b[j]]++;
  for (let i = start; i < endA; i++) inA[a[i]]++;
  // The lines that occur on both sides, and where they stand in the texts.
  const xa = new IntList(Math.max(16, endA - start));
  const xb = new IntList(Math.max(16, endB - start));
  for (let i = start; i < endA; i++) if (inB[a[i]] > 0) xa.push(i);
  for (let j = start; j < endB; j++) if (inA[b[j]] > 0) xb.push(j);
  const va = new Int32Array(xa.length);
  const vb = new Int32Array(xb.length);
  for (let i = 0; i < xa.length; i++) va[i] = a[xa.data[i]];
  for (let j = 0; j < xb.length; j++) vb[j] = b[xb.data[j]];

  const never = () => false;
  const solver = new Solver(va, vb, top + 1, options.deadline ?? never, options.exactUntil ?? never, options.method);
  const minimal = solver.solveAll();

  // Matched pairs back in the texts' positions; the gaps between them are the changed regions.
  const regions = new Regions(start, start);
  const runs = solver.runs;
  for (let r = 0; r < runs.length; r += 3) {
    const x = runs.data[r];
    const y = runs.data[r + 1];
    for (let t = 0; t < runs.data[r + 2]; t++) regions.match(xa.data[x + t], xb.data[y + t]);
  }
  return { regions: regions.finish(endA, endB), minimal };
}

class Solver {
  /** Matched runs in the reduced sequences: x, y, length, in order. */
  readonly runs = new IntList();
  /** False once the exact search ran out of time. */
  minimal = true;
  /** Set once the exact search ran out of time: the parts left are searched roughly. */
  private rough = false;
  /** The rounds a middle snake is searched for before the rough search splits where it got furthest. */
  private rounds = Infinity;
  private work = 0;
  private nextCheck = CHECK_EVERY;
  private budget = Infinity;
  private fwd: Int32Array;
  private bwd: Int32Array;
  private readonly count: Int32Array;
  private readonly start: Int32Array;
  private readonly fill: Int32Array;

  constructor(
    private readonly va: Int32Array,
    private readonly vb: Int32Array,
    ids: number,
    private readonly deadline: Deadline,
    private readonly exactUntil: Deadline,
    private readonly method: ExactMethod | undefined,
  ) {
    const diagonals = 2 * (va.length + vb.length) + 3;
    this.fwd = new Int32Array(diagonals);
    this.bwd = new Int32Array(diagonals);
    this.count = new Int32Array(ids);
    this.start = new Int32Array(ids);
    this.fill = new Int32Array(ids);
  }

  /** Solves every part between cuts; answers false when the time guard stopped one. */
  solveAll(): boolean {
    // Equal ends first: with every changed line left out, the rest is often equal throughout.
    this.peeled(0, this.va.length, 0, this.vb.length, (a0, a1, b0, b1) => this.solveCuts(a0, a1, b0, b1));
    return this.minimal;
  }

  /**
   * Matches the equal ends of va[a0..a1) and vb[b0..b1) and hands what is between them, when both
   * sides have lines there, to `rest`.
   */
  private peeled(
    a0: number,
    a1: number,
    b0: number,
    b1: number,
    rest: (a0: number, a1: number, b0: number, b1: number) => void,
  ): void {
    const { va, vb } = this;
    let p = 0;
    while (a0 + p < a1 && b0 + p < b1 && va[a0 + p] === vb[b0 + p]) p++;
    if (p > 0) this.runs.push3(a0, b0, p);
    a0 += p;
    b0 += p;
    let s = 0;
    while (a1 - s > a0 && b1 - s > b0 && va[a1 - s - 1] === vb[b1 - s - 1]) s++;
    a1 -= s;
    b1 -= s;
    if (a1 > a0 && b1 > b0) rest(a0, a1, b0, b1);
    if (s > 0) this.runs.push3(a1, b1, s);
  }

  /** Splits va[a0..a1) and vb[b0..b1) at every cut and solves the parts. */
  private solveCuts(a0: number, a1: number, b0: number, b1: number): void {
    const { va, vb } = this;
    const n = a1 - a0;
    const m = b1 - b0;
    // first[v], last[v]: where the id v first and last occurs on the right (relative to b0); a
    // left line without a partner here can match nothing and bounds no cut.
    const first = this.start;
    const last = this.fill;
    for (let i = 0; i < n; i++) {
      first[va[a0 + i]] = m;
      last[va[a0 + i]] = -1;
    }
    for (let j = m - 1; j >= 0; j--) first[vb[b0 + j]] = j;
    for (let j = 0; j < m; j++) last[vb[b0 + j]] = j;
    // minFirst[i]: the smallest first right position of any left line from i on.
    const minFirst = new Int32Array(n + 1);
    minFirst[n] = m;
    for (let i = n - 1; i >= 0; i--) minFirst[i] = Math.min(minFirst[i + 1], first[va[a0 + i]]);
    // A cut at i: every left line before it occurs on the right only before minFirst[i]. Right
    // lines between the last partner of the lines before and the first of the lines after have no
    // partner at all; they go with the part before.
    const cuts = new IntList();
    cuts.push(0);
    cuts.push(0);
    let maxLast = -1;
    for (let i = 1; i < n; i++) {
      maxLast = Math.max(maxLast, last[va[a0 + i - 1]]);
      if (maxLast < minFirst[i]) {
        cuts.push(i);
        cuts.push(minFirst[i]);
      }
    }
    cuts.push(n);
    cuts.push(m);
    for (let i = 0; i < n; i++) {
      first[va[a0 + i]] = 0;
      last[va[a0 + i]] = 0;
    }
    for (let j = 0; j < m; j++) {
      first[vb[b0 + j]] = 0;
      last[vb[b0 + j]] = 0;
    }
    const c = cuts.data;
    for (let k = 0; k + 2 < cuts.length; k += 2) this.solvePart(a0 + c[k], a0 + c[k + 2], b0 + c[k + 1], b0 + c[k + 3]);
  }

  /**
   * One part solved exactly, or roughly once the exact search ran out of time (this part is then
   * searched again); when the time guard stops it, its lines after the runs found so far stay
   * unmatched.
   */
  private solvePart(a0: number, a1: number, b0: number, b1: number): void {
    const mark = this.runs.length;
    for (;;) {
      if (this.rough)
        this.rounds = Math.max(MIN_ROUNDS, Math.min(MAX_ROUNDS, Math.floor(ROUGH_WORK / (a1 - a0 + b1 - b0))));
      try {
        this.solve(a0, a1, b0, b1);
        return;
      } catch (stop) {
        if (stop !== OUT_OF_TIME && stop !== TOO_LONG) throw stop;
        this.minimal = false;
        // The runs found before the guard fired stay: every method finds them in order, so the
        // lines after the last of them are simply left unmatched.
        if (stop === OUT_OF_TIME) return;
        this.runs.length = mark;
        this.rough = true;
      }
    }
  }

  /** The exact common subsequence of va[a0..a1) and vb[b0..b1), as runs in order. */
  private solve(a0: number, a1: number, b0: number, b1: number): void {
    this.peeled(a0, a1, b0, b1, (x0, x1, y0, y1) => {
      if ((x1 - x0) * (y1 - y0) <= SMALL_TABLE && !this.method) this.table(x0, x1, y0, y1);
      else this.exact(x0, x1, y0, y1);
    });
  }

  /** The cheapest exact method for a part whose ends differ (the rough search once exactness is given up). */
  private exact(a0: number, a1: number, b0: number, b1: number): void {
    if (this.rough || this.method === "myers") return this.myers(a0, a1, b0, b1);
    if (this.method === "chains") return this.chains(a0, a1, b0, b1);
    if (this.method === "bits") return this.bitParallel(a0, a1, b0, b1);
    const n = a1 - a0;
    const m = b1 - b0;
    const bitCost = 2 * n * Math.ceil(m / 32) * BIT_WORD_COST + n + m;
    const pairs = this.countPairs(a0, a1, b0, b1);
    const chainCost =
      pairs > MAX_CHAIN_PAIRS ? Infinity : (pairs + n + m) * Math.log2(Math.min(n, m) + 2) * CHAIN_STEP_COST;
    const mark = this.runs.length;
    const saved = this.budget;
    this.budget = this.work + Math.min(bitCost, chainCost);
    try {
      this.myers(a0, a1, b0, b1);
      return;
    } catch (stop) {
      if (stop !== OVER_BUDGET) throw stop;
      this.runs.length = mark;
    } finally {
      this.budget = saved;
    }
    if (chainCost <= bitCost) this.chains(a0, a1, b0, b1);
    else this.bitParallel(a0, a1, b0, b1);
  }

  private spend(units: number): void {
    this.work += units;
    if (this.work > this.budget) throw OVER_BUDGET;
    if (this.work >= this.nextCheck) {
      this.nextCheck = this.work + CHECK_EVERY;
      if (this.deadline()) throw OUT_OF_TIME;
      if (!this.rough && this.exactUntil()) throw TOO_LONG;
    }
  }

  /** Number of matching pairs (i, j) in the part. */
  private countPairs(a0: number, a1: number, b0: number, b1: number): number {
    const { va, vb, count } = this;
    for (let j = b0; j < b1; j++) count[vb[j]]++;
    let pairs = 0;
    for (let i = a0; i < a1; i++) pairs += count[va[i]];
    for (let j = b0; j < b1; j++) count[vb[j]] = 0;
    return pairs;
  }

  /** A plain longest-common-subsequence table with traceback, for small parts. */
  private table(a0: number, a1: number, b0: number, b1: number): void {
    const { va, vb } = this;
    const n = a1 - a0;
    const m = b1 - b0;
    const w = m + 1;
    // t[i * w + j]: the longest common subsequence of the suffixes from a0 + i and b0 + j.
    const t = new Int32Array((n + 1) * w);
    for (let i = n - 1; i >= 0; i--) {
      const ai = va[a0 + i];
      for (let j = m - 1; j >= 0; j--) {
        const at = i * w + j;
        if (ai === vb[b0 + j]) t[at] = t[at + w + 1] + 1;
        else {
          const down = t[at + w];
          const right = t[at + 1];
          t[at] = down >= right ? down : right;
        }
      }
    }
    let i = 0;
    let j = 0;
    while (i < n && j < m) {
      if (va[a0 + i] === vb[b0 + j]) {
        this.runs.push3(a0 + i, b0 + j, 1);
        i++;
        j++;
      } else if (t[(i + 1) * w + j] >= t[i * w + j + 1]) i++;
      else j++;
    }
    this.spend(n * m);
  }

  // ---- Myers' O(ND) search in linear space ----

  /**
   * Searches va[a0..a1) against vb[b0..b1) (whose ends differ) by middle snakes, never switching
   * methods inside. The parts still to search wait on a stack of their own, the one that comes first
   * on top, so the runs come out in order however deep the splits go (the rough search's splits
   * can take off a few lines at a time).
   */
  private myers(a0: number, a1: number, b0: number, b1: number): void {
    const { va, vb, runs } = this;
    // Per entry: a part (x0, x1, y0, y1) or, with x1 === RUN, a run (x0, y0, length y1).
    const waiting = new IntList(64);
    const wait = (p: number, q: number, r: number, t: number) => {
      waiting.push(p);
      waiting.push(q);
      waiting.push(r);
      waiting.push(t);
    };
    wait(a0, a1, b0, b1);
    while (waiting.length > 0) {
      waiting.length -= 4;
      const d = waiting.data;
      const at = waiting.length;
      let x0 = d[at];
      let x1 = d[at + 1];
      let y0 = d[at + 2];
      let y1 = d[at + 3];
      if (x1 === RUN) {
        runs.push3(x0, y0, y1);
        continue;
      }
      // The equal ends: the start is matched now, the end after what lies between.
      let p = 0;
      while (x0 + p < x1 && y0 + p < y1 && va[x0 + p] === vb[y0 + p]) p++;
      if (p > 0) runs.push3(x0, y0, p);
      x0 += p;
      y0 += p;
      let q = 0;
      while (x1 - q > x0 && y1 - q > y0 && va[x1 - q - 1] === vb[y1 - q - 1]) q++;
      x1 -= q;
      y1 -= q;
      if (q > 0) wait(x1, RUN, y1, q);
      if (x1 === x0 || y1 === y0) continue;
      if ((x1 - x0) * (y1 - y0) <= SMALL_TABLE && !this.method) {
        this.table(x0, x1, y0, y1);
        continue;
      }
      // The ends differ, so the difference is at least 2 and both halves are smaller than the part.
      const snake = this.middleSnake(x0, x1 - x0, y0, y1 - y0);
      const xs = x0 + snake[0];
      const ys = y0 + snake[1];
      const xe = x0 + snake[2];
      const ye = y0 + snake[3];
      wait(xe, x1, ye, y1);
      if (xe > xs) wait(xs, RUN, ys, xe - xs);
      wait(x0, xs, y0, ys);
    }
  }

  private readonly snake = new Int32Array(4);

  /**
   * The middle snake of the shortest edit path between va[a0..a0+n) and vb[b0..b0+m): the searches
   * from both ends meet on it after about half of the difference each. Diagonal k holds the points
   * with x - y = k; fwd[k] is the furthest x the forward search reached on it, bwd[k] the smallest x
   * the backward search (from the end) reached. Only diagonals inside the grid are walked, and only
   * moves that stay inside it are taken; -1 and NONE mark a diagonal not reached.
   */
  private middleSnake(a0: number, n: number, b0: number, m: number): Int32Array {
    const { va, vb, fwd, bwd, snake } = this;
    const off = m + 1;
    const kMin = -m;
    const kMax = n;
    const fMid = 0;
    const bMid = n - m;
    const odd = ((n - m) & 1) !== 0;
    let fLow = fMid;
    let fHigh = fMid;
    let bLow = bMid;
    let bHigh = bMid;
    {
      let x = 0;
      while (x < n && x < m && va[a0 + x] === vb[b0 + x]) x++;
      fwd[off + fMid] = x;
      let y = m;
      x = n;
      while (x > 0 && y > 0 && va[a0 + x - 1] === vb[b0 + y - 1]) {
        x--;
        y--;
      }
      bwd[off + bMid] = x;
    }
    for (let round = 1; ; round++) {
      let steps = 0;
      if (fLow > kMin) fwd[off + --fLow - 1] = -1;
      else fLow++;
      if (fHigh < kMax) fwd[off + ++fHigh + 1] = -1;
      else fHigh--;
      for (let k = fHigh; k >= fLow; k -= 2) {
        // Down from diagonal k + 1 (while above the bottom edge) or right from k - 1 (while left of
        // the right edge), whichever reaches further.
        const below = fwd[off + k - 1];
        const above = fwd[off + k + 1];
        let x0 = above >= 0 && above - k <= m ? above : -1;
        if (below >= 0 && below < n && below + 1 > x0) x0 = below + 1;
        if (x0 < 0) {
          fwd[off + k] = -1;
          continue;
        }
        const y0 = x0 - k;
        let x = x0;
        let y = y0;
        while (x < n && y < m && va[a0 + x] === vb[b0 + y]) {
          x++;
          y++;
        }
        steps += x - x0 + 1;
        fwd[off + k] = x;
        if (odd && k >= bLow && k <= bHigh && bwd[off + k] <= x) {
          snake[0] = x0;
          snake[1] = y0;
          snake[2] = x;
          snake[3] = y;
          this.spend(steps);
          return snake;
        }
      }
      if (bLow > kMin) bwd[off + --bLow - 1] = NONE;
      else bLow++;
      if (bHigh < kMax) bwd[off + ++bHigh + 1] = NONE;
      else bHigh--;
      for (let k = bHigh; k >= bLow; k -= 2) {
        // Up from diagonal k - 1 (while below the top edge) or left from k + 1 (while right of the
        // left edge), whichever reaches further back.
        const below = bwd[off + k - 1];
        const above = bwd[off + k + 1];
        let x0 = below !== NONE && below - k >= 0 ? below : NONE;
        if (above !== NONE && above > 0 && above - 1 < x0) x0 = above - 1;
        if (x0 === NONE) {
          bwd[off + k] = NONE;
          continue;
        }
        const y0 = x0 - k;
        let x = x0;
        let y = y0;
        while (x > 0 && y > 0 && va[a0 + x - 1] === vb[b0 + y - 1]) {
          x--;
          y--;
        }
        steps += x0 - x + 1;
        bwd[off + k] = x;
        if (!odd && k >= fLow && k <= fHigh && x <= fwd[off + k]) {
          snake[0] = x;
          snake[1] = y;
          snake[2] = x0;
          snake[3] = y0;
          this.spend(steps);
          return snake;
        }
      }
      this.spend(steps);
      if (round >= this.rounds) return this.furthest(n, m, off, fLow, fHigh, bLow, bHigh);
    }
  }

  /**
   * The rough search's split after its rounds: the point on the two frontiers that got furthest from
   * its own end (forward: the largest x + y; backward: the smallest), as an empty snake. It lies
   * strictly between the corners, so both halves are smaller than the part.
   */
  private furthest(
    n: number,
    m: number,
    off: number,
    fLow: number,
    fHigh: number,
    bLow: number,
    bHigh: number,
  ): Int32Array {
    const { fwd, bwd, snake } = this;
    let fx = 0;
    let fBest = -1;
    let fk = 0;
    for (let k = fLow; k <= fHigh; k += 2) {
      const x = fwd[off + k];
      if (x >= 0 && 2 * x - k > fBest) {
        fBest = 2 * x - k;
        fx = x;
        fk = k;
      }
    }
    let bx = n;
    let bBest = NONE;
    let bk = n - m;
    for (let k = bLow; k <= bHigh; k += 2) {
      const x = bwd[off + k];
      if (x !== NONE && 2 * x - k < bBest) {
        bBest = 2 * x - k;
        bx = x;
        bk = k;
      }
    }
    const forward = fBest >= n + m - bBest;
    const x = forward ? fx : bx;
    const y = x - (forward ? fk : bk);
    snake[0] = x;
    snake[1] = y;
    snake[2] = x;
    snake[3] = y;
    return snake;
  }

  // ---- Chains of matching pairs (Hunt-Szymanski) ----

  private chains(a0: number, a1: number, b0: number, b1: number): void {
    const { va, vb, count, start, fill } = this;
    // The right positions of every id, ascending, in one array.
    for (let j = b0; j < b1; j++) count[vb[j]]++;
    const positions = new Int32Array(b1 - b0);
    let cursor = 0;
    for (let j = b0; j < b1; j++) {
      const v = vb[j];
      if (fill[v] === 0) {
        start[v] = cursor;
        cursor += count[v];
        fill[v] = 1;
      }
    }
    for (let j = b0; j < b1; j++) {
      const v = vb[j];
      positions[start[v] + fill[v] - 1] = j;
      fill[v]++;
    }
    // thresh[k]: the smallest right position that ends a common subsequence of length k + 1 so far;
    // link[k]: the node of that ending. A node is a pair (i, j) and the node before it.
    const thresh = new Int32Array(Math.min(a1 - a0, b1 - b0) + 1);
    const link = new Int32Array(thresh.length);
    const nodeI = new IntList(1024);
    const nodeJ = new IntList(1024);
    const nodePrev = new IntList(1024);
    let length = 0;
    try {
      for (let i = a0; i < a1; i++) {
        const v = va[i];
        const c = count[v];
        if (c === 0) continue;
        const s0 = start[v];
        let steps = 0;
        for (let q = s0 + c - 1; q >= s0; q--) {
          const j = positions[q];
          // The first k with thresh[k] >= j.
          let lo = 0;
          let hi = length;
          while (lo < hi) {
            const mid = (lo + hi) >> 1;
            if (thresh[mid] < j) lo = mid + 1;
            else hi = mid;
            steps++;
          }
          if (lo === length || thresh[lo] > j) {
            thresh[lo] = j;
            link[lo] = nodeI.length;
            nodeI.push(i);
            nodeJ.push(j);
            nodePrev.push(lo > 0 ? link[lo - 1] : -1);
            if (lo === length) length++;
          }
        }
        this.spend(steps + c);
      }
    } finally {
      // The shared counts are left empty for the next part, also when the search was stopped.
      for (let j = b0; j < b1; j++) {
        const v = vb[j];
        count[v] = 0;
        fill[v] = 0;
      }
    }
    const pairs = new Int32Array(length * 2);
    let node = length > 0 ? link[length - 1] : -1;
    for (let k = length - 1; k >= 0; k--) {
      pairs[2 * k] = nodeI.data[node];
      pairs[2 * k + 1] = nodeJ.data[node];
      node = nodePrev.data[node];
    }
    for (let k = 0; k < length; k++) this.runs.push3(pairs[2 * k], pairs[2 * k + 1], 1);
  }

  // ---- Bit-parallel longest common subsequence with Hirschberg's split ----

  private bits: BitRows | null = null;

  private bitParallel(a0: number, a1: number, b0: number, b1: number): void {
    this.bits = new BitRows(this.va, this.vb, b0, b1, this.count, this.start, this.fill);
    try {
      this.splitBits(a0, a1, b0, b1);
    } finally {
      this.bits.release();
      this.bits = null;
    }
  }

  private splitBits(a0: number, a1: number, b0: number, b1: number): void {
    this.peeled(a0, a1, b0, b1, (x0, x1, y0, y1) => {
      const n = x1 - x0;
      const m = y1 - y0;
      if ((n * m <= SMALL_TABLE && !this.method) || n === 1 || m === 1) {
        this.table(x0, x1, y0, y1);
        return;
      }
      const bits = this.bits!;
      const mid = x0 + (n >> 1);
      const spend = (units: number) => this.spend(units * BIT_WORD_COST);
      const forward = bits.prefixLengths(x0, mid, y0, y1, false, spend);
      const backward = bits.prefixLengths(mid, x1, y0, y1, true, spend);
      let best = -1;
      let split = 0;
      for (let j = 0; j <= m; j++) {
        const total = forward[j] + backward[m - j];
        if (total > best) {
          best = total;
          split = j;
        }
      }
      this.splitBits(x0, mid, y0, y0 + split);
      this.splitBits(mid, x1, y0 + split, y1);
    });
  }
}

/**
 * The rows of the bit-parallel search: for a run of left lines, the longest common subsequence with
 * every prefix (or suffix) of a right range, one bit per right line, 32 lines a word.
 */
class BitRows {
  /** Right positions of every id of the part, ascending: start[v] .. start[v] + count[v]. */
  private readonly positions: Int32Array;
  private readonly row: Int32Array;
  private readonly mask: Int32Array;
  private readonly dense: Int32Array;
  private readonly lengths: Int32Array;
  private readonly lengths2: Int32Array;

  constructor(
    private readonly va: Int32Array,
    private readonly vb: Int32Array,
    private readonly b0: number,
    private readonly b1: number,
    private readonly count: Int32Array,
    private readonly start: Int32Array,
    private readonly seen: Int32Array,
  ) {
    const m = b1 - b0;
    for (let j = b0; j < b1; j++) count[vb[j]]++;
    this.positions = new Int32Array(m);
    let cursor = 0;
    for (let j = b0; j < b1; j++) {
      const v = vb[j];
      if (seen[v] === 0) {
        start[v] = cursor;
        cursor += count[v];
      }
      this.positions[start[v] + seen[v]] = j;
      seen[v]++;
    }
    const words = (m + 31) >> 5;
    this.row = new Int32Array(words);
    this.mask = new Int32Array(words);
    // Fewer than 64 ids can each have more than words / 2 of the m positions.
    this.dense = new Int32Array(64 * words);
    this.lengths = new Int32Array(m + 1);
    this.lengths2 = new Int32Array(m + 1);
  }

  /** Leaves the shared count arrays empty again. */
  release(): void {
    for (let j = this.b0; j < this.b1; j++) {
      this.count[this.vb[j]] = 0;
      this.seen[this.vb[j]] = 0;
    }
  }

  /**
   * lengths[j]: the longest common subsequence of va[i0..i1) with vb[b0..b0+j) (forward), or with
   * vb[b1-j..b1) (backward, the left lines then taken from the end). The array is reused.
   */
  prefixLengths(
    i0: number,
    i1: number,
    b0: number,
    b1: number,
    backward: boolean,
    spend: (units: number) => void,
  ): Int32Array {
    const { va, positions, start, count, mask, dense } = this;
    const m = b1 - b0;
    const words = (m + 31) >> 5;
    const row = this.row;
    row.fill(-1, 0, words);
    // An id with many positions in the range gets its mask built once for all its rows here.
    const denseAt = new Map<number, number>();
    let denseUsed = 0;
    for (let step = 0; step < i1 - i0; step++) {
      const v = va[backward ? i1 - 1 - step : i0 + step];
      const c = count[v];
      if (c === 0) continue;
      // The id's right positions within [b0, b1): bit t for position b0 + t (backward: b1 - 1 - t).
      const from = lowerBound(positions, start[v], start[v] + c, b0);
      const to = lowerBound(positions, from, start[v] + c, b1);
      if (to === from) continue;
      let bits = mask;
      let base = 0;
      let sparse = true;
      if ((to - from) * 2 > words) {
        const at = denseAt.get(v);
        if (at !== undefined) {
          bits = dense;
          base = at;
          sparse = false;
        } else if ((denseUsed + 1) * words <= dense.length) {
          base = denseUsed * words;
          denseUsed++;
          denseAt.set(v, base);
          dense.fill(0, base, base + words);
          for (let q = from; q < to; q++) {
            const t = backward ? b1 - 1 - positions[q] : positions[q] - b0;
            dense[base + (t >> 5)] |= 1 << (t & 31);
          }
          bits = dense;
          sparse = false;
          spend(words + (to - from));
        }
      }
      if (sparse) {
        for (let q = from; q < to; q++) {
          const t = backward ? b1 - 1 - positions[q] : positions[q] - b0;
          mask[t >> 5] |= 1 << (t & 31);
        }
      }
      let carry = 0;
      for (let w = 0; w < words; w++) {
        const x = row[w];
        const mk = bits[base + w];
        const u = x & mk;
        const sum = (x + u + carry) | 0;
        // The carry out of bit 31 of x + u + carry.
        carry = ((x & u) | ((x | u) & ~sum)) >>> 31;
        row[w] = sum | (x & ~mk);
      }
      if (sparse) {
        for (let q = from; q < to; q++) {
          const t = backward ? b1 - 1 - positions[q] : positions[q] - b0;
          mask[t >> 5] = 0;
        }
        spend(words + 2 * (to - from));
      } else spend(words);
    }
    // A zero bit below j is one more line of the common subsequence with the first j right lines.
    const out = backward ? this.lengths2 : this.lengths;
    out[0] = 0;
    let zeros = 0;
    for (let t = 0; t < m; t++) {
      if (((row[t >> 5] >>> (t & 31)) & 1) === 0) zeros++;
      out[t + 1] = zeros;
    }
    return out;
  }
}

/** The first index in [lo, hi) whose value is at least `value` (the values ascending). */
function lowerBound(values: Int32Array, lo: number, hi: number, value: number): number {
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (values[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The regions with neighbours joined across the shortest equal runs between them, the fewest joins
 * that leave at most `most` regions (runs of one length are joined all or none). Every line outside
 * a region is still equal; only the count of changed lines grows. For rough differences, whose
 * hundreds of thousands of scattered changes would say little and take the screen long to show.
 */
export function joinChanges(regions: Int32Array, most: number): Int32Array {
  const count = regions.length / 4;
  if (count <= most) return regions;
  // gaps[length]: how many runs of that many equal lines stand between two regions.
  const gaps = new Map<number, number>();
  for (let k = 1; k < count; k++) {
    const run = regions[4 * k] - regions[4 * k - 3];
    gaps.set(run, (gaps.get(run) ?? 0) + 1);
  }
  // Runs shorter than `shortest` are joined.
  let left = count;
  let shortest = 0;
  for (const run of [...gaps.keys()].sort((x, y) => x - y)) {
    if (left <= most) break;
    left -= gaps.get(run)!;
    shortest = run + 1;
  }
  const out = new IntList(Math.max(4, 4 * left));
  for (let k = 0; k < count; k++) {
    if (k > 0 && regions[4 * k] - regions[4 * k - 3] < shortest) {
      out.data[out.length - 3] = regions[4 * k + 1];
      out.data[out.length - 1] = regions[4 * k + 3];
    } else for (let t = 0; t < 4; t++) out.push(regions[4 * k + t]);
  }
  return out.data.slice(0, out.length);
}

/**
 * A difference of small texts that prefers, among all minimal ones, the alignment the editor
 * library's own table prefers: matched lines weighted by `weight` (longer lines weigh more) and runs
 * of consecutive matches favoured, ties going to a match, then to a left line left out. The number
 * of matched lines comes first, so the result stays minimal.
 */
export function diffLinesWeighted(a: Int32Array, b: Int32Array, weight: (i: number, j: number) => number): LineDiff {
  const n = a.length;
  const m = b.length;
  if (n === 0 || m === 0) {
    return { regions: n + m === 0 ? new Int32Array(0) : Int32Array.of(0, n, 0, m), minimal: true };
  }
  const cells = n * m;
  const count = new Int32Array(cells);
  const score = new Float64Array(cells);
  const run = new Int32Array(cells);
  const dir = new Uint8Array(cells);
  // Cell (i, j) at i * m + j covers a[0..i] and b[0..j]; dir 3 is a match, 1 a left line left
  // out, 2 a right line left out.
  for (let i = 0; i < n; i++) {
    const ai = a[i];
    for (let j = 0; j < m; j++) {
      const at = i * m + j;
      const hCount = i === 0 ? 0 : count[at - m];
      const hScore = i === 0 ? 0 : score[at - m];
      const vCount = j === 0 ? 0 : count[at - 1];
      const vScore = j === 0 ? 0 : score[at - 1];
      let dCount = -1;
      let dScore = -1;
      if (ai === b[j]) {
        if (i === 0 || j === 0) {
          dCount = 1;
          dScore = weight(i, j);
        } else {
          const d = at - m - 1;
          dCount = count[d] + 1;
          dScore = score[d] + (dir[d] === 3 ? run[d] : 0) + weight(i, j);
        }
      }
      if (dCount > hCount || (dCount === hCount && dScore >= hScore)) {
        if (dCount > vCount || (dCount === vCount && dScore >= vScore)) {
          count[at] = dCount;
          score[at] = dScore;
          run[at] = (i > 0 && j > 0 ? run[at - m - 1] : 0) + 1;
          dir[at] = 3;
          continue;
        }
      }
      if (hCount > vCount || (hCount === vCount && hScore >= vScore)) {
        count[at] = hCount;
        score[at] = hScore;
        dir[at] = 1;
      } else {
        count[at] = vCount;
        score[at] = vScore;
        dir[at] = 2;
      }
    }
  }
  const matched: number[] = [];
  let i = n - 1;
  let j = m - 1;
  while (i >= 0 && j >= 0) {
    const d = dir[i * m + j];
    if (d === 3) {
      matched.push(i, j);
      i--;
      j--;
    } else if (d === 1) i--;
    else j--;
  }
  const regions = new Regions(0, 0);
  for (let k = matched.length - 2; k >= 0; k -= 2) regions.match(matched[k], matched[k + 1]);
  return { regions: regions.finish(n, m), minimal: true };
}
