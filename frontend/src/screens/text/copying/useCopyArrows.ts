// The copy arrows in the glyph margin of the difference editor's two sides: decorations for the
// changes in sight (and a spare beyond), following the sight as the side scrolls, and the hover text
// the margin carries as its title.
import { arrowWindow, sideEnd, sideStart } from "../../../engines/text/textChanges";
import { SIDES, type Side } from "../../../shared/sides/sides";
import { whenMounted } from "../../../shared/useScreenEvents";
import { monaco } from "../editorSetup";
import type { TextStore } from "../textStore";
import type { Editor, TextEditors } from "../editors/useTextEditors";

// Copy arrows are kept for the changes in sight and this many on either side of them: a decoration per
// change of a large difference would hold the page for a long while each time the difference changes.
export const ARROW_SPARE = 50;

export type CopyArrowsStore = Pick<TextStore, "changes">;

export function useCopyArrows(store: CopyArrowsStore, editors: TextEditors) {
  const { changes } = store;
  const arrows: Record<Side, monaco.editor.IEditorDecorationsCollection | null> = { left: null, right: null };
  // Index range of `changes` that the side's arrows cover at the moment.
  const arrowSpan: Record<Side, [number, number] | null> = { left: null, right: null };

  /**
   * Copy arrows of one side, on its editor of the difference editor, for the changes with lines of
   * their own in sight and ARROW_SPARE beyond; unless forced, kept while they still cover the sight.
   */
  function refreshArrows(side: Side, force = false): void {
    const collection = arrows[side];
    if (!collection || !editors.diff()) return;
    const list = changes.value;
    const visible = editors.diffSide(side).getVisibleRanges();
    const first = visible[0]?.startLineNumber ?? 1;
    const last = visible[visible.length - 1]?.endLineNumber ?? first;
    const [from, to] = arrowWindow(list, side, first, last, 0);
    const span = arrowSpan[side];
    if (!force && span && span[0] <= from && to <= span[1]) return;
    const [lo, hi] = arrowWindow(list, side, first, last, ARROW_SPARE);
    arrowSpan[side] = [lo, hi];
    const left = side === "left";
    const decorations: monaco.editor.IModelDeltaDecoration[] = [];
    for (let i = lo; i < hi; i++) {
      const c = list[i];
      if (sideEnd(c, side) === 0) continue;
      decorations.push({
        range: new monaco.Range(sideStart(c, side), 1, sideEnd(c, side), 1),
        options: {
          glyphMarginClassName: left ? "lk-text-copy-right" : "lk-text-copy-left",
          glyphMarginHoverMessage: { value: left ? "复制此差异到右侧" : "复制此差异到左侧" },
        },
      });
    }
    collection.set(decorations);
  }

  /** Arrows are decorations of the models: they must not travel with them to the other side. */
  function clearArrows(): void {
    for (const side of SIDES) {
      arrows[side]!.clear();
      arrowSpan[side] = null;
    }
  }

  /** The hover text of the copy arrow on a line, or "" when the line has none. */
  function arrowHoverText(editor: Editor, line: number): string {
    for (const decoration of editor.getLineDecorations(line) ?? []) {
      const { glyphMarginClassName, glyphMarginHoverMessage } = decoration.options;
      if (
        glyphMarginClassName?.startsWith("lk-text-copy-") &&
        glyphMarginHoverMessage &&
        !Array.isArray(glyphMarginHoverMessage)
      ) {
        return (glyphMarginHoverMessage as monaco.IMarkdownString).value;
      }
    }
    return "";
  }

  // The editor's own hover feature is not bundled: the margin under the pointer carries the arrow's
  // hover text as its title while the pointer is over an arrow, so the web view shows it as a tooltip.
  let titledMargin: HTMLElement | null = null;

  function showArrowTitle(margin: HTMLElement | null, text: string): void {
    if (titledMargin && titledMargin !== margin) titledMargin.removeAttribute("title");
    titledMargin = margin;
    if (margin && margin.title !== text) margin.title = text;
  }

  /** The arrows follow the side's sight; the margin's title follows the pointer. */
  function wireSide(side: Side): void {
    const editor = editors.diffSide(side);
    arrows[side] = editor.createDecorationsCollection();
    editors.track(
      editor.onDidScrollChange((event) => {
        if (event.scrollTopChanged) refreshArrows(side);
      }),
      editor.onDidLayoutChange(() => refreshArrows(side)),
      editor.onMouseMove((event) => {
        const target = event.target;
        const line =
          target.type === monaco.editor.MouseTargetType.GUTTER_GLYPH_MARGIN ? target.position?.lineNumber : undefined;
        const text = line ? arrowHoverText(editor, line) : "";
        showArrowTitle(text ? (target.element?.closest<HTMLElement>(".margin") ?? null) : null, text);
      }),
      editor.onMouseLeave(() => showArrowTitle(null, "")),
    );
  }

  whenMounted(() => {
    for (const side of SIDES) wireSide(side);
  });

  return { refreshArrows, clearArrows, arrowHoverText };
}

export type CopyArrows = ReturnType<typeof useCopyArrows>;
