// Build plugin: small, exact edits to the pinned editor library where its own code does work that
// shows nothing. Each edit names the file it applies to and the text it replaces; a text that is not
// found exactly once fails the build, so an upgrade of the library cannot drop an edit silently.
import type { Plugin } from "vite";

export interface LibraryPatch {
  /** The end of the module's path, with forward slashes. */
  file: string;
  find: string;
  replace: string;
}

export const LIBRARY_PATCHES: LibraryPatch[] = [
  {
    // Aligning the two sides of a difference adds a view zone to the right editor for every changed
    // block whose sides are equally tall, with a height of 0: a zone that takes no room and shows
    // nothing, but costs an element, a place in the layout and a visit on every render. On two large
    // texts that is more than half of all zones. Only blocks that differ in height get a zone.
    file: "monaco-editor/esm/vs/editor/browser/widget/diffEditor/components/diffEditorViewZones/diffEditorViewZones.js",
    find: `                    else {
                        if (syncedMovedText?.lineRangeMapping.modified.delta(-1).deltaLength(2).contains(a.modifiedRange.endLineNumberExclusive - 1)) {`,
    replace: `                    else if (delta < 0) {
                        if (syncedMovedText?.lineRangeMapping.modified.delta(-1).deltaLength(2).contains(a.modifiedRange.endLineNumberExclusive - 1)) {`,
  },
];

/** The module's text with every edit for `id` applied, or null when none is for it. */
const patchesFor = (id: string, patches: LibraryPatch[]): LibraryPatch[] => {
  const file = id.split("?")[0].replace(/\\/g, "/");
  return patches.filter((p) => file.endsWith("/" + p.file));
};

export function patchModule(id: string, code: string, patches: LibraryPatch[] = LIBRARY_PATCHES): string | null {
  const mine = patchesFor(id, patches);
  if (mine.length === 0) return null;
  let out = code;
  for (const p of mine) {
    const first = out.indexOf(p.find);
    if (first < 0 || out.indexOf(p.find, first + 1) >= 0) {
      throw new Error(`library edit for ${p.file}: the text to replace is ${first < 0 ? "missing" : "not unique"}`);
    }
    out = out.slice(0, first) + p.replace + out.slice(first + p.find.length);
  }
  return out;
}

export function libraryPatches(patches: LibraryPatch[] = LIBRARY_PATCHES): Plugin {
  const seen = new Set<LibraryPatch>();
  return {
    name: "quandrel-library-patches",
    enforce: "pre",
    transform(code, id) {
      const out = patchModule(id, code, patches);
      if (out === null) return null;
      for (const p of patchesFor(id, patches)) seen.add(p);
      return { code: out, map: null };
    },
    buildEnd(error) {
      // A production build that never saw a patched module has lost the edit (the library moved it).
      if (error || this.meta.watchMode) return;
      const missing = patches.filter((p) => !seen.has(p));
      if (missing.length > 0 && process.env.VITEST === undefined) {
        this.error(`library edits not applied, their modules were not built: ${missing.map((p) => p.file).join(", ")}`);
      }
    },
  };
}
