// The panes' context menu: where it opens, the side and cell it names, and when it closes.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { GridSelection } from "../grid/paneTypes";
import { inScope, stopScopes } from "../composableTesting";
import { useCompareContextMenu } from "./useCompareContextMenu";

afterEach(() => {
  stopScopes();
  document.body.innerHTML = "";
});

const selection = (row: number, col: number) =>
  ({
    row,
    col,
    endRow: row,
    endCol: col,
    index: -1,
    source: null,
    cell: { value: "", kind: "empty", formula: null },
    visible: row,
  }) as GridSelection;

describe("useCompareContextMenu", () => {
  it("names the side and cell it acts on, and stays open for a press inside it", () => {
    const { store, result } = inScope((store) => useCompareContextMenu(store));
    result.openContextMenu("right", { x: 5, y: 5 });
    expect(store.activeSide.value).toBe("right");
    expect(result.contextCaption.value).toBe("右侧 · 工作表");
    store.selections.right = selection(2, 27);
    expect(result.contextCaption.value).toBe("右侧 · AB3");
    document.body.innerHTML = '<div class="context-menu"><button></button></div><p></p>';
    result.dismissContextMenu({ target: document.querySelector("button") } as unknown as PointerEvent);
    expect(result.contextMenuAt.value).toEqual({ x: 5, y: 5 });
    result.dismissContextMenu({ target: document.querySelector("p") } as unknown as PointerEvent);
    expect(result.contextMenuAt.value).toBeNull();
  });

  it("opens inside the window and closes before the chosen item runs", () => {
    const { result } = inScope((store) => useCompareContextMenu(store));
    result.openContextMenu("left", { x: window.innerWidth - 10, y: -20 });
    expect(result.contextMenuAt.value).toEqual({ x: window.innerWidth - 210, y: 0 });
    const action = vi.fn(() => expect(result.contextMenuAt.value).toBeNull());
    result.menuAction(action);
    expect(action).toHaveBeenCalledOnce();
  });
});
