// The workbench's own keys: Ctrl+S, Ctrl+Shift+S, Alt+Down and Alt+Up anywhere on the screen, and
// Escape that no part of an editor took, which leaves the editors for the active side's path box.
import { onScopeDispose, type Ref } from "vue";
import { workbenchKey, type NavigationKind, type Side } from "../../engines/text/textChanges";

export interface TextKeysOptions {
  /** The editors area, whose Escape key presses are looked at. */
  wrapEl: Ref<HTMLElement | null>;
  /** The file strip holding the sides' path boxes. */
  filesEl: Ref<HTMLElement | null>;
  activeSide: Ref<Side>;
  busy: Ref<boolean>;
  confirmOpen: Ref<boolean>;
  saveAll: () => void;
  saveAs: () => void;
  goto: (kind: NavigationKind) => void;
}

export function useTextKeys(options: TextKeysOptions) {
  const { activeSide, busy, confirmOpen } = options;
  let wired: HTMLElement | null = null;

  function onWorkbenchKeydown(event: KeyboardEvent): void {
    const key = workbenchKey(event);
    if (!key) return;
    if (key === "save" || key === "saveAs") {
      event.preventDefault();
      event.stopPropagation();
      if (confirmOpen.value || busy.value) return;
      void (key === "saveAs" ? options.saveAs() : options.saveAll());
      return;
    }
    if (confirmOpen.value || busy.value) return;
    event.preventDefault();
    event.stopPropagation();
    options.goto(key);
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
    options.filesEl.value?.querySelector<HTMLInputElement>(`.text-file-${activeSide.value} input.lk-filepath`)?.focus();
  }

  /** Listens on the window and on the editors area, once it is in the page. */
  function start(): void {
    window.addEventListener("keydown", onWorkbenchKeydown, true);
    wired = options.wrapEl.value;
    wired?.addEventListener("keydown", onEditorsKeydown);
  }

  onScopeDispose(() => {
    window.removeEventListener("keydown", onWorkbenchKeydown, true);
    wired?.removeEventListener("keydown", onEditorsKeydown);
    wired = null;
  });

  return { start };
}
