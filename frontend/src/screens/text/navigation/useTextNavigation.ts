// Moving from change to change: both sides' carets go to the change, and a move onto lines the
// active side lacks opens the missing-lines overlay on their placeholder once it is laid out.
import { computed } from "vue";
import {
  navigationTarget,
  sideEnd,
  sideStart,
  zoneAfterLine,
  type LineChange,
  type NavigationKind,
} from "../../../engines/text/textChanges";
import { SIDES, type Side } from "../../../shared/sides/sides";
import { monaco } from "../editorSetup";
import { useScopedTimers } from "../scopedTimers";
import type { TextStore } from "../textStore";
import type { MissingLines } from "../copying/useMissingLines";
import type { TextEditors } from "../editors/useTextEditors";

// Frames to wait at most for the placeholder of a change the caret moved to: the editor may lay it
// out a frame or two after the move on a busy machine.
export const PLACEHOLDER_FRAMES = 5;

export type TextNavigationStore = Pick<
  TextStore,
  "changes" | "changeCount" | "diffPending" | "filterSwitching" | "displayFilter" | "activeSide" | "refreshDetails"
>;

export function useTextNavigation(store: TextNavigationStore, editors: TextEditors, { gap }: { gap: MissingLines }) {
  const { changes, changeCount, diffPending, filterSwitching, displayFilter, activeSide } = store;
  const { frame } = useScopedTimers();

  // Counts navigation steps: a wait for a placeholder ends when a newer step has been taken.
  let placeholderTicket = 0;

  function gotoLineChange(kind: NavigationKind): void {
    if (changes.value.length === 0 || displayFilter.value === "same" || filterSwitching.value || !editors.diff())
      return;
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
    store.refreshDetails();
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
          gap.openGapSelection(side, target, rect);
          return;
        }
      }
      if (frames > 1) openPlaceholderOf(side, target, ticket, frames - 1);
    });
  }

  const navigationDisabled = computed(
    () => changeCount.value === 0 || diffPending.value || displayFilter.value === "same" || filterSwitching.value,
  );

  return { gotoLineChange, navigationDisabled };
}

export type TextNavigation = ReturnType<typeof useTextNavigation>;
