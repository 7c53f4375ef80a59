// Window listeners and host event subscriptions of the screens, which live from a screen's mount to
// the end of its scope. Outside a component (a test's effect scope) they start at once.
import { getCurrentInstance, onMounted, onScopeDispose } from "vue";
import { errorText as textOf } from "../bridge";

/** Runs `start` when the component mounts, or at once when there is no component. */
export function whenMounted(start: () => void): void {
  if (getCurrentInstance()) onMounted(start);
  else start();
}

/** A window event listener from mount until the scope ends. */
export function useWindowListener<K extends keyof WindowEventMap>(
  type: K,
  listener: (event: WindowEventMap[K]) => void,
): void {
  whenMounted(() => window.addEventListener(type, listener));
  onScopeDispose(() => window.removeEventListener(type, listener));
}

/**
 * A host event subscription from mount until the scope ends. One whose answer comes after the end is
 * ended at once; a failed one is logged.
 */
export function useHostSubscription(start: () => Promise<() => void>): void {
  let active = false;
  let end: (() => void) | null = null;
  whenMounted(() => {
    active = true;
    start().then(
      (stop) => (active ? (end = stop) : stop()),
      (error) => console.error("host subscription failed:", textOf(error)),
    );
  });
  onScopeDispose(() => {
    active = false;
    end?.();
    end = null;
  });
}
