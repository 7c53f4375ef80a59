// The screen's keyboard commands, heard on the window while the screen is shown.
import { compareKeyCommand, type CompareKeyCommand } from "../compareLogic";
import { useWindowListener } from "../../../shared/useScreenEvents";

function isField(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  return !!el && ["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName);
}

/** Calls the handler of each command key; every command but closing the menu takes the key. */
export function useCompareKeys(handlers: Record<CompareKeyCommand, () => void>) {
  function onCompareKeydown(event: KeyboardEvent) {
    const command = compareKeyCommand(event, isField(event.target));
    if (command === null) return;
    if (command !== "closeMenu") event.preventDefault();
    handlers[command]();
  }

  useWindowListener("keydown", onCompareKeydown);
  return { onCompareKeydown };
}
