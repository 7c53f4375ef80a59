// The difference worker of the text workbench: the minimal line difference and the editor library's
// character refinement of it (documentDiff.ts), computed here so that a computation of texts that
// have since changed can be stopped (the page ends this worker and starts another). It keeps the
// last text of each side, so a request sends only a side that changed.
import { splitLines } from "../../engines/text/lineDiff";
import { computeDocumentDiff } from "./documentDiff";
import { RefinePool, type HelperWorker } from "./refinePool";
import RefineWorker from "./refine.worker.ts?worker";
import { serialise, type DiffAnswer, type DiffRequest } from "./diffMessages";

// Helpers for the character refinement: one core is the page's, one this worker's.
const helpers = Math.max(0, Math.min(7, (navigator.hardwareConcurrency || 2) - 2));
const pool = new RefinePool(() => {
  try {
    return typeof Worker === "undefined" ? null : (new RefineWorker() as unknown as HelperWorker);
  } catch {
    return null;
  }
}, helpers);

/** Texts of this many characters together start all helpers before the line difference is computed. */
const PREPARE_FROM = 512 * 1024;

interface KeptText {
  key: string;
  lines: string[];
  characters: number;
}

const kept: Record<"original" | "modified", KeptText> = {
  original: { key: "", lines: [""], characters: 0 },
  modified: { key: "", lines: [""], characters: 0 },
};

function sameLines(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((line, i) => line === b[i]);
}

self.onmessage = async (event: MessageEvent<{ serial: number; payload: DiffRequest }>) => {
  const { serial, payload } = event.data;
  let answer: { serial: number; result?: DiffAnswer; error?: string };
  try {
    for (const side of ["original", "modified"] as const) {
      const text = payload[side];
      if (text.text !== null)
        kept[side] = { key: text.key, lines: splitLines(text.text), characters: text.text.length };
      else if (kept[side].key !== text.key) throw new Error("difference worker lost a text");
    }
    if (kept.original.characters + kept.modified.characters >= PREPARE_FROM) pool.prepare();
    const original = kept.original.lines;
    const modified = kept.modified.lines;
    const result = await computeDocumentDiff(original, modified, payload.options, pool.refine);
    answer = {
      serial,
      result: {
        identical: result.changes.length === 0 && sameLines(original, modified),
        quitEarly: result.hitTimeout,
        changes: serialise(result.changes),
        moves: result.moves.map((m) => [
          m.lineRangeMapping.original.startLineNumber,
          m.lineRangeMapping.original.endLineNumberExclusive,
          m.lineRangeMapping.modified.startLineNumber,
          m.lineRangeMapping.modified.endLineNumberExclusive,
          serialise(m.changes),
        ]),
      },
    };
  } catch (error) {
    answer = { serial, error: error instanceof Error ? error.message : String(error) };
  }
  self.postMessage(answer);
};
