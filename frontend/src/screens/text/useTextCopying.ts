// Copying a change from one side over the other, and the missing-lines overlay: the placeholder of
// lines one side lacks, opened by a press on it (or by navigation), takes typed lines into that side.
import { computed, nextTick, onScopeDispose, shallowRef, type Ref } from "vue";
import {
  afterLine,
  changeAtLine,
  copyChangeText,
  lineAt,
  otherSide,
  sideEnd,
  sideStart,
  withLineBreaks,
  zoneAfterLine,
  type DisplayFilter,
  type LineChange,
  type Side,
} from "../../engines/text/textChanges";
import type { TextFile } from "../../bridge";
import { monaco } from "./editorSetup";
import { gapInsertion, gapLeaveLine, gapTypedText } from "./textWorkbenchLogic";
import { SIDES, type Model, type TextEditors } from "./useTextEditors";
import { SIDE_NAME } from "../../shared/sides/sides";

export interface GapSelection {
  side: Side;
  change: LineChange;
  after: number;
  left: number;
  top: number;
  width: number;
}

export { SIDE_NAME };

export interface TextCopyingOptions {
  editors: TextEditors;
  files: Record<Side, TextFile | null>;
  changes: Ref<LineChange[]>;
  diffPending: Ref<boolean>;
  displayFilter: Ref<DisplayFilter>;
  activeSide: Ref<Side>;
  editMode: Ref<boolean>;
  busy: Ref<boolean>;
  statusText: Ref<string>;
  positionLabels: Record<Side, string>;
  detailsRevision: Ref<number>;
  /** The editors area, the overlay and its text area. */
  wrapEl: Ref<HTMLElement | null>;
  gapEl: Ref<HTMLElement | null>;
  gapInput: Ref<HTMLTextAreaElement | null>;
}

export function useTextCopying(options: TextCopyingOptions) {
  const { editors, files, changes, diffPending, displayFilter, activeSide, editMode, busy, statusText } = options;
  const { positionLabels, detailsRevision } = options;
  const gapSelection = shallowRef<GapSelection | null>(null);

  // A copy writes into the other side's text, which read-only browsing keeps as it is.
  const canCopy = computed(() => !!files.left && !!files.right && !busy.value && editMode.value);

  function currentChange(): LineChange | null {
    if (changes.value.length === 0 || !editors.diff() || diffPending.value) return null;
    const gap = gapSelection.value;
    if (gap && gap.side === activeSide.value) return gap.change;
    return changeAtLine(changes.value, activeSide.value, editors.caretLine(activeSide.value));
  }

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

  function copyChangeOf(change: LineChange, source: Side): void {
    if (!canCopy.value) return;
    const target = otherSide(source);
    const { slots } = editors;
    const text = copyChangeText(slots.left!.getLinesContent(), slots.right!.getLinesContent(), change, source);
    replaceWhole(slots[target]!, text);
    statusText.value = `已复制当前差异段到${SIDE_NAME[target]}侧，Ctrl+S 保存目标文件后生效。`;
  }

  /** The difference on show is going out of date: the overlay closes and a waiting copy is dropped. */
  function dropOutdated(): void {
    closeGap();
    pendingCopy = null;
  }

  /**
   * An overlay opened on a placeholder while the difference was pending holds a change of the older
   * list: it takes the change now at its place, or closes when there is none.
   */
  function followDifference(): void {
    const gap = gapSelection.value;
    if (gap) {
      const change = changes.value.find((c) => afterLine(c, gap.side) === gap.after);
      if (change) gapSelection.value = { ...gap, change };
      else closeGap();
    }
  }

  // ---- missing-lines overlay -------------------------------------------------------------------

  function openGapSelection(side: Side, change: LineChange, rect: DOMRect, after?: number): void {
    const editor = editors.diffSide(side);
    const host = options.wrapEl.value!.getBoundingClientRect();
    const element = editor.getDomNode()!.getBoundingClientRect();
    const layout = editor.getLayoutInfo();
    const line = after ?? afterLine(change, side);
    gapSelection.value = {
      side,
      change,
      after: line,
      left: element.left - host.left + layout.contentLeft,
      top: rect.top - host.top,
      width: layout.contentWidth,
    };
    activeSide.value = side;
    positionLabels[side] = `缺失行（${line} 行后）`;
    detailsRevision.value++;
    void nextTick(() => options.gapInput.value?.focus());
  }

  function closeGap(): void {
    const gap = gapSelection.value;
    if (!gap) return;
    gapSelection.value = null;
    // The side's label goes back to its caret, which may not move when the overlay closes.
    const position = editors.diff() ? editors.sideEditor(gap.side).getPosition() : null;
    if (position) positionLabels[gap.side] = `${position.lineNumber}:${position.column}`;
  }

  function onEditorsPointerDown(event: PointerEvent): void {
    const gapEl = options.gapEl.value;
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

  let pressHost: HTMLElement | null = null;

  /** Presses on the editors' host are looked at before the editors take them. */
  function listen(host: HTMLElement): void {
    pressHost = host;
    host.addEventListener("pointerdown", onEditorsPointerDown, true);
  }

  onScopeDispose(() => {
    pressHost?.removeEventListener("pointerdown", onEditorsPointerDown, true);
    pressHost = null;
  });

  return {
    listen,
    gapSelection,
    canCopy,
    currentChange,
    changeLines,
    copyChange,
    copyPendingChange,
    dropOutdated,
    followDifference,
    openGapSelection,
    closeGap,
    onEditorsPointerDown,
    onGapInput,
    onGapKeydown,
  };
}
