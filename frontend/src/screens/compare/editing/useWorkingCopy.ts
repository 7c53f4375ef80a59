// Editing a side's working copy: the edit switch, the panes' cell editors, one edit sent to the back
// end with what it shifts in the rules, and undo and redo.
import { computed } from "vue";
import { commands } from "../../../bridge";
import type { EditAction, Side } from "../../../bridge";
import { SIDES } from "../../../shared/sides/sides";
import { shiftHeaderAndStart } from "../compareLogic";
import type { CompareStore } from "../compareStore";
import type { GridEdit } from "../grid/paneTypes";

export type WorkingCopyStore = Pick<
  CompareStore,
  | "sideMeta"
  | "sideEditing"
  | "rules"
  | "busy"
  | "activeSide"
  | "activeMeta"
  | "grid"
  | "metaHeader"
  | "runJob"
  | "clearError"
  | "showError"
  | "showNotice"
  | "showStatus"
  | "setMeta"
  | "setEditing"
  | "setActiveSide"
  | "setFilter"
  | "setSearch"
  | "setRulesOpen"
  | "setHeaderAndStart"
  | "refetchPanes"
  | "invalidateResult"
>;

export function useWorkingCopy(store: WorkingCopyStore) {
  const { sideMeta, sideEditing, rules, busy, activeSide, activeMeta, grid, metaHeader } = store;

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

  /** Flips a side's edit switch; answers whether it flipped. */
  async function toggleEditMode(side: Side): Promise<boolean> {
    if (busy.value || !sideMeta[side]) return false;
    // Ending the edit commits the cell being typed in; a refused value keeps the side in edit mode.
    if (sideEditing[side] && (!(await commitOpenEditors([side])) || busy.value)) return false;
    store.setEditing(side, !sideEditing[side]);
    store.setActiveSide(side);
    // The panes show every row of the sheets while a side is edited.
    if (sideEditing[side]) {
      store.setFilter("all");
      store.setSearch("", "");
    }
    store.refetchPanes();
    return true;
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
    let applied = false;
    // A notice about the rules stays while the user edits; an earlier error goes.
    await store.runJob(
      async () => {
        store.clearError();
        store.setMeta(
          side,
          await commands.edit({ side, request: { action, row, col, count, values, version: meta.version } }),
        );
        applied = true;
        if (action === "insertRows" || action === "deleteRows") {
          const [header, start] =
            side === "left" ? [rules.headerLeft, rules.startLeft] : [rules.headerRight, rules.startRight];
          const shifted = shiftHeaderAndStart(action, row, count, header, start);
          if (shifted.headerDeleted) {
            store.showNotice("表头行已删除，请在比较规则中重新确认表头、数据范围和字段映射。");
            store.setRulesOpen(true);
          }
          store.setHeaderAndStart(side, shifted.header, shifted.start);
        }
        if (action === "undo" || action === "redo") {
          store.showNotice("已恢复数据，请确认表头和数据起始行；关闭规则并结束编辑后自动对比。");
          store.setRulesOpen(true);
        }
        store.setMeta(side, await commands.getMeta({ side, header: metaHeader(side) }));
        store.invalidateResult();
        store.showStatus("工作副本已修改 · 结束编辑后自动对比");
      },
      {
        keepMessages: true,
        failed: (error) => {
          // An applied change leaves the result stale even when reading the headers afterwards failed.
          if (applied) store.invalidateResult();
          store.showError(error);
        },
      },
    );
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

  return { canUndo, canRedo, commitOpenEditors, toggleEditMode, submitEdit, onGridEdit, undoRedo };
}

export type WorkingCopy = ReturnType<typeof useWorkingCopy>;
