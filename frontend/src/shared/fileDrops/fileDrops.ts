// Files dropped on a tool's window. Only a drop opens anything (a drag passing over does not), and
// only while the screen may start an action; it gives the first two paths: the first for the side the
// user works on, the second for the other one (a screen with one slot takes the first).
import { currentWebview, type FileDropEvent } from "../../bridge";
import { useHostSubscription } from "../useScreenEvents";

export interface DropOptions {
  /** True while a drop opens nothing (a job runs, a question is open). */
  refuse?: () => boolean;
}

export type DropOpen = (paths: string[], event: FileDropEvent) => void;

/** The paths a drop opens: the first two of a "drop", none of any other event. */
export function droppedPaths(event: { type: string; paths?: string[] }): string[] {
  return event.type === "drop" ? (event.paths ?? []).slice(0, 2) : [];
}

/** A host drop handler that calls `open` with the paths of each drop that opens something. */
export function dropHandler(open: DropOpen, options: DropOptions = {}): (event: FileDropEvent) => void {
  return (event) => {
    const paths = droppedPaths(event);
    if (paths.length === 0 || options.refuse?.()) return;
    open(paths, event);
  };
}

/** The screen's drops, from its mount until its scope ends. */
export function useFileDrops(open: DropOpen, options: DropOptions = {}): void {
  useHostSubscription(() => currentWebview().watchFileDrop(dropHandler(open, options)));
}
