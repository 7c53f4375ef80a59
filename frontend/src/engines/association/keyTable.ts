// Groups the rows of one table by lookup text: an open-addressing hash table over the texts
// themselves, with each key's rows chained in row order. It is built and searched several times faster
// than a Map of strings in the web view's engine; texts that hash badly (probing far beyond what a
// fair hash gives) fall back to a Map, so no table can make a join quadratic.

const PROBE_ALLOWANCE = 16;

// Drawn once per run: texts chosen to collide under one seed do not collide under another.
const SEED = (Math.random() * 0x100000000) | 0;

function hashText(text: string): number {
  let h = SEED ^ text.length;
  for (let i = 0; i < text.length; i++) h = Math.imul(h ^ text.charCodeAt(i), 0x01000193);
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  return h;
}

export class KeyTable {
  /** First row of each row's key (-1 for an empty text). */
  readonly headOf: Int32Array;
  /** Next row with the same key (-1 at the last). */
  readonly next: Int32Array;
  /** Rows of the key a row heads (0 for rows that head none). */
  readonly size: Int32Array;
  private readonly texts: readonly string[];
  private slots: Int32Array | null = null;
  private hashes: Int32Array | null = null;
  private mask = 0;
  private map: Map<string, number> | null = null;

  /** `probeAllowance`: probes per row allowed before falling back to a Map. */
  constructor(texts: readonly string[], probeAllowance = PROBE_ALLOWANCE) {
    const n = texts.length;
    this.texts = texts;
    this.headOf = new Int32Array(n);
    this.next = new Int32Array(n).fill(-1);
    this.size = new Int32Array(n);
    if (!this.hashed(probeAllowance)) this.mapped();
  }

  /** The first row whose text is `text`, or -1. */
  find(text: string): number {
    if (text === "") return -1;
    if (this.map) return this.map.get(text) ?? -1;
    const slots = this.slots!;
    const hashes = this.hashes!;
    const h = hashText(text);
    for (let p = h & this.mask; ; p = (p + 1) & this.mask) {
      const s = slots[p];
      if (s < 0) return -1;
      if (hashes[s] === h && this.texts[s] === text) return s;
    }
  }

  /** Every row of the key headed by `head`, ascending. */
  rowsOf(head: number): number[] {
    const rows: number[] = [];
    for (let r = head; r >= 0; r = this.next[r]) rows.push(r);
    return rows;
  }

  private hashed(probeAllowance: number): boolean {
    const texts = this.texts;
    const n = texts.length;
    let size = 16;
    while (size < n * 2) size *= 2;
    const slots = new Int32Array(size).fill(-1);
    const hashes = new Int32Array(n);
    const tail = new Int32Array(n);
    const mask = size - 1;
    let allowance = probeAllowance * n + (probeAllowance > 0 ? 1024 : 0);
    for (let r = 0; r < n; r++) {
      const text = texts[r];
      if (text === "") {
        this.headOf[r] = -1;
        continue;
      }
      const h = hashText(text);
      hashes[r] = h;
      for (let p = h & mask; ; p = (p + 1) & mask) {
        const s = slots[p];
        if (s < 0) {
          slots[p] = r;
          this.join(r, r, tail);
          break;
        }
        if (hashes[s] === h && texts[s] === text) {
          this.join(r, s, tail);
          break;
        }
        if (--allowance < 0) return false;
      }
    }
    this.slots = slots;
    this.hashes = hashes;
    this.mask = mask;
    return true;
  }

  private mapped(): void {
    const texts = this.texts;
    const tail = new Int32Array(texts.length);
    const map = new Map<string, number>();
    this.next.fill(-1);
    this.size.fill(0);
    for (let r = 0; r < texts.length; r++) {
      const text = texts[r];
      if (text === "") {
        this.headOf[r] = -1;
        continue;
      }
      const head = map.get(text);
      if (head === undefined) map.set(text, r);
      this.join(r, head ?? r, tail);
    }
    this.map = map;
  }

  /** Adds row `r` to the key headed by `head` (r itself for a new key). */
  private join(r: number, head: number, tail: Int32Array): void {
    this.headOf[r] = head;
    if (head !== r) this.next[tail[head]] = r;
    tail[head] = r;
    this.size[head]++;
  }
}
