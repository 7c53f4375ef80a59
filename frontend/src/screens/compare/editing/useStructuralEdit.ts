// The insert/delete dialog for rows and columns of the active side's working copy: its draft from the
// selection, the start typed in it, and the edit it confirms.
import { computed, ref } from "vue";
import { structuralEditValid, structuralNumber, structuralRange, type StructuralAction } from "../compareLogic";
import type { CompareStore } from "../compareStore";
import type { WorkingCopy } from "./useWorkingCopy";

export interface StructuralEditDraft {
  action: StructuralAction;
  axis: "行" | "列";
  at: number;
  count: number;
  startText: string;
}

export type StructuralEditStore = Pick<
  CompareStore,
  "sideMeta" | "sideEditing" | "activeSide" | "selections" | "showNotice"
>;

export interface StructuralEditUses {
  editing: Pick<WorkingCopy, "commitOpenEditors" | "submitEdit">;
}

export function useStructuralEdit(store: StructuralEditStore, { editing }: StructuralEditUses) {
  const { sideMeta, sideEditing, activeSide, selections } = store;
  const structuralEdit = ref<StructuralEditDraft | null>(null);
  const structuralValid = computed(() =>
    structuralEdit.value ? structuralEditValid(structuralEdit.value.startText, structuralEdit.value.count) : false,
  );

  function closeStructuralEdit() {
    structuralEdit.value = null;
  }

  function requestStructuralEdit(action: StructuralEditDraft["action"]) {
    const side = activeSide.value;
    if (!sideMeta[side] || !sideEditing[side]) {
      store.showNotice("请先在目标侧开启“编辑”，并选择单元格。");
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
    if (!(await editing.commitOpenEditors([activeSide.value]))) return;
    await editing.submitEdit(
      activeSide.value,
      draft.action,
      rows ? at : 0,
      rows ? 0 : at,
      structuralNumber(draft.count),
    );
    structuralEdit.value = null;
  }

  return {
    structuralEdit,
    structuralValid,
    requestStructuralEdit,
    onStructuralStart,
    confirmStructuralEdit,
    closeStructuralEdit,
  };
}

export type StructuralEdit = ReturnType<typeof useStructuralEdit>;
