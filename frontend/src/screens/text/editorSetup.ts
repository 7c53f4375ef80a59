// The editor library as the text workbench uses it: the editor core with the find widget and the
// switch of the Tab key (Ctrl+M), and no other optional feature, the difference worker started from
// our own origin, the theme drawn from the design tokens, and the options the three editors share.
import * as monaco from "monaco-editor/editor/editor.api.js";
import "monaco-editor/features/codicon/register.js";
import "monaco-editor/features/find/register.js";
// Ctrl+M switches Tab between typing it and moving to the next control.
import "monaco-editor/features/toggleTabFocusMode/register.js";
import { TabFocus } from "monaco-editor/editor/browser/config/tabFocus.js";
import EditorWorker from "monaco-editor/editor/editor.worker.js?worker";
import { sixDigitColour } from "../../engines/text/textChanges";

export { monaco };

/** Every worker the library asks for is the editor worker; it computes the differences. */
export function createEditorWorker(): Worker {
  return new EditorWorker();
}

export const THEME = "larkspire";
export const DISPLAY_OWNER = "larkspire-display";

let environmentSet = false;
let themeDefined = false;

function token(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
}

const leadingInteger = (value: string, fallback: number): number => {
  const n = Number.parseInt(value, 10);
  return Number.isFinite(n) ? n : fallback;
};

/** Installs the worker factory and the theme once per page. */
export function prepareEditors(): void {
  if (!environmentSet) {
    environmentSet = true;
    globalThis.MonacoEnvironment = { getWorker: () => createEditorWorker() };
  }
  if (!themeDefined) {
    themeDefined = true;
    monaco.editor.defineTheme(THEME, {
      base: "vs",
      inherit: true,
      rules: [],
      colors: {
        "editor.background": sixDigitColour(token("--lk-surface")),
        "diffEditor.insertedLineBackground": token("--lk-added-bg") + "66",
        "diffEditor.removedLineBackground": token("--lk-changed-bg") + "88",
        "diffEditor.insertedTextBackground": token("--lk-text-insert-highlight"),
        "diffEditor.removedTextBackground": token("--lk-text-delete-highlight"),
      },
    });
  }
}

/** Calls `listener` with true when Tab starts moving the focus, false when it types again. */
export function onTabFocusChange(listener: (movesFocus: boolean) => void): monaco.IDisposable {
  return TabFocus.onDidChangeTabFocus(listener);
}

/** Options shared by the difference editor and the two plain editors. */
export function commonOptions(): monaco.editor.IEditorOptions & { theme: string } {
  const scroll = leadingInteger(token("--lk-scroll-size"), 16);
  return {
    theme: THEME,
    editContext: false,
    automaticLayout: true,
    readOnly: false,
    glyphMargin: true,
    folding: false,
    scrollBeyondLastLine: false,
    fontFamily: token("--lk-font-mono"),
    fontSize: leadingInteger(token("--lk-code-font-size"), 13),
    lineHeight: leadingInteger(token("--lk-code-row-height"), 21),
    minimap: { enabled: false },
    overviewRulerLanes: 0,
    overviewRulerBorder: false,
    hideCursorInOverviewRuler: true,
    scrollbar: { verticalScrollbarSize: scroll, horizontalScrollbarSize: scroll, useShadows: false },
    // The lines and the margin are painted with the page instead of in layers of their own: in the
    // web view a far jump in a large text drew in one frame of 200-300 ms with those layers, and in
    // 60-90 ms without them.
    disableLayerHinting: true,
  };
}

/** The largest line count the library's options take. */
const UNREACHABLE_LINE_COUNT = 1073741824;

/**
 * Options of the difference editor. `provider` computes its differences (the build lets the library
 * take a provider where its option names an algorithm).
 */
export function diffOptions(provider: object): monaco.editor.IStandaloneDiffEditorConstructionOptions {
  return {
    ...commonOptions(),
    diffAlgorithm: provider as unknown as "advanced",
    renderSideBySide: true,
    useInlineViewWhenSpaceIsLimited: false,
    originalEditable: true,
    renderIndicators: false,
    renderMarginRevertIcon: false,
    renderGutterMenu: false,
    ignoreTrimWhitespace: false,
    enableSplitViewResizing: true,
    diffWordWrap: "off",
    renderOverviewRuler: false,
    // The library works out the foldable unchanged regions of every difference even while folding
    // is off, with two decorations each: a minimum no run of lines reaches skips that work.
    hideUnchangedRegions: { enabled: false, minimumLineCount: UNREACHABLE_LINE_COUNT },
  };
}

/** Hidden line ranges kept per owner: an internal of the code editor that the filters rely on. */
export function setHiddenLines(editor: monaco.editor.ICodeEditor, ranges: ReadonlyArray<[number, number]>): void {
  const withHidden = editor as monaco.editor.ICodeEditor & {
    setHiddenAreas(ranges: monaco.IRange[], source?: unknown): void;
  };
  withHidden.setHiddenAreas(
    ranges.map(([start, end]) => new monaco.Range(start, 1, end, 1)),
    DISPLAY_OWNER,
  );
}

/**
 * Holds the difference editor's alignment of its two sides while `hold` is true; a change that
 * asked for one meanwhile has it run once on release (an edit of the library at build time).
 */
export function holdAlignment(diffEditor: monaco.editor.IStandaloneDiffEditor, hold: boolean): void {
  (diffEditor as { holdAlignment?: (hold: boolean) => void }).holdAlignment?.(hold);
}
