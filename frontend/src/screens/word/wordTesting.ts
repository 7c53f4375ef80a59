// Small records for the Word workbench's tests: blocks, documents, pairs, and the store made in an
// effect scope that a test stops to see what is cleaned up.
import { effectScope } from "vue";
import type { Block, Document } from "../../bridge";
import type { BlockPair, PairStatus } from "../../engines/word";
import { createWordStore } from "./wordStore";

export const paragraph = (text: string, n = 1, heading = false): Block => ({
  id: `word/document.xml#${n}`,
  kind: "paragraph",
  text,
  heading,
  rows: [],
});

/** A document of paragraphs with the given texts. */
export const docAt = (path: string, texts: string[] = [], warnings: string[] = []): Document => ({
  path,
  fingerprint: `fp-${path}`,
  blocks: texts.map((text, i) => paragraph(text, i + 1)),
  warnings,
});

/** Pairs of the given statuses, in order, each side's text naming its pair. */
export const pairsOf = (...statuses: PairStatus[]): BlockPair[] =>
  statuses.map((status, index) => ({
    index,
    status,
    left: status === "新增" ? null : paragraph(`左${index}`, index + 1),
    right: status === "删除" ? null : paragraph(`右${index}`, index + 1),
  }));

/** The store made in a scope of its own; `run` makes a composable in the same scope. */
export function storeInScope() {
  const scope = effectScope();
  const store = scope.run(() => createWordStore())!;
  const run = <T>(make: () => T): T => scope.run(make)!;
  return { scope, store, run };
}
