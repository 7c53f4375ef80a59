// The workbench's own keys: Ctrl+S, Ctrl+Shift+S, Alt+Down and Alt+Up anywhere on the screen, and
// Escape that no part of an editor took, which leaves the editors for the active side's path box.
import { onScopeDispose } from "vue";
import { workbenchKey } from "../../engines/text/textChanges";
import { whenMounted } from "../../shared/useScreenEvents";
import type { TextElements } from "./textElements";
import type { TextStore } from "./textStore";
import type { TextSaving } from "./files/useTextSaving";
import type { TextNavigation } from "./navigation/useTextNavigation";

export type TextKeysStore = Pick<TextStore, "activeSide" | "busy" | "confirmOpen">;

export interface TextKeysParts {
  saving: TextSaving;
  navigation: TextNavigation;
}

export function useTextKeys(
  store: TextKeysStore,
  elements: Pick<TextElements, "editorsArea" | "fileStrip">,
  { saving, navigation }: TextKeysParts,
) {
  const { activeSide, busy, confirmOpen } = store;
  let wired: HTMLElement | null = null;

  function onWorkbenchKeydown(event: KeyboardEvent): void {
    const key = workbenchKey(event);
    if (!key) return;
    if (key === "save" || key === "saveAs") {
      event.preventDefault();
      event.stopPropagation();
      if (confirmOpen.value || busy.value) return;
      void (key === "saveAs" ? saving.saveText(activeSide.value, true) : saving.saveAllTexts());
      return;
    }
    if (confirmOpen.value || busy.value) return;
    event.preventDefault();
    event.stopPropagation();
    navigation.gotoLineChange(key);
  }

  /**
   * Escape that no part of an editor took (its find box, a selection, several carets take it first and
   * stop it there) leaves the editors for the active side's path box, from where Tab and Shift+Tab
   * reach the file strip and the toolbar. The editor's text area marks every Escape as handled, so
   * only a stopped one counts as taken.
   */
  function onEditorsKeydown(event: KeyboardEvent): void {
    if (event.key !== "Escape" || event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
    const target = event.target;
    if (!(target instanceof HTMLElement) || !target.closest(".monaco-editor")) return;
    event.preventDefault();
    elements.fileStrip.value
      ?.querySelector<HTMLInputElement>(`.text-file-${activeSide.value} input.lk-filepath`)
      ?.focus();
  }

  // Listens on the window and on the editors area, once it is in the page.
  whenMounted(() => {
    window.addEventListener("keydown", onWorkbenchKeydown, true);
    wired = elements.editorsArea.value;
    wired?.addEventListener("keydown", onEditorsKeydown);
  });

  onScopeDispose(() => {
    window.removeEventListener("keydown", onWorkbenchKeydown, true);
    wired?.removeEventListener("keydown", onEditorsKeydown);
    wired = null;
  });
}
