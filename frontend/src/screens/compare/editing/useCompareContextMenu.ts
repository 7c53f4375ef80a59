// The panes' context menu: where it opens, its caption naming the side and cell, and its dismissal
// by a pointer press outside it.
import { computed, ref } from "vue";
import type { Side } from "../../../bridge";
import { columnLabel } from "../../../shared/columnLabel";
import { contextMenuPoint, sideName } from "../compareLogic";
import type { CompareStore } from "../compareStore";

export type ContextMenuStore = Pick<CompareStore, "activeSide" | "selections" | "setActiveSide">;

export function useCompareContextMenu(store: ContextMenuStore) {
  const { activeSide, selections } = store;
  const contextMenuAt = ref<{ x: number; y: number } | null>(null);
  const contextCaption = computed(() => {
    const sel = selections[activeSide.value];
    return `${sideName(activeSide.value)}侧 · ${sel ? `${columnLabel(sel.col)}${sel.row + 1}` : "工作表"}`;
  });

  function openContextMenu(side: Side, point: { x: number; y: number }) {
    store.setActiveSide(side);
    contextMenuAt.value = contextMenuPoint(point, window.innerWidth, window.innerHeight);
  }

  function dismissContextMenu(event: PointerEvent) {
    const target = event.target as Element | null;
    if (target?.closest?.(".context-menu")) return;
    contextMenuAt.value = null;
  }

  function closeContextMenu() {
    contextMenuAt.value = null;
  }

  function menuAction(action: () => void) {
    contextMenuAt.value = null;
    action();
  }

  return { contextMenuAt, contextCaption, openContextMenu, dismissContextMenu, closeContextMenu, menuAction };
}

export type CompareContextMenu = ReturnType<typeof useCompareContextMenu>;
