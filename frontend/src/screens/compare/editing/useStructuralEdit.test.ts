// The insert/delete dialog: when it opens, where it starts, what it sends and when it closes.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { GridSelection } from "../grid/paneTypes";
import { committing, stopScopes, withBothSides } from "../composableTesting";
import { useStructuralEdit } from "./useStructuralEdit";

afterEach(stopScopes);

const selection = (row: number, col: number, endRow: number, endCol: number) =>
  ({
    row,
    col,
    endRow,
    endCol,
    index: 0,
    source: null,
    cell: { value: "", kind: "empty", formula: null },
    visible: 0,
  }) as GridSelection;

function dialogInScope(applied = true) {
  const editing = { ...committing(), submitEdit: vi.fn(async () => applied) };
  return { ...withBothSides((store) => useStructuralEdit(store, { editing })), editing };
}

describe("useStructuralEdit", () => {
  it("asks for the edit switch first, then starts at the selection and sends what the dialog says", async () => {
    const { store, result, editing } = dialogInScope();
    result.requestStructuralEdit("insertRows");
    expect(store.noticeText.value).toBe("请先在目标侧开启“编辑”，并选择单元格。");
    expect(result.structuralEdit.value).toBeNull();

    store.sideEditing.left = true;
    store.selections.left = selection(4, 1, 2, 1);
    result.requestStructuralEdit("deleteRows");
    expect(result.structuralEdit.value).toEqual({ action: "deleteRows", axis: "行", at: 2, count: 3, startText: "3" });
    result.onStructuralStart({ target: { value: "" } } as unknown as Event);
    expect(result.structuralValid.value).toBe(false);
    result.onStructuralStart({ target: { value: "6" } } as unknown as Event);
    await result.confirmStructuralEdit();
    expect(editing.submitEdit).toHaveBeenCalledWith("left", "deleteRows", 5, 0, 3);
    expect(result.structuralEdit.value).toBeNull();
  });

  it.each([
    ["rows of C3:E7", "insertRows", selection(2, 2, 6, 4), { axis: "行", at: 2, count: 5 }],
    ["columns of C3:E7", "deleteCols", selection(2, 2, 6, 4), { axis: "列", at: 2, count: 3 }],
    ["no selection", "insertCols", null, { axis: "列", at: 0, count: 1 }],
  ] as const)("the dialog for %s proposes its start and count", (_, action, sel, draft) => {
    const { store, result } = dialogInScope();
    store.sideEditing.right = true;
    store.activeSide.value = "right";
    store.selections.right = sel;
    result.requestStructuralEdit(action);
    expect(result.structuralEdit.value).toMatchObject(draft);
  });

  it("sends a column edit at its column, closes after a refused edit too, and sends nothing while a cell edit is refused", async () => {
    const { store, result, editing } = dialogInScope(false);
    store.sideEditing.left = true;
    store.selections.left = selection(1, 3, 1, 3);
    result.requestStructuralEdit("insertCols");
    await result.confirmStructuralEdit();
    expect(editing.submitEdit).toHaveBeenCalledWith("left", "insertCols", 0, 3, 1);
    expect(result.structuralEdit.value).toBeNull();

    editing.commitOpenEditors.mockResolvedValue(false);
    result.requestStructuralEdit("insertRows");
    await result.confirmStructuralEdit();
    expect(editing.submitEdit).toHaveBeenCalledOnce();
    expect(result.structuralEdit.value).not.toBeNull();
    result.closeStructuralEdit();
    expect(result.structuralEdit.value).toBeNull();
  });
});
