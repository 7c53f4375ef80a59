// Test helpers for the association screen's composables: the store and the composables over it run in
// one effect scope, which ends after each test together with the fake host.
import { effectScope, type EffectScope } from "vue";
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
