// Timeouts and animation frames that end with the scope that asked for them: a screen that is gone
// leaves none behind.
import { onScopeDispose } from "vue";

export function useScopedTimers() {
  const timers = new Set<ReturnType<typeof setTimeout>>();
  const frames = new Set<number>();

  function timeout(callback: () => void, ms: number): ReturnType<typeof setTimeout> {
    const id = setTimeout(() => {
      timers.delete(id);
      callback();
    }, ms);
    timers.add(id);
    return id;
  }

  function cancelTimeout(id: ReturnType<typeof setTimeout>): void {
    clearTimeout(id);
    timers.delete(id);
  }

  function frame(callback: () => void): number {
    const id = requestAnimationFrame(() => {
      frames.delete(id);
      callback();
    });
    frames.add(id);
    return id;
  }

  function cancelFrame(id: number): void {
    cancelAnimationFrame(id);
    frames.delete(id);
  }

  /** Resolves in a task of its own; never, once the scope is gone. */
  const nextTask = () => new Promise<void>((resolve) => timeout(resolve, 0));

  onScopeDispose(() => {
    for (const id of timers) clearTimeout(id);
    for (const id of frames) cancelAnimationFrame(id);
    timers.clear();
    frames.clear();
  });

  return { timeout, cancelTimeout, frame, cancelFrame, nextTask };
}
