// Block alignment of two Word documents: a longest-common-subsequence walk over block keys,
// with changed blocks between matches paired up when they share kind and package part.
import type { Block } from "../../bridge/records";

export type PairStatus = "相同" | "修改" | "删除" | "新增";

export interface BlockPair {
  left: Block | null;
  right: Block | null;
  status: PairStatus;
  index: number;
}

/** The product of the two block counts above which alignment is refused. */
export const ALIGN_PAIR_LIMIT = 4_000_000;
export const ALIGN_LIMIT_MESSAGE = "文档比较规模过大，请拆分后比较（当前最多 400 万段落配对）";

/** The package part a block comes from: its id up to the first "#". */
export function blockPart(block: Block): string {
  const cut = block.id.indexOf("#");
  return cut < 0 ? block.id : block.id.slice(0, cut);
}

/**
 * The comparison key: part, kind and text. The running number and the heading flag play no part,
 * so renumbered or restyled paragraphs with the same text compare as equal.
 */
export function blockKey(block: Block, trim: boolean): string {
  return `${blockPart(block)}\0${block.kind}\0${trim ? block.text.trim() : block.text}`;
}

/** Pair statuses in the compact form `alignKeys` answers with, in this order. */
export const PAIR_STATUSES: readonly PairStatus[] = ["相同", "修改", "删除", "新增"];

/** Refuses block counts whose product exceeds the limit. */
export function checkAlignSize(n: number, m: number): void {
  if (n * m > ALIGN_PAIR_LIMIT) throw new Error(ALIGN_LIMIT_MESSAGE);
}

// The part and kind at the head of a key: blocks of one group may pair up as modified.
function keyGroup(key: string): string {
  return key.slice(0, key.indexOf("\0", key.indexOf("\0") + 1));
}

/**
 * Aligns two lists of block keys. Answers triples (left index or -1, right index or -1, status
 * number into PAIR_STATUSES), pair by pair. Pure data in and out, so it can run in a worker.
 */
export function alignKeys(ka: readonly string[], kb: readonly string[]): Int32Array {
  const n = ka.length;
  const m = kb.length;
  checkAlignSize(n, m);
  // Key strings are interned to small numbers so the inner loop compares integers.
  const ids = new Map<string, number>();
  const intern = (key: string) => {
    let id = ids.get(key);
    if (id === undefined) ids.set(key, (id = ids.size));
    return id;
  };
  const ia = Int32Array.from(ka, intern);
  const ib = Int32Array.from(kb, intern);
  // With the limit above no common length exceeds 2,000, so 16-bit cells suffice.
  const width = m + 1;
  const table = new Uint16Array((n + 1) * width);
  for (let i = n - 1; i >= 0; i--) {
    const row = i * width;
    const next = row + width;
    const ai = ia[i];
    for (let j = m - 1; j >= 0; j--) {
      if (ai === ib[j]) table[row + j] = table[next + j + 1] + 1;
      else {
        const down = table[next + j];
        const right = table[row + j + 1];
        table[row + j] = down >= right ? down : right;
      }
    }
  }

  const out = new Int32Array((n + m) * 3);
  let count = 0;
  const emit = (left: number, right: number) => {
    const status = left >= 0 && right >= 0 ? (ia[left] === ib[right] ? 0 : 1) : left >= 0 ? 2 : 3;
    out[count * 3] = left;
    out[count * 3 + 1] = right;
    out[count * 3 + 2] = status;
    count++;
  };
  let pendingLeft: number[] = [];
  let pendingRight: number[] = [];
  const flush = () => {
    let l = 0;
    let r = 0;
    while (l < pendingLeft.length || r < pendingRight.length) {
      const x = l < pendingLeft.length ? pendingLeft[l] : -1;
      const y = r < pendingRight.length ? pendingRight[r] : -1;
      if (x >= 0 && y >= 0 && keyGroup(ka[x]) === keyGroup(kb[y])) {
        emit(x, y);
        l++;
        r++;
      } else if (x >= 0) {
        emit(x, -1);
        l++;
      } else {
        emit(-1, y);
        r++;
      }
    }
    pendingLeft = [];
    pendingRight = [];
  };
  let i = 0;
  let j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && ia[i] === ib[j]) {
      flush();
      emit(i, j);
      i++;
      j++;
    } else if (i < n && (j >= m || table[(i + 1) * width + j] >= table[i * width + j + 1])) {
      pendingLeft.push(i);
      i++;
    } else {
      pendingRight.push(j);
      j++;
    }
  }
  flush();
  return out.slice(0, count * 3);
}

/** The pairs that `alignKeys` triples describe, over the two block lists. */
export function pairsFromTriples(a: readonly Block[], b: readonly Block[], triples: Int32Array): BlockPair[] {
  const pairs: BlockPair[] = [];
  for (let k = 0; k < triples.length; k += 3) {
    const left = triples[k];
    const right = triples[k + 1];
    pairs.push({
      left: left >= 0 ? a[left] : null,
      right: right >= 0 ? b[right] : null,
      status: PAIR_STATUSES[triples[k + 2]],
      index: pairs.length,
    });
  }
  return pairs;
}

export function alignBlocks(a: readonly Block[], b: readonly Block[], trim: boolean): BlockPair[] {
  checkAlignSize(a.length, b.length);
  const keys = (list: readonly Block[]) => list.map((block) => blockKey(block, trim));
  return pairsFromTriples(a, b, alignKeys(keys(a), keys(b)));
}
