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

export function alignBlocks(a: readonly Block[], b: readonly Block[], trim: boolean): BlockPair[] {
  const n = a.length;
  const m = b.length;
  if (n * m > ALIGN_PAIR_LIMIT) throw new Error(ALIGN_LIMIT_MESSAGE);
  const ka = a.map((block) => blockKey(block, trim));
  const kb = b.map((block) => blockKey(block, trim));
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

  const pairs: BlockPair[] = [];
  const emit = (left: Block | null, right: Block | null, same: boolean) => {
    const status: PairStatus = left && right ? (same ? "相同" : "修改") : left ? "删除" : "新增";
    pairs.push({ left, right, status, index: pairs.length });
  };
  let pendingLeft: Block[] = [];
  let pendingRight: Block[] = [];
  const flush = () => {
    let l = 0;
    let r = 0;
    while (l < pendingLeft.length || r < pendingRight.length) {
      const x = pendingLeft[l];
      const y = pendingRight[r];
      if (x && y && x.kind === y.kind && blockPart(x) === blockPart(y)) {
        emit(x, y, blockKey(x, trim) === blockKey(y, trim));
        l++;
        r++;
      } else if (x) {
        emit(x, null, false);
        l++;
      } else {
        emit(null, y, false);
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
      emit(a[i], b[j], true);
      i++;
      j++;
    } else if (i < n && (j >= m || table[(i + 1) * width + j] >= table[i * width + j + 1])) {
      pendingLeft.push(a[i]);
      i++;
    } else {
      pendingRight.push(b[j]);
      j++;
    }
  }
  flush();
  return pairs;
}
