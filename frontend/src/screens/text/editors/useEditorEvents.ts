// What the editors' focus, caret and scrolling do on the screen: the active side follows the focus and
// the caret, the caret labels and the details follow the caret, the plain editors scroll together
// under "same", and the status says what the Tab key does after Ctrl+M.
import { otherSide, SIDES, type Side } from "../../../shared/sides/sides";
import { whenMounted } from "../../../shared/useScreenEvents";
import { onTabFocusChange } from "../editorSetup";
import type { TextStore } from "../textStore";
import type { Editor, TextEditors } from "./useTextEditors";

export type EditorEventsStore = Pick<
  TextStore,
  "displayFilter" | "setActiveSide" | "showPosition" | "refreshDetails" | "showStatus"
>;

export function useEditorEvents(store: EditorEventsStore, editors: TextEditors) {
  const { displayFilter } = store;
  let mirroring = false;

  /** Wires one editor; its listeners are disposed with the editors. */
  function wireEditor(editor: Editor, side: Side, isPlain: boolean): void {
    editors.track(
      editor.onDidFocusEditorText(() => {
        store.setActiveSide(side);
        store.refreshDetails();
      }),
      editor.onDidChangeCursorPosition((event) => {
        if (editor.hasTextFocus()) store.setActiveSide(side);
        store.showPosition(side, `${event.position.lineNumber}:${event.position.column}`);
        store.refreshDetails();
      }),
    );
    if (!isPlain) return;
    editors.track(
      editor.onDidScrollChange((event) => {
        if (!event.scrollTopChanged && !event.scrollLeftChanged) return;
        if (displayFilter.value === "same" && !mirroring) {
          mirroring = true;
          try {
            editors.plain[otherSide(side)]!.setScrollPosition({
              scrollTop: event.scrollTop,
              scrollLeft: event.scrollLeft,
            });
          } finally {
            mirroring = false;
          }
        }
      }),
    );
  }

  whenMounted(() => {
    for (const side of SIDES) {
      wireEditor(editors.diffSide(side), side, false);
      wireEditor(editors.plain[side]!, side, true);
    }
    editors.track(
      onTabFocusChange((moves) => {
        store.showStatus(
          moves
            ? "Tab 键现在移到下一个控件；再按 Ctrl+M 恢复在编辑器中输入 Tab。"
            : "Tab 键现在在编辑器中输入；Ctrl+M 切换为移到下一个控件，Esc 离开编辑器。",
        );
      }),
    );
  });
}
