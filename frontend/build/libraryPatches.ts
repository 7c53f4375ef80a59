// Build plugin: small, exact edits to the pinned editor library that make its work on large texts
// cheaper without changing what it shows. Each edit names the file it applies to and the text it
// replaces; a text that is not found exactly once fails the build, so an upgrade of the library
// cannot drop an edit silently.
import type { Plugin } from "vite";

export interface LibraryPatch {
  /** The end of the module's path, with forward slashes. */
  file: string;
  find: string;
  replace: string;
}

export const LIBRARY_PATCHES: LibraryPatch[] = [
  {
    // The difference editor takes a difference provider of the page's own as its algorithm (its
    // diff provider already calls one that is not a name), instead of dropping it for the default:
    // the text workbench computes only the difference of the texts now shown.
    file: "monaco-editor/esm/vs/editor/browser/widget/diffEditor/diffEditorOptions.js",
    find: `        diffAlgorithm: stringSet(options.diffAlgorithm, defaults.diffAlgorithm, ['legacy', 'advanced', 'advanced-external', 'advanced-wasm'], { 'smart': 'legacy', 'experimental': 'advanced' }),`,
    replace: `        diffAlgorithm: typeof options.diffAlgorithm === 'object' && options.diffAlgorithm !== null ? options.diffAlgorithm : stringSet(options.diffAlgorithm, defaults.diffAlgorithm, ['legacy', 'advanced', 'advanced-external', 'advanced-wasm'], { 'smart': 'legacy', 'experimental': 'advanced' }),`,
  },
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
  {
    // Hiding the lines of a side changes which of its view zones show, and the difference editor then
    // aligns both sides again in a timeout of its own, removing and adding all its padding zones. The
    // page hides the lines of both sides one after the other: while it holds the alignment, those
    // changes only mark it as due, and it runs once when the page lets go.
    file: "monaco-editor/esm/vs/editor/browser/widget/diffEditor/components/diffEditorViewZones/diffEditorViewZones.js",
    find: `        this._register(this._editors.original.onDidChangeViewZones((_args) => { if (!this._canIgnoreViewZoneUpdateEvent()) {
            updateImmediately.schedule();
        } }));
        this._register(this._editors.modified.onDidChangeViewZones((_args) => { if (!this._canIgnoreViewZoneUpdateEvent()) {
            updateImmediately.schedule();
        } }));`,
    replace: `        let alignmentHeld = false;
        let alignmentDue = false;
        this._diffEditorWidget.holdAlignment = (hold) => {
            alignmentHeld = hold;
            if (!hold && alignmentDue) {
                alignmentDue = false;
                updateImmediately.schedule();
            }
        };
        const onViewZonesChanged = () => {
            if (this._canIgnoreViewZoneUpdateEvent()) {
                return;
            }
            if (alignmentHeld) {
                alignmentDue = true;
                return;
            }
            updateImmediately.schedule();
        };
        this._register(this._editors.original.onDidChangeViewZones(onViewZonesChanged));
        this._register(this._editors.modified.onDidChangeViewZones(onViewZonesChanged));`,
  },
  {
    // An editor that takes a model (and every editor of a model whose text is replaced) works out
    // where each line breaks on screen, reading every line of it: 200-300 ms for 100,000 lines. Without
    // word wrap a line breaks only where a decoration injects text into it, so a model without injected
    // text has one screen line per line, known without reading any.
    file: "monaco-editor/esm/vs/editor/common/viewModel/viewModelLines.js",
    find: `        const linesContent = this.model.getLinesContent();
        const lineCount = linesContent.length;
        const lineBreaksComputer = this.createLineBreaksComputer();
        for (let i = 0; i < lineCount; i++) {
            lineBreaksComputer.addRequest(i + 1, previousLineBreaks ? previousLineBreaks[i] : null);
        }
        const linesBreaks = lineBreaksComputer.finalize();`,
    replace: `        const lineCount = this.model.getLineCount();
        let linesBreaks;
        if (this.wrappingColumn === -1 && this.wrappingStrategy !== 'advanced' && this.model.getInjectedTextDecorations(this._editorId).length === 0) {
            linesBreaks = new Array(lineCount).fill(null);
        }
        else {
            const lineBreaksComputer = this.createLineBreaksComputer();
            for (let i = 0; i < lineCount; i++) {
                lineBreaksComputer.addRequest(i + 1, previousLineBreaks ? previousLineBreaks[i] : null);
            }
            linesBreaks = lineBreaksComputer.finalize();
        }`,
  },
  {
    // Aligning the sides again (after the hidden lines of a side changed, for example) removes all
    // padding zones of both editors and adds them anew, 40-110 ms on two large texts, even when the new
    // alignment is the old one, as it is when only lines outside the changes were hidden or shown. An
    // alignment equal to the one before is kept, so the zones stay as they are.
    file: "monaco-editor/esm/vs/editor/browser/widget/diffEditor/components/diffEditorViewZones/diffEditorViewZones.js",
    find: `            return computeRangeAlignment(this._editors.original, this._editors.modified, diff.mappings, this._origViewZonesToIgnore, this._modViewZonesToIgnore, innerHunkAlignment);`,
    replace: `            const result = computeRangeAlignment(this._editors.original, this._editors.modified, diff.mappings, this._origViewZonesToIgnore, this._modViewZonesToIgnore, innerHunkAlignment);
            const before = this._lastAlignments;
            if (before && before.length === result.length && before.every((a, i) => {
                const b = result[i];
                return a.diff === b.diff && a.originalHeightInPx === b.originalHeightInPx && a.modifiedHeightInPx === b.modifiedHeightInPx
                    && a.originalRange.equals(b.originalRange) && a.modifiedRange.equals(b.modifiedRange);
            })) {
                return before;
            }
            this._lastAlignments = result;
            return result;`,
  },
  {
    // The difference's time limit read the clock at every step of the line and character searches
    // (some 50 million reads for two texts of 100,000 lines), which made the difference of such texts
    // run into the limit. It is read every 256th step: a step is far below a microsecond, so the limit
    // still ends a search well within a millisecond of its time.
    file: "monaco-editor/esm/vs/editor/common/diff/defaultLinesDiffComputer/algorithms/diffAlgorithm.js",
    find: `        this.startTime = Date.now();
        this.valid = true;`,
    replace: `        this.startTime = Date.now();
        this.valid = true;
        this.steps = 0;`,
  },
  {
    file: "monaco-editor/esm/vs/editor/common/diff/defaultLinesDiffComputer/algorithms/diffAlgorithm.js",
    find: `    isValid() {
        const valid = Date.now() - this.startTime < this.timeout;`,
    replace: `    isValid() {
        if ((++this.steps & 255) !== 0 && this.steps !== 1) {
            return this.valid;
        }
        const valid = Date.now() - this.startTime < this.timeout;`,
  },
  {
    // The difference of two large texts gives each editor tens of thousands of decorations, and
    // applying them was the largest part of the one long task that shows a new difference. A long list
    // is applied in two steps: at once the decorations near the lines in view, and later the whole
    // list, each editor's after a frame of its own and in a task of its own, so that no step holds the
    // page long. What is in view is drawn the same by both. The later step is left out when a newer
    // list came meanwhile, the model changed (a change brings a new difference) or the editor is gone.
    file: "monaco-editor/esm/vs/editor/browser/widget/diffEditor/utils.js",
    find: `function applyObservableDecorations(editor, decorations) {
    const d = new DisposableStore();
    const decorationsCollection = editor.createDecorationsCollection();
    d.add(autorunOpts({ debugName: () => \`Apply decorations from \${decorations.debugName}\` }, reader => {
        const d = decorations.read(reader);
        decorationsCollection.set(d);
    }));
    d.add({
        dispose: () => {
            decorationsCollection.clear();
        }
    });
    return d;
}`,
    replace: `let laterDecorations = Promise.resolve();
function applyObservableDecorations(editor, decorations) {
    const d = new DisposableStore();
    const decorationsCollection = editor.createDecorationsCollection();
    let latest = undefined;
    let disposed = false;
    d.add(autorunOpts({ debugName: () => \`Apply decorations from \${decorations.debugName}\` }, reader => {
        const d = decorations.read(reader);
        latest = d;
        if (d.length <= 2000) {
            decorationsCollection.set(d);
            return;
        }
        const visible = editor.getVisibleRanges();
        const first = (visible.length ? visible[0].startLineNumber : 1) - 500;
        const last = (visible.length ? visible[visible.length - 1].endLineNumber : 1) + 500;
        decorationsCollection.set(d.filter(x => x.range.endLineNumber >= first && x.range.startLineNumber <= last));
        const version = editor.getModel()?.getVersionId();
        laterDecorations = laterDecorations
            .then(() => new Promise(done => requestAnimationFrame(() => setTimeout(done, 0))))
            .then(() => {
                if (!disposed && latest === d && editor.getModel()?.getVersionId() === version) {
                    decorationsCollection.set(d);
                }
            });
    }));
    d.add({
        dispose: () => {
            disposed = true;
            decorationsCollection.clear();
        }
    });
    return d;
}`,
  },
];

const patchesFor = (id: string, patches: LibraryPatch[]): LibraryPatch[] => {
  const file = id.split("?")[0].replace(/\\/g, "/");
  return patches.filter((p) => file.endsWith("/" + p.file));
};

/** The module's text with every edit for `id` applied, or null when none is for it. */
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
  // The editor worker is bundled by a build nested in the page's build, with this same plugin: what
  // both builds applied is checked when the outer one ends.
  let depth = 0;
  return {
    name: "quandrel-library-patches",
    enforce: "pre",
    buildStart() {
      depth++;
    },
    transform(code, id) {
      const out = patchModule(id, code, patches);
      if (out === null) return null;
      for (const p of patchesFor(id, patches)) seen.add(p);
      return { code: out, map: null };
    },
    buildEnd(error) {
      // A production build that never saw a patched module has lost the edit (the library moved it).
      if (--depth > 0 || error || this.meta.watchMode) return;
      const missing = patches.filter((p) => !seen.has(p));
      if (missing.length > 0 && process.env.VITEST === undefined) {
        this.error(`library edits not applied, their modules were not built: ${missing.map((p) => p.file).join(", ")}`);
      }
    },
  };
}
