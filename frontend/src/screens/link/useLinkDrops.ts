// Files dropped on the window: the first one opens as the main table or as the current node's source,
// by where it landed. Subscribed once the screen is in the page, and ended with it.
import { getCurrentInstance, onMounted, onScopeDispose, type Ref } from "vue";
import {
  currentWebview,
  // A failure is shown as it stands: the back end's message, or a refusal of the page.
  errorText as failureText,
  isDesktopHost,
  type FileDropEvent,
} from "../../bridge";
import type { TableRole } from "./useLinkTables";

export interface LinkDropsSource {
  /** The files section: its second column is the source's. */
  filesEl: Readonly<Ref<HTMLElement | null>>;
  currentNode: Readonly<Ref<number>>;
  busy: Readonly<Ref<boolean>>;
  open: (role: TableRole, path: string) => unknown;
}

export function useLinkDrops({ filesEl, currentNode, busy, open }: LinkDropsSource) {
  let unwatchDrop: (() => void) | null = null;
  let unmounted = false;

  function onDrop(event: FileDropEvent) {
    if (event.type !== "drop" || !event.paths?.length || busy.value) return;
    const path = event.paths[0];
    // Dropped on the source column, or while a later node is shown, the file is the current node's source.
    let role: TableRole = currentNode.value === 0 ? "base" : "source";
    if (event.position && filesEl.value) {
      const ratio = window.devicePixelRatio || 1;
      const hit = document.elementFromPoint(event.position.x / ratio, event.position.y / ratio)?.closest(".lm-file");
      if (hit && hit === filesEl.value.children[1]) role = "source";
    }
    void open(role, path);
  }

  async function watchDrops() {
    if (!isDesktopHost()) return;
    try {
      const stop = await currentWebview().watchFileDrop(onDrop);
      if (unmounted) stop();
      else unwatchDrop = stop;
    } catch (error) {
      console.error("file drops are not available:", failureText(error));
    }
  }

  // In a component, once it is mounted; outside one (a test's scope), at once.
  if (getCurrentInstance()) onMounted(watchDrops);
  else void watchDrops();
  onScopeDispose(() => {
    unmounted = true;
    unwatchDrop?.();
  });
}
