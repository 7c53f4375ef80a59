// The insert/delete dialog for rows and columns of the active side's working copy: its draft from the
// selection, the start typed in it, and the edit it confirms.
import { computed, ref } from "vue";
import type { EditAction, Side } from "../../bridge";
import { structuralEditValid, structuralNumber, structuralRange, type StructuralAction } from "./compareLogic";
import type { CompareState } from "./useCompareState";

export interface StructuralEditDraft {
  action: StructuralAction;
  axis: "行" | "列";
  at: number;
  count: number;
  startText: string;
}

export interface StructuralEditHooks {
  /** Commits the panes' open cell editors; false when an edit was refused. */
  commitOpenEditors: (sides?: Side[]) => Promise<boolean>;
  submitEdit: (side: Side, action: EditAction, row?: number, col?: number, count?: number) => Promise<boolean>;
}

export function useStructuralEdit(state: CompareState, hooks: StructuralEditHooks) {
  const { sideMeta, sideEditing, noticeText, activeSide, selections } = state;
  const structuralEdit = ref<StructuralEditDraft | null>(null);
  const structuralValid = computed(() =>
    structuralEdit.value ? structuralEditValid(structuralEdit.value.startText, structuralEdit.value.count) : false,
  );

  function requestStructuralEdit(action: StructuralEditDraft["action"]) {
    const side = activeSide.value;
    if (!sideMeta[side] || !sideEditing[side]) {
      noticeText.value = "请先在目标侧开启“编辑”，并选择单元格。";
      return;
    }
    const { rows, at, count } = structuralRange(action, selections[side]);
    structuralEdit.value = { action, axis: rows ? "行" : "列", at, count, startText: String(at + 1) };
  }

  function onStructuralStart(event: Event) {
    const draft = structuralEdit.value;
    if (!draft) return;
    draft.startText = (event.target as HTMLInputElement).value;
    draft.at = Math.max(0, Number(draft.startText) - 1);
  }

  async function confirmStructuralEdit() {
    const draft = structuralEdit.value;
    if (!draft || !structuralValid.value) return;
    const rows = draft.axis === "行";
    const at = structuralNumber(draft.at);
    if (!(await hooks.commitOpenEditors([activeSide.value]))) return;
    await hooks.submitEdit(activeSide.value, draft.action, rows ? at : 0, rows ? 0 : at, structuralNumber(draft.count));
    structuralEdit.value = null;
  }

  return { structuralEdit, structuralValid, requestStructuralEdit, onStructuralStart, confirmStructuralEdit };
}
