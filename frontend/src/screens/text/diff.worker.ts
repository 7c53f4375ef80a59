// The difference worker of the text workbench: the editor library's own line and character
// difference, computed here so that a computation of texts that have since changed can be stopped
// (the page ends this worker and starts another). It keeps the last text of each side, so a request
// sends only a side that changed.
import { linesDiffComputers } from "monaco-editor/editor/common/diff/linesDiffComputers.js";
import type { DiffAnswer, DiffRequest, SerialisedMapping } from "./diffMessages";

interface KeptText {
  key: string;
  lines: string[];
}

const kept: Record<"original" | "modified", KeptText> = {
  original: { key: "", lines: [""] },
  modified: { key: "", lines: [""] },
};

interface Mapping {
  original: { startLineNumber: number; endLineNumberExclusive: number };
  modified: { startLineNumber: number; endLineNumberExclusive: number };
  innerChanges?: Array<{
    originalRange: { startLineNumber: number; startColumn: number; endLineNumber: number; endColumn: number };
    modifiedRange: { startLineNumber: number; startColumn: number; endLineNumber: number; endColumn: number };
  }>;
}

function serialise(changes: readonly Mapping[]): SerialisedMapping[] {
  return changes.map((m) => [
    m.original.startLineNumber,
    m.original.endLineNumberExclusive,
    m.modified.startLineNumber,
    m.modified.endLineNumberExclusive,
    m.innerChanges?.map((c) => [
      c.originalRange.startLineNumber,
      c.originalRange.startColumn,
      c.originalRange.endLineNumber,
      c.originalRange.endColumn,
      c.modifiedRange.startLineNumber,
      c.modifiedRange.startColumn,
      c.modifiedRange.endLineNumber,
      c.modifiedRange.endColumn,
    ]),
  ]);
}

function sameLines(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((line, i) => line === b[i]);
}

self.onmessage = (event: MessageEvent<{ serial: number; payload: DiffRequest }>) => {
  const { serial, payload } = event.data;
  let answer: { serial: number; result?: DiffAnswer; error?: string };
  try {
    for (const side of ["original", "modified"] as const) {
      const text = payload[side];
      // The same split as the editor's text models: every CR LF, CR and LF ends a line.
      if (text.text !== null) kept[side] = { key: text.key, lines: text.text.split(/\r\n|\r|\n/) };
      else if (kept[side].key !== text.key) throw new Error("difference worker lost a text");
    }
    const original = kept.original.lines;
    const modified = kept.modified.lines;
    const result = linesDiffComputers.getDefault().computeDiff(original, modified, payload.options);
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
