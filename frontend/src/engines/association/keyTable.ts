// Hash tables over texts and pairs of numbers, with open addressing in typed arrays: several times
// faster to build and search than a Map of strings in the web view's engine. `Interner` numbers
// distinct texts densely; texts that hash badly (probing far beyond what a fair hash gives) move it to
// a Map, so no table can make a join quadratic. `PairInterner` numbers pairs of numbers (the parts of
// a compound key, folded one by one). `KeyTable` groups the rows of one table by text.

const PROBE_ALLOWANCE = 16;

// Drawn once per run: texts chosen to collide under one seed do not collide under another.
const SEED = (Math.random() * 0x100000000) | 0;

export function hashText(text: string): number {
  let h = SEED ^ text.length;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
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

/** Distinct texts numbered from 0 in the order they were first given. */
export class Interner {
  readonly texts: string[] = [];
  private hashes = new Int32Array(16);
  private slots = new Int32Array(32).fill(-1);
  private mask = 31;
  private map: Map<string, number> | null = null;
  private budget: number;

  /** `probeAllowance`: probes per text allowed before falling back to a Map. */
  constructor(private readonly probeAllowance = PROBE_ALLOWANCE) {
    this.budget = probeAllowance > 0 ? 1024 : 0;
  }

  get size(): number {
    return this.texts.length;
  }

  /** The number of `text`, given it when new. */
  id(text: string): number {
    if (this.map) return this.mapped(text, true);
    const h = hashText(text);
    const { slots, hashes, texts, mask } = this;
    for (let p = h & mask; ; p = (p + 1) & mask) {
      const s = slots[p];
      if (s < 0) {
        const id = texts.length;
        texts.push(text);
        if (id >= hashes.length) this.hashes = grown(hashes, id + 1);
        this.hashes[id] = h;
        slots[p] = id;
        this.budget += this.probeAllowance;
        if (texts.length * 2 > slots.length) this.rehash();
        return id;
      }
      if (hashes[s] === h && texts[s] === text) return s;
      if (--this.budget < 0) {
        this.toMap();
        return this.mapped(text, true);
      }
    }
  }

  /** The number of `text`, or -1 when it has none. */
  find(text: string): number {
    if (this.map) return this.mapped(text, false);
    const h = hashText(text);
    const { slots, hashes, texts, mask } = this;
    for (let p = h & mask; ; p = (p + 1) & mask) {
      const s = slots[p];
      if (s < 0) return -1;
      if (hashes[s] === h && texts[s] === text) return s;
      if (--this.budget < 0) {
        this.toMap();
        return this.mapped(text, false);
      }
    }
  }

  private mapped(text: string, add: boolean): number {
    const map = this.map!;
    let id = map.get(text);
    if (id === undefined) {
      if (!add) return -1;
      id = this.texts.length;
      this.texts.push(text);
      map.set(text, id);
    }
    return id;
  }

  private rehash(): void {
    const size = this.slots.length * 2;
    const slots = new Int32Array(size).fill(-1);
    const mask = size - 1;
    for (let id = 0; id < this.texts.length; id++) {
      let p = this.hashes[id] & mask;
      while (slots[p] >= 0) p = (p + 1) & mask;
      slots[p] = id;
    }
    this.slots = slots;
    this.mask = mask;
  }

  private toMap(): void {
    const map = new Map<string, number>();
    this.texts.forEach((t, id) => map.set(t, id));
    this.map = map;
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
