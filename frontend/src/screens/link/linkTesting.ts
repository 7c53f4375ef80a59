// Test helpers for the association screen's composables: the store and the composables over it run in
// one effect scope, which ends after each test together with the fake host.
import { effectScope, type EffectScope } from "vue";
import type { SourceNode } from "../../engines/association";
import { options, table } from "../../engines/association/testTables";
import { removeFakeHost } from "../../testing/fakeHost";
import { createLinkStore } from "./linkStore";

const scopes: EffectScope[] = [];

/** Ends every scope a test made and removes the fake host (for `afterEach`). */
export function endLinkScopes() {
  for (const scope of scopes.splice(0)) scope.stop();
  removeFakeHost();
}

/** A store in a scope of its own; `run` makes a composable in that scope. */
export function linkScope() {
  const scope = effectScope();
  scopes.push(scope);
  const run = <T>(make: () => T): T => scope.run(make)!;
  return { scope, store: run(createLinkStore), run };
}

// A main table and a source over it: A1 matched, B2 held with two hits, C3 unmatched (close to C4).
export const base = table(
  ["编号", "名称"],
  [
    ["A1", "甲"],
    ["B2", "乙"],
    ["C3", "丙"],
  ],
);
export const source = table(
  ["编号", "部门"],
  [
    ["A1", "销售部"],
    ["B2", "财务部"],
    ["B2", "运营部"],
    ["C4", "行政部"],
  ],
);
/** A chain node over `source` with the default options. */
export const newNode = (id: number): SourceNode => ({ id, table: source, path: "", header: 1, options: options() });
