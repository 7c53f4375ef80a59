// Copying a change from one side over the other: the change under the caret (or of the open
// missing-lines overlay), the toolbar's copy buttons and a press on a copy arrow, and a copy asked for
// while the difference of an edit is still being computed.
import { computed } from "vue";
import {
  afterLine,
  changeAtLine,
  copyChangeText,
  lineAt,
  sideEnd,
  sideStart,
  type LineChange,
} from "../../../engines/text/textChanges";
import { otherSide, SIDE_NAME, SIDES, type Side } from "../../../shared/sides/sides";
import { whenMounted } from "../../../shared/useScreenEvents";
import { monaco } from "../editorSetup";
import type { TextStore } from "../textStore";
import type { Editor, Model, TextEditors } from "../editors/useTextEditors";
import type { CopyArrows } from "./useCopyArrows";

export type TextCopyingStore = Pick<
  TextStore,
  | "files"
  | "changes"
  | "diffPending"
  | "displayFilter"
  | "activeSide"
  | "editMode"
  | "busy"
  | "gapSelection"
  | "detailsRevision"
  | "positionLabels"
  | "editorsReady"
  | "setActiveSide"
  | "showStatus"
>;

export function useTextCopying(store: TextCopyingStore, editors: TextEditors, { arrows }: { arrows: CopyArrows }) {
  const { files, changes, diffPending, displayFilter, activeSide, editMode, busy, gapSelection } = store;
  const { detailsRevision, positionLabels } = store;

  // A copy writes into the other side's text, which read-only browsing keeps as it is.
  const canCopy = computed(() => !!files.left && !!files.right && !busy.value && editMode.value);

  function currentChange(): LineChange | null {
    if (changes.value.length === 0 || !editors.diff() || diffPending.value) return null;
    const gap = gapSelection.value;
    if (gap && gap.side === activeSide.value) return gap.change;
    return changeAtLine(changes.value, activeSide.value, editors.caretLine(activeSide.value));
  }

  /** The change the copy buttons act on, following the caret. */
  const current = computed(() => {
    void detailsRevision.value;
    void positionLabels.left;
    void positionLabels.right;
    void displayFilter.value;
    return store.editorsReady.value ? currentChange() : null;
  });

  function changeLines(side: Side, change: LineChange): string[] {
    if (sideEnd(change, side) === 0) return [];
    const model = editors.slots[side]!;
    const lines: string[] = [];
    for (let n = sideStart(change, side); n <= sideEnd(change, side); n++) lines.push(lineAt(model, n - 1));
    return lines;
  }

  function replaceWhole(model: Model, text: string): void {
    const eol = model.getEOL();
    model.pushStackElement();
    model.pushEditOperations(
      [],
      [{ range: model.getFullModelRange(), text: eol === "\n" ? text : text.replace(/\n/g, eol) }],
      () => null,
    );
    model.pushStackElement();
  }

  // A press on a copy arrow while the difference of an edit is still being computed: carried out once
  // that difference arrives, for the change at the pressed line or missing-lines place, unless the text
  // changes first. Without it the press would copy nothing and say nothing.
  let pendingCopy: { source: Side; line: number; gapAfter: number | null } | null = null;

  function copyChange(source: Side): void {
    if (diffPending.value && canCopy.value && editors.diff() && changes.value.length > 0) {
      const gap = gapSelection.value;
      pendingCopy =
        gap && gap.side === source
          ? { source, line: 0, gapAfter: gap.after }
          : { source, line: editors.caretLine(source), gapAfter: null };
      return;
    }
    const change = currentChange();
    if (change) copyChangeOf(change, source);
  }

  /** Carries out a copy asked for while the difference was pending, when its change still exists. */
  function copyPendingChange(): void {
    const ask = pendingCopy;
    pendingCopy = null;
    if (!ask) return;
    const change =
      ask.gapAfter === null
        ? changeAtLine(changes.value, ask.source, ask.line)
        : (changes.value.find((c) => afterLine(c, ask.source) === ask.gapAfter) ?? null);
    if (change) copyChangeOf(change, ask.source);
  }

  /** The difference a waiting copy was asked for is going out of date: the copy is dropped. */
  function dropPendingCopy(): void {
    pendingCopy = null;
  }

  function copyChangeOf(change: LineChange, source: Side): void {
    if (!canCopy.value) return;
    const target = otherSide(source);
    const { slots } = editors;
    const text = copyChangeText(slots.left!.getLinesContent(), slots.right!.getLinesContent(), change, source);
    replaceWhole(slots[target]!, text);
    store.showStatus(`已复制当前差异段到${SIDE_NAME[target]}侧，Ctrl+S 保存目标文件后生效。`);
  }

  /** A press on a drawn copy arrow in the side's margin copies the change of its line from that side. */
  function wireArrowPresses(editor: Editor, side: Side): void {
    editors.track(
      editor.onMouseDown((event) => {
        if (event.target.type !== monaco.editor.MouseTargetType.GUTTER_GLYPH_MARGIN || !event.target.position) return;
        // Only a press on a drawn copy arrow copies: the blank margin of the line above a placeholder
        // would otherwise count as its change and silently remove the other side's lines.
        if (!arrows.arrowHoverText(editor, event.target.position.lineNumber)) return;
        store.setActiveSide(side);
        editor.setPosition(event.target.position);
        editor.focus();
        copyChange(side);
      }),
    );
  }

  whenMounted(() => {
    for (const side of SIDES) wireArrowPresses(editors.diffSide(side), side);
  });

  return { canCopy, current, currentChange, changeLines, copyChange, copyPendingChange, dropPendingCopy };
}

export type TextCopying = ReturnType<typeof useTextCopying>;
