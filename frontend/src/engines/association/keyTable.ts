// Hash tables over texts and pairs of numbers, with open addressing in typed arrays: several times
// faster to build and search than a Map of strings in the web view's engine. `Interner` numbers
// distinct texts densely; texts that hash badly (probing far beyond what a fair hash gives) move it to
// a Map, so no table can make a join quadratic. `PairInterner` numbers pairs of numbers (the parts of
// a compound key, folded one by one). `KeyTable` groups the rows of one table by text.

const PROBE_ALLOWANCE = 16;

// Drawn once per run: texts chosen to collide under one seed do not collide under another.
const SEED = (Math.random() * 0x100000000) | 0;

export function hashText(text: string): number {
  return hashRun(text, 0, text.length);
}

/** The hash of the `n` characters of `chars` from `from`: that of the text they make. */
export function hashRun(chars: string, from: number, n: number): number {
  let h = SEED ^ n;
  for (let i = from, end = from + n; i < end; i++) h = Math.imul(h ^ chars.charCodeAt(i), 0x01000193);
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  return h;
}

/** The hash of each text, given as Interner.idRuns takes them. */
function hashAll(chars: string, froms: Int32Array, lengths: Int32Array): Int32Array {
  const out = new Int32Array(froms.length);
  for (let i = 0; i < froms.length; i++) out[i] = hashRun(chars, froms[i], lengths[i]);
  return out;
}

function grown(a: Int32Array<ArrayBuffer>, size: number): Int32Array<ArrayBuffer> {
  const b = new Int32Array(Math.max(size, a.length * 2));
  b.set(a);
  return b;
}

// What `probe` gives when a text took more probes than the table allows.
const OVER = -0x80000000;
// Marks the length in a slot of a text whose characters are not in the first string.
const OTHER_RUN = 0x40000000;
// Texts looked for in one batch.
const BATCH = 64;

/**
 * Distinct texts numbered from 0 in the order they were first given. A text is known by where its
 * characters are: a piece of a longer text (all the texts of a table, one after another) or a text of
 * its own. Each slot of the table holds a text's hash, number, start and length (marked when its
 * characters are not in the first string given), so a probe reads the slot and, only when the hash
 * and length agree, the characters: the texts of a table are then read
 * from one string, not from string objects scattered over the heap, and a text is cut out as a string
 * of its own only when asked for. The strings holding the characters are told apart by number and
 * never compared with each other: the web view's engine may compare two references to one long string
 * character by character.
 */
export class Interner {
  private count = 0;
  private hashes: Int32Array<ArrayBuffer>;
  private starts: Int32Array<ArrayBuffer>;
  private lengths: Int32Array<ArrayBuffer>;
  /** Per text: the string of `runs` its characters are in; null while all are in the first. */
  private runOf: Int32Array<ArrayBuffer> | null = null;
  private runs: string[] = [];
  /** Per slot: hash, number (-1: empty), start, length. */
  private slots: Int32Array<ArrayBuffer>;
  private mask: number;
  /** Texts as strings, where made or given. */
  private cut: string[] = [];
  private map: Map<string, number> | null = null;
  private budget: number;
  /** What the reads ahead of a batch read, kept so that they are made. */
  touched = 0;

  /**
   * `probeAllowance`: probes per text allowed before falling back to a Map. `expected`: the number
   * of texts to make room for at once.
   */
  constructor(
    private readonly probeAllowance = PROBE_ALLOWANCE,
    expected = 0,
  ) {
    this.budget = probeAllowance > 0 ? 1024 : 0;
    let size = 32;
    while (size < expected * 2) size *= 2;
    this.slots = new Int32Array(size * 4).fill(-1);
    this.mask = size - 1;
    const room = Math.max(16, expected);
    this.hashes = new Int32Array(room);
    this.starts = new Int32Array(room);
    this.lengths = new Int32Array(room);
  }

  get size(): number {
    return this.count;
  }

  /** Text number `id`. */
  text(id: number): string {
    let t = this.cut[id];
    if (t === undefined) {
      const run = this.runs[this.runOf ? this.runOf[id] : 0];
      t = this.cut[id] = run.substring(this.starts[id], this.starts[id] + this.lengths[id]);
    }
    return t;
  }

  /** The number of `text`, given it when new. */
  id(text: string): number {
    return this.map ? this.mapped(text, true) : this.one(text, true);
  }

  /** The number of `text`, or -1 when it has none. */
  find(text: string): number {
    return this.map ? this.mapped(text, false) : this.one(text, false);
  }

  /**
   * The numbers of many texts at once, each `lengths[i]` characters of `chars` from `froms[i]`,
   * given them when new, numbered in the order given.
   */
  idRuns(chars: string, froms: Int32Array, lengths: Int32Array): Int32Array {
    const count = froms.length;
    // Room for all of them now, so that the table does not grow on the way.
    let size = this.mask + 1;
    while ((this.count + count) * 2 > size) size *= 2;
    if (size > this.mask + 1) this.rehash(size);
    this.room(this.count + count);
    return this.many(chars, froms, lengths, true);
  }

  /** The numbers of many texts, given as idRuns takes them, -1 for those this does not have. */
  findRuns(chars: string, froms: Int32Array, lengths: Int32Array): Int32Array {
    return this.many(chars, froms, lengths, false);
  }
  /** The numbers here of every text of `other`, -1 for those this does not have. */
  findAllOf(other: Interner): Int32Array {
    const count = other.size;
    const out = new Int32Array(count);
    for (let i = 0; i < count; i++) {
      if (this.map || other.map) {
        out[i] = this.find(other.text(i));
        continue;
      }
      // Both tables hash with the same seed: the other's hash is this one's.
      const chars = other.runs[other.runOf ? other.runOf[i] : 0];
      const q = this.probe(chars, other.starts[i], other.lengths[i], other.hashes[i]);
      if (q >= 0) out[i] = this.slots[q + 1];
      else if (q !== OVER) out[i] = -1;
      else {
        this.toMap();
        out[i] = this.find(other.text(i));
      }
    }
    return out;
  }

  private many(chars: string, froms: Int32Array, lengths: Int32Array, add: boolean): Int32Array {
    const count = froms.length;
    const out = new Int32Array(count);
    // The hashes first, then the probes: a short probe loop lets the processor wait for several
    // slots at once.
    const hashes = hashAll(chars, froms, lengths);
    const run = add && count > 0 && !this.map ? this.addRun(chars) : -1;
    let i = 0;
    while (i < count && !this.map) i = this.lookMany(chars, froms, lengths, hashes, out, i, run);
    for (; i < count; i++) out[i] = this.mapped(chars.substring(froms[i], froms[i] + lengths[i]), add);
    return out;
  }

  /**
   * A batch's first slots and the characters they point at, read before its texts are looked for:
   * loads that depend on nothing, which the processor makes at once, not one after another.
   */
  private readAhead(hashes: Int32Array, from: number, to: number): void {
    const { slots, mask } = this;
    const sole = this.runs[0];
    let touched = this.touched;
    for (let j = from; j < to; j++) touched ^= slots[(hashes[j] & mask) << 2];
    for (let j = from; j < to; j++) {
      const q = (hashes[j] & mask) << 2;
      if (slots[q] === hashes[j] && slots[q + 1] >= 0) touched ^= sole.charCodeAt(slots[q + 2]);
    }
    this.touched = touched;
  }

  /**
   * The numbers of texts `i` on into `out`, adding those this does not have as texts of string
   * `run`, or giving them -1 when `run` is -1; stops before a text that took too many probes (the
   * Map then holds the texts) and after one that made the table grow. Gives where it stopped.
   */
  private lookMany(
    chars: string,
    froms: Int32Array,
    lengths: Int32Array,
    hashes: Int32Array,
    out: Int32Array,
    i: number,
    run: number,
  ): number {
    const count = froms.length;
    const mask = this.mask;
    while (i < count) {
      const end = Math.min(count, i + BATCH);
      this.readAhead(hashes, i, end);
      for (; i < end; i++) {
        const q = this.probe(chars, froms[i], lengths[i], hashes[i]);
        if (q === OVER) {
          this.toMap();
          return i;
        }
        out[i] = q >= 0 ? this.slots[q + 1] : run < 0 ? -1 : this.insert(run, froms[i], lengths[i], hashes[i], -1 - q);
        if (this.mask !== mask) return i + 1;
      }
    }
    return i;
  }

  private one(text: string, add: boolean): number {
    const n = text.length;
    const h = hashRun(text, 0, n);
    const q = this.probe(text, 0, n, h);
    if (q >= 0) return this.slots[q + 1];
    if (q === OVER) {
      this.toMap();
      return this.mapped(text, add);
    }
    if (!add) return -1;
    this.room(this.count + 1);
    const id = this.insert(this.addRun(text), 0, n, h, -1 - q);
    this.cut[id] = text;
    return id;
  }

  /**
   * The slot (its first index in `slots`) holding the text, or -1 minus the empty slot where it would
   * go, or OVER when the text took more probes than the table allows.
   */
  private probe(chars: string, from: number, n: number, h: number): number {
    const { slots, mask } = this;
    const sole = this.runs[0];
    let probes = 0;
    for (let p = h & mask; ; p = (p + 1) & mask) {
      const q = p << 2;
      const s = slots[q + 1];
      if (s < 0) {
        this.budget -= probes;
        return -1 - q;
      }
      if (slots[q] === h) {
        const w = slots[q + 3];
        let same: boolean;
        if (w === n) {
          // Characters in the first string: compared where the slot says they are.
          const at = slots[q + 2];
          let k = 0;
          while (k < n && sole.charCodeAt(at + k) === chars.charCodeAt(from + k)) k++;
          same = k === n;
        } else same = w === (n | OTHER_RUN) && this.same(s, chars, from, n);
        if (same) {
          this.budget -= probes;
          return q;
        }
      }
      if (++probes > this.budget) return OVER;
    }
  }

  /** Whether text `id` is the `n` characters of `chars` from `from`. */
  private same(id: number, chars: string, from: number, n: number): boolean {
    const mine = this.runs[this.runOf === null ? 0 : this.runOf[id]];
    const at = this.starts[id];
    for (let k = 0; k < n; k++) if (mine.charCodeAt(at + k) !== chars.charCodeAt(from + k)) return false;
    return true;
  }

  /** The number of a string that holds the characters of texts given from now on. */
  private addRun(chars: string): number {
    const run = this.runs.push(chars) - 1;
    if (run > 0 && !this.runOf) this.runOf = new Int32Array(this.hashes.length);
    return run;
  }

  /** Room for `need` texts in the arrays by number. */
  private room(need: number): void {
    if (need <= this.hashes.length) return;
    this.hashes = grown(this.hashes, need);
    this.starts = grown(this.starts, need);
    this.lengths = grown(this.lengths, need);
    if (this.runOf) this.runOf = grown(this.runOf, need);
  }

  /** A new text at the empty slot `q`; the arrays by number have room for it. */
  private insert(run: number, from: number, n: number, h: number, q: number): number {
    const id = this.count++;
    this.hashes[id] = h;
    this.starts[id] = from;
    this.lengths[id] = n;
    if (this.runOf) this.runOf[id] = run;
    const slots = this.slots;
    slots[q] = h;
    slots[q + 1] = id;
    slots[q + 2] = from;
    slots[q + 3] = run > 0 ? n | OTHER_RUN : n;
    this.budget += this.probeAllowance;
    if (this.count * 2 > this.mask + 1) this.rehash();
    return id;
  }

  private mapped(text: string, add: boolean): number {
    const map = this.map!;
    let id = map.get(text);
    if (id === undefined) {
      if (!add) return -1;
      id = this.count++;
      this.cut[id] = text;
      map.set(text, id);
    }
    return id;
  }

  private rehash(size = (this.mask + 1) * 2): void {
    const slots = new Int32Array(size * 4).fill(-1);
    const mask = size - 1;
    const { hashes, starts, lengths, runOf } = this;
    for (let id = 0; id < this.count; id++) {
      const h = hashes[id];
      let p = h & mask;
      while (slots[(p << 2) + 1] >= 0) p = (p + 1) & mask;
      const q = p << 2;
      slots[q] = h;
      slots[q + 1] = id;
      slots[q + 2] = starts[id];
      slots[q + 3] = runOf !== null && runOf[id] > 0 ? lengths[id] | OTHER_RUN : lengths[id];
    }
    this.slots = slots;
    this.mask = mask;
  }

  private toMap(): void {
    const map = new Map<string, number>();
    for (let id = 0; id < this.count; id++) map.set(this.text(id), id);
    this.map = map;
    // The table and the texts' places are no longer read.
    this.slots = new Int32Array(4).fill(-1);
    this.runs = [];
    this.runOf = null;
  }
}

/** Pairs of non-negative numbers below 2^31 numbered from 0 in the order they were first given. */
export class PairInterner {
  private count = 0;
  /** Per slot: the pair, its number (-1: empty) and a spare word, so that a slot is a quarter of a line. */
  private slots = new Int32Array(32 * 4).fill(-1);
  private mask = 31;
  /** What the reads ahead of a batch read, kept so that they are made. */
  touched = 0;

  get size(): number {
    return this.count;
  }

  private static hash(x: number, y: number): number {
    let h = Math.imul(x ^ SEED, 0x9e3779b1) ^ Math.imul(y + 0x7f4a7c15, 0x85ebca77);
    h ^= h >>> 15;
    h = Math.imul(h, 0x2c1b3c6d);
    return h ^ (h >>> 12);
  }

  id(x: number, y: number): number {
    const { slots, mask } = this;
    for (let p = PairInterner.hash(x, y) & mask; ; p = (p + 1) & mask) {
      const q = p << 2;
      const s = slots[q + 2];
      if (s < 0) return this.add(x, y, q);
      if (slots[q] === x && slots[q + 1] === y) return s;
    }
  }

  find(x: number, y: number): number {
    const { slots, mask } = this;
    for (let p = PairInterner.hash(x, y) & mask; ; p = (p + 1) & mask) {
      const q = p << 2;
      const s = slots[q + 2];
      if (s < 0) return -1;
      if (slots[q] === x && slots[q + 1] === y) return s;
    }
  }

  /**
   * out[r] = id(xs[r], ys[r]), or -1 where either is negative; `out` may be `xs`. `expected`: the
   * number of distinct pairs to make room for at once.
   */
  idAll(xs: Int32Array, ys: Int32Array, out: Int32Array, expected = 0): void {
    let size = this.mask + 1;
    while ((this.count + expected) * 2 > size) size *= 2;
    if (size > this.mask + 1) this.rehash(size);
    this.all(xs, ys, 0x7fffffff, 0x7fffffff, out, true);
  }

  /** out[r] = find(xs[r], ys[r]), or -1 where either is negative, xs[r] >= xBelow or ys[r] >= yBelow. */
  findAll(xs: Int32Array, ys: Int32Array, xBelow: number, yBelow: number, out: Int32Array): void {
    this.all(xs, ys, xBelow, yBelow, out, false);
  }

  private all(xs: Int32Array, ys: Int32Array, xBelow: number, yBelow: number, out: Int32Array, add: boolean): void {
    const n = xs.length;
    const hashes = new Int32Array(BATCH);
    let touched = 0;
    for (let i = 0; i < n;) {
      const end = Math.min(n, i + BATCH);
      // As Interner: the batch's first slots read ahead, all at once.
      let { slots, mask } = this;
      for (let j = i; j < end; j++) {
        const h = PairInterner.hash(xs[j], ys[j]);
        hashes[j - i] = h;
        touched ^= slots[(h & mask) << 2];
      }
      for (let j = i; j < end; j++) {
        const x = xs[j];
        const y = ys[j];
        if (x < 0 || y < 0 || x >= xBelow || y >= yBelow) {
          out[j] = -1;
          continue;
        }
        let found = -1;
        for (let p = hashes[j - i] & mask; ; p = (p + 1) & mask) {
          const q = p << 2;
          const s = slots[q + 2];
          if (s < 0) {
            if (add) {
              found = this.add(x, y, q);
              ({ slots, mask } = this);
            }
            break;
          }
          if (slots[q] === x && slots[q + 1] === y) {
            found = s;
            break;
          }
        }
        out[j] = found;
      }
      i = end;
    }
    this.touched = touched;
  }

  private add(x: number, y: number, q: number): number {
    const id = this.count++;
    const slots = this.slots;
    slots[q] = x;
    slots[q + 1] = y;
    slots[q + 2] = id;
    if (this.count * 2 > this.mask + 1) this.rehash();
    return id;
  }

  private rehash(size = (this.mask + 1) * 2): void {
    const old = this.slots;
    const slots = new Int32Array(size * 4).fill(-1);
    const mask = size - 1;
    for (let o = 0; o < old.length; o += 4) {
      if (old[o + 2] < 0) continue;
      const x = old[o];
      const y = old[o + 1];
      let p = PairInterner.hash(x, y) & mask;
      while (slots[(p << 2) + 2] >= 0) p = (p + 1) & mask;
      const q = p << 2;
      slots[q] = x;
      slots[q + 1] = y;
      slots[q + 2] = old[o + 2];
    }
    this.slots = slots;
    this.mask = mask;
  }
}

/** The rows of one table grouped by text, each key's rows chained in row order; "" is in no group. */
export class KeyTable {
  /** First row of each row's key (-1 for an empty text). */
  readonly headOf: Int32Array;
  /** Next row with the same key (-1 at the last). */
  readonly next: Int32Array;
  /** Rows of the key a row heads (0 for rows that head none). */
  readonly size: Int32Array;
  private readonly interner: Interner;
  private readonly heads: Int32Array;

  /** `probeAllowance`: probes per row allowed before falling back to a Map. */
  constructor(texts: readonly string[], probeAllowance = PROBE_ALLOWANCE) {
    const n = texts.length;
    this.headOf = new Int32Array(n);
    this.next = new Int32Array(n).fill(-1);
    this.size = new Int32Array(n);
    const interner = (this.interner = new Interner(probeAllowance));
    const heads = new Int32Array(n);
    const tail = new Int32Array(n);
    for (let r = 0; r < n; r++) {
      const text = texts[r];
      if (text === "") {
        this.headOf[r] = -1;
        continue;
      }
      const before = interner.size;
      const id = interner.id(text);
      if (id === before) heads[id] = r;
      const head = heads[id];
      this.headOf[r] = head;
      if (head !== r) this.next[tail[head]] = r;
      tail[head] = r;
      this.size[head]++;
    }
    this.heads = heads;
  }

  /** The first row whose text is `text`, or -1. */
  find(text: string): number {
    if (text === "") return -1;
    const id = this.interner.find(text);
    return id < 0 ? -1 : this.heads[id];
  }

  /** Every row of the key headed by `head`, ascending. */
  rowsOf(head: number): number[] {
    const rows: number[] = [];
    for (let r = head; r >= 0; r = this.next[r]) rows.push(r);
    return rows;
  }
}
