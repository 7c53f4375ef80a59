// One side's file as a screen holds it: the text of its path box beside the file that is loaded.
import { computed, ref, type ComputedRef, type Ref } from "vue";
import { shownPath } from "../../bridge/pagePath";
import { fileNameOf, pathBoxState, type PathBoxState } from "./paths";

export interface FileSideSource<F> {
  /** The file the side holds now (null or undefined for none); read reactively. */
  loaded: () => F | null | undefined;
  /** Its path; defaults to the file's `path`. */
  pathOf?: (file: F) => string;
  /** Its name for captions and titles; defaults to the file's `name`, else the path's last part. */
  nameOf?: (file: F) => string;
  /** The path box's text, when the screen keeps it itself; else the composable holds one. */
  text?: Ref<string>;
}

export interface FileSide {
  /** The path box's text (bind it to `FileSide`'s v-model). */
  text: Ref<string>;
  /** The loaded file's path and name ("" for none). */
  loadedPath: ComputedRef<string>;
  loadedName: ComputedRef<string>;
  state: ComputedRef<PathBoxState>;
  /** The box holds text that is not the loaded file. */
  unopened: ComputedRef<boolean>;
  /** After a successful open or reload: the box shows the path the back end read. */
  showLoaded(): void;
  /** A label naming the loaded file it acts on ("重新读取：a.txt"), or the label alone without one. */
  actionTitle(label: string): string;
}

type Named = { path?: unknown; name?: unknown };

export function useFileSide<F>(source: FileSideSource<F>): FileSide {
  const pathOf = source.pathOf ?? ((file: F) => String((file as Named).path ?? ""));
  const nameOf =
    source.nameOf ??
    ((file: F) => {
      const name = (file as Named).name;
      return typeof name === "string" && name !== "" ? name : fileNameOf(shownPath(pathOf(file)));
    });
  const text = source.text ?? ref("");
  const loadedPath = computed(() => {
    const file = source.loaded();
    return file ? pathOf(file) : "";
  });
  const loadedName = computed(() => {
    const file = source.loaded();
    return file ? nameOf(file) : "";
  });
  const state = computed(() => pathBoxState(text.value, loadedPath.value));
  return {
    text,
    loadedPath,
    loadedName,
    state,
    unopened: computed(() => state.value === "unopened"),
    showLoaded() {
      text.value = loadedPath.value;
    },
    actionTitle(label: string) {
      return loadedName.value ? `${label}：${loadedName.value}` : label;
    },
  };
}
