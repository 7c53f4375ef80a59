// What the editors' own events do on the screen: the active side follows the focus and the caret,
// the caret labels and the details follow the caret, the plain editors scroll together under
// "same", the overlay closes, and the copy arrows follow the sight and answer the pointer.
import type { Ref } from "vue";
import { otherSide, type DisplayFilter, type Side } from "../../engines/text/textChanges";
import { monaco, onTabFocusChange } from "./editorSetup";
import type { GapSelection } from "./useTextCopying";
import type { useCopyArrows } from "./useCopyArrows";
import { SIDES, type Editor, type Model, type TextEditors } from "./useTextEditors";

export interface EditorEventsOptions {
  editors: TextEditors;
  arrows: ReturnType<typeof useCopyArrows>;
  displayFilter: Ref<DisplayFilter>;
  activeSide: Ref<Side>;
  positionLabels: Record<Side, string>;
  detailsRevision: Ref<number>;
  gapSelection: Ref<GapSelection | null>;
  statusText: Ref<string>;
  closeGap: () => void;
  copyChange: (source: Side) => void;
  /** Wires a side's model. */
  wireModel: (model: Model) => void;
  /** The difference editor has a new difference. */
  onDiffUpdated: () => void;
}

export function useEditorEvents(options: EditorEventsOptions) {
  const { editors, arrows, displayFilter, activeSide, positionLabels, detailsRevision, closeGap } = options;
  const { refreshArrows, arrowHoverText, showArrowTitle } = arrows;
  let mirroring = false;

  /** Wires one editor; its listeners are disposed with the editors. */
  function wireEditor(editor: Editor, side: Side, isPlain: boolean): void {
    editors.track(
      editor.onDidFocusEditorText(() => {
        closeGap();
        activeSide.value = side;
        detailsRevision.value++;
      }),
      editor.onDidChangeCursorPosition((event) => {
        if (editor.hasTextFocus()) {
          closeGap();
          activeSide.value = side;
        }
        positionLabels[side] = `${event.position.lineNumber}:${event.position.column}`;
        detailsRevision.value++;
      }),
      editor.onDidScrollChange((event) => {
        if (!event.scrollTopChanged && !event.scrollLeftChanged) return;
        if (!isPlain && event.scrollTopChanged) refreshArrows(side);
        if (options.gapSelection.value?.side === side) closeGap();
        if (isPlain && displayFilter.value === "same" && !mirroring) {
          mirroring = true;
          try {
            editors.plain[otherSide(side)]!.setScrollPosition({ scrollTop: event.scrollTop, scrollLeft: event.scrollLeft });
          } finally {
            mirroring = false;
          }
        }
      }),
      editor.onDidLayoutChange(() => {
        if (!isPlain) refreshArrows(side);
      }),
      editor.onMouseMove((event) => {
        if (isPlain) return;
        const target = event.target;
        const line = target.type === monaco.editor.MouseTargetType.GUTTER_GLYPH_MARGIN ? target.position?.lineNumber : undefined;
        const text = line ? arrowHoverText(editor, line) : "";
        showArrowTitle(text ? (target.element?.closest<HTMLElement>(".margin") ?? null) : null, text);
      }),
      editor.onMouseLeave(() => {
        if (!isPlain) showArrowTitle(null, "");
      }),
      editor.onMouseDown((event) => {
        if (event.target.type !== monaco.editor.MouseTargetType.GUTTER_GLYPH_MARGIN || !event.target.position) return;
        // Only a press on a drawn copy arrow copies: the blank margin of the line above a placeholder
        // would otherwise count as its change and silently remove the other side's lines.
        if (!arrowHoverText(editor, event.target.position.lineNumber)) return;
        activeSide.value = side;
        editor.setPosition(event.target.position);
        editor.focus();
        options.copyChange(side);
      }),
    );
  }

  /** Wires the editors and models once they exist; all is disposed with the editors. */
  function start(): void {
    const diffEditor = editors.diff()!;
    for (const side of SIDES) {
      wireEditor(editors.diffSide(side), side, false);
      wireEditor(editors.plain[side]!, side, true);
      options.wireModel(editors.slots[side]!);
    }
    editors.track(diffEditor.onDidUpdateDiff(options.onDiffUpdated));
    editors.track(
      onTabFocusChange((moves) => {
        options.statusText.value = moves
          ? "Tab 键现在移到下一个控件；再按 Ctrl+M 恢复在编辑器中输入 Tab。"
          : "Tab 键现在在编辑器中输入；Ctrl+M 切换为移到下一个控件，Esc 离开编辑器。";
      }),
    );
  }

  return { start, wireEditor };
}
