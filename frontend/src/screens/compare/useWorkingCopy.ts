// Editing a side's working copy: the edit switch, the panes' cell editors, one edit sent to the back
// end with what it shifts in the rules, and undo and redo.
import { computed } from "vue";
import { commands } from "../../bridge";
import type { EditAction, Side } from "../../bridge";
import { shiftHeaderAndStart } from "./compareLogic";
import type { GridEdit } from "./paneTypes";
import { SIDES, type CompareState } from "./useCompareState";

export interface WorkingCopyHooks {
  scheduleAutoCompare: () => void;
}

export function useWorkingCopy(state: CompareState, hooks: WorkingCopyHooks) {
  const { sideMeta, sideEditing, rules, busy, statusText, errorText, noticeText, rulesOpen, activeSide } = state;
  const { hasResult, revision, filter, searchInput, appliedSearch, activeMeta, grid, metaHeader, setMeta } = state;
  const { showError, invalidateResult } = state;

  const canUndo = computed(() => !busy.value && !!activeMeta.value && activeMeta.value.undo > 0);
  const canRedo = computed(() => !busy.value && !!activeMeta.value && activeMeta.value.redo > 0);

  // ---- the panes' cell editors -----------------------------------------------------------------
  // The outcome of the last edit a pane raised: true once applied.
  let lastGridEdit: Promise<boolean> = Promise.resolve(true);

  // Commits the text of an open cell editor as Enter does, before an action that would close the
  // editor or that works on the working copy. False when an edit was refused: its editor stays open
  // with the text and the message, and the action stops.
  async function commitOpenEditors(sides: readonly Side[] = SIDES): Promise<boolean> {
    for (const side of sides) {
      const g = grid(side);
      if (!g?.commitEdit()) continue;
      if (!(await lastGridEdit)) {
        g.focusEditor();
        return false;
      }
    }
    return true;
  }

  async function toggleEditMode(side: Side) {
    if (busy.value || !sideMeta[side]) return;
    // Ending the edit commits the cell being typed in; a refused value keeps the side in edit mode.
    if (sideEditing[side] && (!(await commitOpenEditors([side])) || busy.value)) return;
    sideEditing[side] = !sideEditing[side];
    activeSide.value = side;
    if (sideEditing[side]) {
      filter.value = "all";
      appliedSearch.value = "";
      searchInput.value = "";
    }
    revision.value++;
    if (!hasResult.value) hooks.scheduleAutoCompare();
  }

  async function onEditSwitch(side: Side, event: Event) {
    const box = event.target as HTMLInputElement;
    box.checked = sideEditing[side];
    await toggleEditMode(side);
    box.checked = sideEditing[side];
  }

  /** Applies one edit to a side's working copy; true when the back end applied it. */
  async function submitEdit(
    side: Side,
    action: EditAction,
    row = 0,
    col = 0,
    count = 1,
    values: GridEdit["values"] = [],
  ): Promise<boolean> {
    const meta = sideMeta[side];
    if (busy.value || !meta) return false;
    busy.value = true;
    errorText.value = "";
    let applied = false;
    try {
      setMeta(side, await commands.edit({ side, request: { action, row, col, count, values, version: meta.version } }));
      applied = true;
      if (action === "insertRows" || action === "deleteRows") {
        const [hk, sk] = side === "left" ? (["headerLeft", "startLeft"] as const) : (["headerRight", "startRight"] as const);
        const shifted = shiftHeaderAndStart(action, row, count, rules[hk], rules[sk]);
        if (shifted.headerDeleted) {
          noticeText.value = "表头行已删除，请在比较规则中重新确认表头、数据范围和字段映射。";
          rulesOpen.value = true;
        }
        rules[hk] = shifted.header;
        rules[sk] = shifted.start;
      }
      if (action === "undo" || action === "redo") {
        noticeText.value = "已恢复数据，请确认表头和数据起始行；关闭规则并结束编辑后自动对比。";
        rulesOpen.value = true;
      }
      setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
      invalidateResult();
      statusText.value = "工作副本已修改 · 结束编辑后自动对比";
    } catch (error) {
      // An applied change leaves the result stale even when reading the headers afterwards failed.
      if (applied) invalidateResult();
      showError(error);
    } finally {
      busy.value = false;
    }
    return applied;
  }

  function onGridEdit(side: Side, change: GridEdit) {
    if (busy.value) {
      lastGridEdit = Promise.resolve(false);
      return;
    }
    lastGridEdit = submitEdit(side, "cells", change.row, change.col, 1, change.values);
  }

  async function undoRedo(action: "undo" | "redo") {
    if (!(action === "undo" ? canUndo.value : canRedo.value)) return;
    const side = activeSide.value;
    // A cell being typed in is committed first, so undo takes back that text, which redo restores.
    if (!(await commitOpenEditors([side])) || busy.value) return;
    if (!(action === "undo" ? canUndo.value : canRedo.value)) return;
    void submitEdit(side, action);
  }

  return { canUndo, canRedo, commitOpenEditors, toggleEditMode, onEditSwitch, submitEdit, onGridEdit, undoRedo };
}
