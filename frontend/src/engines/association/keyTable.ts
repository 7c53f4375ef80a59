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

function grown(a: Int32Array<ArrayBuffer>, size: number): Int32Array<ArrayBuffer> {
  const b = new Int32Array(Math.max(size, a.length * 2));
  b.set(a);
  return b;
}

/**
 * Distinct texts numbered from 0 in the order they were first given. A text is known by where its
 * characters are: a piece of a longer text (all the texts of a table, one after another) or a text of
 * its own. Each slot of the table holds a text's hash, number, start and length, so a probe reads the
 * slot and, only when the hash and length agree, the characters: the texts of a table are then read
 * from one string, not from string objects scattered over the heap (what makes a search of a large
 * table slow in the web view's engine), and a text is cut out as a string of its own only when asked
 * for.
 */
export class Interner {
  private count = 0;
  private hashes: Int32Array<ArrayBuffer>;
  private starts: Int32Array<ArrayBuffer>;
  private lengths: Int32Array<ArrayBuffer>;
  /** Per slot: hash, number (-1: empty), start, length. */
  private slots: Int32Array<ArrayBuffer>;
  private mask: number;
  /** The string of each text's characters; null while all are in `soleRun`. */
  private runs: string[] | null = null;
  private soleRun: string | null = null;
  /** Texts as strings, where made or given. */
  private cut: string[] = [];
  private map: Map<string, number> | null = null;
  private budget: number;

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
      const run = this.runs ? this.runs[id] : this.soleRun!;
      t = this.cut[id] = run.substring(this.starts[id], this.starts[id] + this.lengths[id]);
    }
    return t;
  }

  /** The number of `text`, given it when new. */
  id(text: string): number {
    return this.map ? this.mapped(text, true) : this.look(text, 0, text.length, hashText(text), text, true);
  }

  /** The number of `text`, or -1 when it has none. */
  find(text: string): number {
    return this.map ? this.mapped(text, false) : this.look(text, 0, text.length, hashText(text), text, false);
  }

  /**
   * The numbers of many texts at once, each `lengths[i]` characters of `chars` from `froms[i]`,
   * given them when new, numbered in the order given. They are looked for in the order of their
   * places in the table, so that its slots are read one after another rather than at random.
   */
  idRuns(chars: string, froms: Int32Array, lengths: Int32Array): Int32Array {
    const count = froms.length;
    const out = new Int32Array(count);
    const hashes = new Int32Array(count);
    for (let i = 0; i < count; i++) hashes[i] = hashRun(chars, froms[i], lengths[i]);
    // Room for all of them now, so that no text moves the others' places while they are taken.
    while ((this.count + count) * 2 > this.mask + 1) this.rehash();
    if (this.count + count > this.hashes.length) {
      this.hashes = grown(this.hashes, this.count + count);
      this.starts = grown(this.starts, this.count + count);
      this.lengths = grown(this.lengths, this.count + count);
    }
    const before = this.count;
    this.lookAll(chars, hashes, froms, lengths, true, out);
    this.renumber(before, out);
    return out;
  }

  private lookAll(chars: string, hashes: Int32Array, froms: Int32Array, lengths: Int32Array, add: boolean, out: Int32Array): void {
    const sorted = this.bySlot(hashes, froms, lengths);
    for (let k = 0; k < out.length; k++) {
      const i = sorted.index[k];
      out[i] = this.map
        ? this.mapped(chars.substring(sorted.a[k], sorted.a[k] + sorted.b[k]), add)
        : this.look(chars, sorted.a[k], sorted.b[k], sorted.h[k], null, add);
    }
  }

  /** The numbers of many texts, given as idRuns takes them, -1 for those this does not have. */
  findRuns(chars: string, froms: Int32Array, lengths: Int32Array): Int32Array {
    const count = froms.length;
    const out = new Int32Array(count);
    const hashes = new Int32Array(count);
    for (let i = 0; i < count; i++) hashes[i] = hashRun(chars, froms[i], lengths[i]);
    this.lookAll(chars, hashes, froms, lengths, false, out);
    return out;
  }

  /** The numbers here of every text of `other`, -1 for those this does not have; looked for as idRuns does. */
  findAllOf(other: Interner): Int32Array {
    const count = other.size;
    const out = new Int32Array(count);
    if (this.map || other.map || !other.soleRun || other.runs) {
      for (let i = 0; i < count; i++) out[i] = this.find(other.text(i));
      return out;
    }
    const run = other.soleRun;
    const sorted = this.bySlot(other.hashes.subarray(0, count), other.starts, other.lengths);
    for (let k = 0; k < count; k++) {
      const i = sorted.index[k];
      out[i] = this.map ? this.find(other.text(i)) : this.look(run, sorted.a[k], sorted.b[k], sorted.h[k], null, false);
    }
    return out;
  }

  /**
   * The items of `hashes` and the two arrays beside it, in the order of the first slot each would be
   * looked for at (sorted on the slot's leading bits, which is enough to read the table in order).
   */
  private bySlot(hashes: Int32Array, a: Int32Array, b: Int32Array) {
    const count = hashes.length;
    const bits = Math.max(1, Math.min(16, Math.round(Math.log2(count + 1)) - 3));
    const shift = Math.max(0, Math.round(Math.log2(this.mask + 1)) - bits);
    const mask = this.mask;
    const at = new Int32Array((1 << bits) + 1);
    for (let i = 0; i < count; i++) at[((hashes[i] & mask) >>> shift) + 1]++;
    for (let k = 1; k < at.length; k++) at[k] += at[k - 1];
    const index = new Int32Array(count);
    const h = new Int32Array(count);
    const sa = new Int32Array(count);
    const sb = new Int32Array(count);
    for (let i = 0; i < count; i++) {
      const x = hashes[i];
      const k = at[(x & mask) >>> shift]++;
      index[k] = i;
      h[k] = x;
      sa[k] = a[i];
      sb[k] = b[i];
    }
    return { index, h, a: sa, b: sb };
  }

  /**
   * Numbers the texts from `before` on in the order of their first place in `out`, and `out` with
   * them. They were numbered in the order of their slots, which therefore are found in that order.
   */
  private renumber(before: number, out: Int32Array): void {
    const added = this.count - before;
    if (added <= 1) return;
    const to = new Int32Array(added).fill(-1);
    let next = 0;
    for (let i = 0; i < out.length; i++) {
      const id = out[i] - before;
      if (id < 0) continue;
      if (to[id] < 0) to[id] = next++;
      out[i] = before + to[id];
    }
    if (this.map) {
      // The Map took over on the way: only it and the texts are kept.
      const cut = this.cut.slice(before, before + added);
      for (let j = 0; j < added; j++) {
        this.cut[before + to[j]] = cut[j];
        this.map.set(cut[j], before + to[j]);
      }
      return;
    }
    const hashes = this.hashes.slice(before, before + added);
    const starts = this.starts.slice(before, before + added);
    const lengths = this.lengths.slice(before, before + added);
    const runs = this.runs?.slice(before);
    const cut = this.cut.length > before ? this.cut.slice(before) : null;
    if (cut) this.cut.length = before;
    const { slots, mask } = this;
    // Each text's slot, found before any is renumbered.
    const place = new Int32Array(added);
    for (let j = 0; j < added; j++) {
      let p = hashes[j] & mask;
      while (slots[4 * p + 1] !== before + j) p = (p + 1) & mask;
      place[j] = 4 * p + 1;
    }
    for (let j = 0; j < added; j++) {
      const k = before + to[j];
      const h = hashes[j];
      this.hashes[k] = h;
      this.starts[k] = starts[j];
      this.lengths[k] = lengths[j];
      if (runs) this.runs![k] = runs[j];
      if (cut && cut[j] !== undefined) this.cut[k] = cut[j];
      slots[place[j]] = k;
    }
  }

  private look(chars: string, from: number, n: number, h: number, text: string | null, add: boolean): number {
    const { slots, mask } = this;
    let probes = 0;
    probe: for (let p = h & mask; ; p = (p + 1) & mask) {
      const q = 4 * p;
      const s = slots[q + 1];
      if (s < 0) {
        this.budget -= probes;
        return add ? this.add(chars, from, n, h, text, q) : -1;
      }
      if (slots[q] === h && slots[q + 3] === n) {
        const mine = this.runs ? this.runs[s] : this.soleRun!;
        const at = slots[q + 2];
        if (mine !== chars || at !== from) {
          for (let i = 0; i < n; i++) if (mine.charCodeAt(at + i) !== chars.charCodeAt(from + i)) continue probe;
        }
        this.budget -= probes;
        return s;
      }
      if (++probes > this.budget) {
        this.toMap();
        return this.mapped(text ?? chars.substring(from, from + n), add);
      }
    }
  }

  private add(chars: string, from: number, n: number, h: number, text: string | null, q: number): number {
    const id = this.count++;
    if (id === 0) this.soleRun = chars;
    else if (!this.runs && chars !== this.soleRun) this.runs = new Array<string>(id).fill(this.soleRun!);
    if (this.runs) this.runs.push(chars);
    if (text !== null) this.cut[id] = text;
    if (id >= this.hashes.length) {
      this.hashes = grown(this.hashes, id + 1);
      this.starts = grown(this.starts, id + 1);
      this.lengths = grown(this.lengths, id + 1);
    }
    this.hashes[id] = h;
    this.starts[id] = from;
    this.lengths[id] = n;
    const slots = this.slots;
    slots[q] = h;
    slots[q + 1] = id;
    slots[q + 2] = from;
    slots[q + 3] = n;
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

  private rehash(): void {
    const size = (this.mask + 1) * 2;
    const slots = new Int32Array(size * 4).fill(-1);
    const mask = size - 1;
    const { hashes, starts, lengths } = this;
    for (let id = 0; id < this.count; id++) {
      const h = hashes[id];
      let p = h & mask;
      while (slots[4 * p + 1] >= 0) p = (p + 1) & mask;
      const q = 4 * p;
      slots[q] = h;
      slots[q + 1] = id;
      slots[q + 2] = starts[id];
      slots[q + 3] = lengths[id];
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
    this.runs = null;
    this.soleRun = null;
  }
}

/** Pairs of non-negative numbers below 2^31 numbered from 0 in the order they were first given. */
export class PairInterner {
  private xs = new Int32Array(16);
  private ys = new Int32Array(16);
  private count = 0;
  private slots = new Int32Array(32).fill(-1);
  private mask = 31;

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
    const { slots, xs, ys, mask } = this;
    for (let p = PairInterner.hash(x, y) & mask; ; p = (p + 1) & mask) {
      const s = slots[p];
      if (s < 0) {
        const id = this.count++;
        if (id >= xs.length) {
          this.xs = grown(xs, id + 1);
          this.ys = grown(ys, id + 1);
        }
        this.xs[id] = x;
        this.ys[id] = y;
        slots[p] = id;
        if (this.count * 2 > slots.length) this.rehash();
        return id;
      }
      if (xs[s] === x && ys[s] === y) return s;
    }
  }

  find(x: number, y: number): number {
    const { slots, xs, ys, mask } = this;
    for (let p = PairInterner.hash(x, y) & mask; ; p = (p + 1) & mask) {
      const s = slots[p];
      if (s < 0) return -1;
      if (xs[s] === x && ys[s] === y) return s;
    }
  }

  private rehash(): void {
    const size = this.slots.length * 2;
    const slots = new Int32Array(size).fill(-1);
    const mask = size - 1;
    for (let id = 0; id < this.count; id++) {
      let p = PairInterner.hash(this.xs[id], this.ys[id]) & mask;
      while (slots[p] >= 0) p = (p + 1) & mask;
      slots[p] = id;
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
