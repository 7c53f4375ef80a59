// The missing-lines overlay: the placeholder of lines one side lacks, opened by a press on it (or by
// navigation), takes typed lines into that side. It closes on its own insertion, on the keys that
// leave it, on the focus or the caret going to an editor and on a scroll of its side.
import { nextTick, onScopeDispose } from "vue";
import { afterLine, withLineBreaks, zoneAfterLine, type LineChange } from "../../../engines/text/textChanges";
import { SIDES, type Side } from "../../../shared/sides/sides";
import { whenMounted } from "../../../shared/useScreenEvents";
import { monaco } from "../editorSetup";
import type { TextElements } from "../textElements";
import type { TextStore } from "../textStore";
import { gapInsertion, gapLeaveLine, gapTypedText } from "../textWorkbenchLogic";
import type { Editor, TextEditors } from "../editors/useTextEditors";

export type MissingLinesStore = Pick<
  TextStore,
  | "gapSelection"
  | "changes"
  | "displayFilter"
  | "editMode"
  | "busy"
  | "setGap"
  | "setActiveSide"
  | "showPosition"
  | "refreshDetails"
>;

export function useMissingLines(
  store: MissingLinesStore,
  editors: TextEditors,
  elements: Pick<TextElements, "editorsArea" | "diffHost" | "gap" | "gapInput">,
) {
  const { gapSelection, changes, displayFilter, editMode, busy } = store;

  function openGapSelection(side: Side, change: LineChange, rect: DOMRect, after?: number): void {
    const editor = editors.diffSide(side);
    const host = elements.editorsArea.value!.getBoundingClientRect();
    const element = editor.getDomNode()!.getBoundingClientRect();
    const layout = editor.getLayoutInfo();
    const line = after ?? afterLine(change, side);
    store.setGap({
      side,
      change,
      after: line,
      left: element.left - host.left + layout.contentLeft,
      top: rect.top - host.top,
      width: layout.contentWidth,
    });
    store.setActiveSide(side);
    store.showPosition(side, `缺失行（${line} 行后）`);
    store.refreshDetails();
    void nextTick(() => elements.gapInput.value?.focus());
  }

  function closeGap(): void {
    const gap = gapSelection.value;
    if (!gap) return;
    store.setGap(null);
    // The side's label goes back to its caret, which may not move when the overlay closes.
    const position = editors.diff() ? editors.sideEditor(gap.side).getPosition() : null;
    if (position) store.showPosition(gap.side, `${position.lineNumber}:${position.column}`);
  }

  /**
   * An overlay opened on a placeholder while the difference was pending holds a change of the older
   * list: it takes the change now at its place, or closes when there is none.
   */
  function followDifference(): void {
    const gap = gapSelection.value;
    if (gap) {
      const change = changes.value.find((c) => afterLine(c, gap.side) === gap.after);
      if (change) store.setGap({ ...gap, change });
      else closeGap();
    }
  }

  function onEditorsPointerDown(event: PointerEvent): void {
    const gapEl = elements.gap.value;
    if (gapEl && event.target instanceof Node && gapEl.contains(event.target)) return;
    if (!editors.diff() || displayFilter.value === "same") return;
    for (const side of SIDES) {
      const editor = editors.sideEditor(side);
      const hit = editor.getTargetAtClientPoint(event.clientX, event.clientY);
      if (
        !hit ||
        (hit.type !== monaco.editor.MouseTargetType.CONTENT_VIEW_ZONE &&
          hit.type !== monaco.editor.MouseTargetType.GUTTER_VIEW_ZONE)
      ) {
        continue;
      }
      const zoneAfter = zoneAfterLine(hit.detail);
      const change = changes.value.find((c) => afterLine(c, side) === zoneAfter);
      const zone = [...(editor.getDomNode()?.querySelectorAll<HTMLElement>("[monaco-view-zone]") ?? [])].find(
        (el) => el.getAttribute("monaco-view-zone") === hit.detail.viewZoneId && el.classList.contains("diagonal-fill"),
      );
      if (change && zone) {
        event.preventDefault();
        event.stopPropagation();
        openGapSelection(side, change, zone.getBoundingClientRect(), zoneAfter);
        return;
      }
    }
  }

  function onGapInput(event: Event): void {
    const gap = gapSelection.value;
    if (!gap || !editMode.value || busy.value) return;
    if (event.type === "input" && (event as InputEvent).isComposing) return;
    const typed = gapTypedText((event.target as HTMLTextAreaElement).value);
    if (typed === null) return;
    const model = editors.slots[gap.side]!;
    const eol = model.getEOL();
    const text = withLineBreaks(typed, eol);
    const count = model.getLineCount();
    const { append, inserted, caretShift } = gapInsertion(gap.after, count, text, eol);
    const at: monaco.IPosition = append
      ? { lineNumber: count, column: model.getLineMaxColumn(count) }
      : { lineNumber: gap.after + 1, column: 1 };
    const caretOffset = model.getOffsetAt(at) + caretShift;
    model.pushStackElement();
    model.pushEditOperations(
      [],
      [{ range: new monaco.Range(at.lineNumber, at.column, at.lineNumber, at.column), text: inserted }],
      () => null,
    );
    model.pushStackElement();
    closeGap();
    const editor = editors.sideEditor(gap.side);
    editor.setPosition(model.getPositionAt(caretOffset));
    editor.focus();
  }

  function onGapKeydown(event: KeyboardEvent): void {
    const gap = gapSelection.value;
    if (!gap || !["ArrowUp", "ArrowDown", "Escape"].includes(event.key)) return;
    event.preventDefault();
    closeGap();
    const editor = editors.sideEditor(gap.side);
    const count = editors.slots[gap.side]!.getLineCount();
    editor.setPosition({ lineNumber: gapLeaveLine(event.key, gap.after, count), column: 1 });
    editor.focus();
  }

  /** The overlay closes when an editor of the side takes the focus or its caret, or the side scrolls. */
  function wireEditor(editor: Editor, side: Side): void {
    editors.track(
      editor.onDidFocusEditorText(closeGap),
      editor.onDidChangeCursorPosition(() => {
        if (editor.hasTextFocus()) closeGap();
      }),
      editor.onDidScrollChange((event) => {
        if (!event.scrollTopChanged && !event.scrollLeftChanged) return;
        if (gapSelection.value?.side === side) closeGap();
      }),
    );
  }

  let pressHost: HTMLElement | null = null;

  // Presses on the difference editor's host are looked at before the editors take them.
  whenMounted(() => {
    for (const side of SIDES) {
      wireEditor(editors.diffSide(side), side);
      wireEditor(editors.plain[side]!, side);
    }
    pressHost = elements.diffHost.value;
    pressHost?.addEventListener("pointerdown", onEditorsPointerDown, true);
  });

  onScopeDispose(() => {
    pressHost?.removeEventListener("pointerdown", onEditorsPointerDown, true);
    pressHost = null;
  });

  return { openGapSelection, closeGap, followDifference, onGapInput, onGapKeydown };
}

export type MissingLines = ReturnType<typeof useMissingLines>;
