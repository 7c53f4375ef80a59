// Files dropped on the window: the first one opens as the main table or as the current node's source,
// by where it landed. Subscribed once the screen is in the page, and ended with it.
import { ref } from "vue";
import { isDesktopHost, type FileDropEvent } from "../../../bridge";
import { useFileDrops } from "../../../shared";
import type { LinkStore } from "../linkStore";
import type { TableRole, UseLinkTables } from "./useLinkTables";

export type LinkDropsStore = Pick<LinkStore, "currentNode" | "busy">;

export function useLinkDrops(store: LinkDropsStore, tables: Pick<UseLinkTables, "openLinkTable">) {
  /** The files section (bound by the view that shows it): its second column is the source's. */
  const filesEl = ref<HTMLElement | null>(null);

  function onDrop([path]: string[], event: FileDropEvent) {
    // Dropped on the source column, or while a later node is shown, the file is the current node's source.
    let role: TableRole = store.currentNode.value === 0 ? "base" : "source";
    if (event.position && filesEl.value) {
      const ratio = window.devicePixelRatio || 1;
      const hit = document.elementFromPoint(event.position.x / ratio, event.position.y / ratio)?.closest(".lm-file");
      if (hit && hit === filesEl.value.children[1]) role = "source";
    }
    void tables.openLinkTable(role, path);
  }

  if (isDesktopHost()) useFileDrops(onDrop, { refuse: () => store.busy.value });

  return { filesEl };
}

export type UseLinkDrops = ReturnType<typeof useLinkDrops>;
