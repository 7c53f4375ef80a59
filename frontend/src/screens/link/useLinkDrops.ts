// Files dropped on the window: the first one opens as the main table or as the current node's source,
// by where it landed. Subscribed once the screen is in the page, and ended with it.
import type { Ref } from "vue";
import { isDesktopHost, type FileDropEvent } from "../../bridge";
import { useFileDrops } from "../../shared/fileDrops/fileDrops";
import type { TableRole } from "./useLinkTables";

export interface LinkDropsSource {
  /** The files section: its second column is the source's. */
  filesEl: Readonly<Ref<HTMLElement | null>>;
  currentNode: Readonly<Ref<number>>;
  busy: Readonly<Ref<boolean>>;
  open: (role: TableRole, path: string) => unknown;
}

export function useLinkDrops({ filesEl, currentNode, busy, open }: LinkDropsSource) {
  function onDrop([path]: string[], event: FileDropEvent) {
    // Dropped on the source column, or while a later node is shown, the file is the current node's source.
    let role: TableRole = currentNode.value === 0 ? "base" : "source";
    if (event.position && filesEl.value) {
      const ratio = window.devicePixelRatio || 1;
      const hit = document.elementFromPoint(event.position.x / ratio, event.position.y / ratio)?.closest(".lm-file");
      if (hit && hit === filesEl.value.children[1]) role = "source";
    }
    void open(role, path);
  }

  if (isDesktopHost()) useFileDrops(onDrop, { refuse: () => busy.value });
}
