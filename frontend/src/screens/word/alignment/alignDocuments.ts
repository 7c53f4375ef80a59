// Runs the block alignment in a worker, so that a large pair of documents does not hold up the
// page; where no worker can be started the alignment runs on the page's thread.
import type { Block } from "../../../bridge";
import { alignKeys, blockKey, checkAlignSize, pairsFromTriples, type BlockPair } from "../../../engines/word";

interface Waiting {
  left: string[];
  right: string[];
  done: (triples: Int32Array) => void;
  fail: (error: unknown) => void;
}

let worker: Worker | null | undefined;
let serial = 0;
const waiting = new Map<number, Waiting>();

function settleHere(entry: Waiting) {
  try {
    entry.done(alignKeys(entry.left, entry.right));
  } catch (error) {
    entry.fail(error);
  }
}

function startWorker(): Worker | null {
  if (worker !== undefined) return worker;
  try {
    worker = new Worker(new URL("../../../engines/word/alignWorker.ts", import.meta.url), { type: "module" });
  } catch {
    return (worker = null);
  }
  worker.onmessage = (event: MessageEvent<{ serial: number; triples?: Int32Array; error?: string }>) => {
    const entry = waiting.get(event.data.serial);
    if (!entry) return;
    waiting.delete(event.data.serial);
    if (event.data.triples) entry.done(event.data.triples);
    else entry.fail(event.data.error);
  };
  worker.onerror = () => {
    worker?.terminate();
    worker = null;
    const stranded = [...waiting.values()];
    waiting.clear();
    stranded.forEach(settleHere);
  };
  return worker;
}

/** `alignBlocks` of two block lists, answered asynchronously; the size refusal is thrown at once. */
export function alignDocuments(a: readonly Block[], b: readonly Block[], trim: boolean): Promise<BlockPair[]> {
  checkAlignSize(a.length, b.length);
  const left = a.map((block) => blockKey(block, trim));
  const right = b.map((block) => blockKey(block, trim));
  return new Promise<BlockPair[]>((resolve, reject) => {
    const entry: Waiting = { left, right, done: (triples) => resolve(pairsFromTriples(a, b, triples)), fail: reject };
    const target = typeof Worker === "undefined" ? null : startWorker();
    if (!target) {
      settleHere(entry);
      return;
    }
    const id = ++serial;
    waiting.set(id, entry);
    target.postMessage({ serial: id, left, right });
  });
}
