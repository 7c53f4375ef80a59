// Moving from change to change, the missing-lines overlay a move onto lines the active side lacks
// opens, and the details pane with the lines under the caret of both sides.
import { computed, type Ref } from "vue";
import {
  detailTexts,
  limitDetailLines,
  lineAt,
  navigationTarget,
  sideEnd,
  sideStart,
  zoneAfterLine,
  type DisplayFilter,
  type LineChange,
  type NavigationKind,
  type Side,
} from "../../engines/text/textChanges";
import type { TextFile } from "../../bridge";
import { monaco } from "./editorSetup";
import { useScopedTimers } from "./scopedTimers";
import type { GapSelection } from "./useTextCopying";
import { SIDES, type TextEditors } from "./useTextEditors";

// Frames to wait at most for the placeholder of a change the caret moved to: the editor may lay it
// out a frame or two after the move on a busy machine.
export const PLACEHOLDER_FRAMES = 5;

export interface TextNavigationOptions {
  editors: TextEditors;
  files: Record<Side, TextFile | null>;
  changes: Ref<LineChange[]>;
  changeCount: Ref<number>;
  diffPending: Ref<boolean>;
  filterSwitching: Ref<boolean>;
  displayFilter: Ref<DisplayFilter>;
  activeSide: Ref<Side>;
  detailsRevision: Ref<number>;
  positionLabels: Record<Side, string>;
  ready: Ref<boolean>;
  gapSelection: Ref<GapSelection | null>;
  currentChange: () => LineChange | null;
  changeLines: (side: Side, change: LineChange) => string[];
  openGapSelection: (side: Side, change: LineChange, rect: DOMRect) => void;
}

export function useTextNavigation(options: TextNavigationOptions) {
  const { editors, changes, changeCount, diffPending, filterSwitching, displayFilter, activeSide } = options;
  const { detailsRevision, positionLabels } = options;
  const { frame } = useScopedTimers();

  // Counts navigation steps: a wait for a placeholder ends when a newer step has been taken.
  let placeholderTicket = 0;

  function gotoLineChange(kind: NavigationKind): void {
    if (changes.value.length === 0 || displayFilter.value === "same" || filterSwitching.value || !editors.diff()) return;
    const side = activeSide.value;
    const target = navigationTarget(changes.value, side, editors.caretLine(side), kind);
    if (!target) return;
    for (const s of SIDES) {
      const editor = editors.sideEditor(s);
      const line = Math.max(1, sideStart(target, s));
      editor.setPosition({ lineNumber: line, column: 1 });
      editor.revealLineInCenter(line);
    }
    editors.sideEditor(side).focus();
    placeholderTicket++;
    if (sideEnd(target, side) === 0) openPlaceholderOf(side, target, placeholderTicket, PLACEHOLDER_FRAMES);
    detailsRevision.value++;
  }

  /** Opens the missing-lines overlay on the change's placeholder once it is laid out. */
  function openPlaceholderOf(side: Side, target: LineChange, ticket: number, frames: number): void {
    const list = changes.value;
    frame(() => {
      if (editors.isGone() || !editors.diff() || ticket !== placeholderTicket || changes.value !== list) return;
      const editor = editors.diffSide(side);
      for (const zone of editor.getDomNode()?.querySelectorAll<HTMLElement>(".diagonal-fill") ?? []) {
        const rect = zone.getBoundingClientRect();
        // Placeholders out of sight are not drawn, and the library keeps zones of no height as well:
        // only a drawn placeholder is worth a hit test (a large difference has thousands of the others).
        if (rect.height === 0) continue;
        const hit = editor.getTargetAtClientPoint(rect.left + Math.min(20, rect.width / 2), rect.top + rect.height / 2);
        if (
          hit?.type === monaco.editor.MouseTargetType.CONTENT_VIEW_ZONE &&
          zoneAfterLine(hit.detail) === sideStart(target, side)
        ) {
          options.openGapSelection(side, target, rect);
          return;
        }
      }
      if (frames > 1) openPlaceholderOf(side, target, ticket, frames - 1);
    });
  }

  const current = computed(() => {
    void detailsRevision.value;
    void positionLabels.left;
    void positionLabels.right;
    void displayFilter.value;
    return options.ready.value ? options.currentChange() : null;
  });

  const navigationDisabled = computed(
    () => changeCount.value === 0 || diffPending.value || displayFilter.value === "same" || filterSwitching.value,
  );

  // ---- details pane ----------------------------------------------------------------------------

  const details = computed<[string, string]>(() => {
    const [left, right] = detailsOfCaret();
    return [limitDetailLines(left), limitDetailLines(right)];
  });

  function detailsOfCaret(): [string, string] {
    void detailsRevision.value;
    if (!options.ready.value || !editors.diff()) return ["", ""];
    const side = activeSide.value;
    const gap = options.gapSelection.value;
    if (gap && gap.side === side) {
      return [options.changeLines("left", gap.change).join("\n"), options.changeLines("right", gap.change).join("\n")];
    }
    const line = editors.caretLine(side);
    const { files } = options;
    const { slots } = editors;
    if (diffPending.value) {
      const own = lineAt(slots[side], line - 1);
      return side === "left" ? [own, ""] : ["", own];
    }
    return detailTexts(files.left ? slots.left : null, files.right ? slots.right : null, changes.value, side, line);
  }

  return { gotoLineChange, current, navigationDisabled, details };
}
