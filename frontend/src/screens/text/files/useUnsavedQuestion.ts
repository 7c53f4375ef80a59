// The question about a side's unsaved text that opening, reloading, leaving and closing the window ask
// first: "保存" saves (and lets the action go on only when the save succeeded), "不保存" goes on, "取消"
// stops it. One question at a time; one still waiting when the screen goes is answered "取消".
import { computed, nextTick, onScopeDispose } from "vue";
import type { Side } from "../../../shared/sides/sides";
import type { TextStore } from "../textStore";
import type { TextSaving } from "./useTextSaving";

export type Answer = "save" | "discard" | "cancel";

export type UnsavedQuestionStore = Pick<
  TextStore,
  "files" | "dirty" | "confirmOpen" | "confirmSide" | "openQuestion" | "closeQuestion"
>;

export function useUnsavedQuestion(store: UnsavedQuestionStore, { saving }: { saving: TextSaving }) {
  let waitingAnswer: ((answer: Answer) => void) | null = null;
  let focusBeforeConfirm: Element | null = null;
  let ended = false;

  /** Asks about the side's unsaved text; true when the action that asks may go on. */
  async function confirmSave(side: Side): Promise<boolean> {
    if (!store.dirty[side]) return true;
    // The dialog takes the focus; once it is gone the focus goes back where it was (the caret of the
    // editor being typed in, a path box), so that typing goes on there after "取消". A question that
    // follows another one at once (leaving asks for each side) keeps the place taken by the first.
    focusBeforeConfirm ??= document.activeElement;
    store.openQuestion(side);
    const answer = await new Promise<Answer>((resolve) => {
      waitingAnswer = resolve;
    });
    waitingAnswer = null;
    store.closeQuestion();
    void nextTick(() => {
      if (ended || store.confirmOpen.value) return;
      const focused = focusBeforeConfirm;
      focusBeforeConfirm = null;
      if (focused instanceof HTMLElement && focused.isConnected) focused.focus();
    });
    if (answer === "cancel") return false;
    if (answer === "discard") return true;
    await saving.saveText(side);
    return !store.dirty[side];
  }

  /** Asks about both sides' unsaved texts, left first; true when the action may go on. */
  async function leaveAllowed(): Promise<boolean> {
    return (await confirmSave("left")) && (await confirmSave("right"));
  }

  function answerConfirm(answer: Answer): void {
    waitingAnswer?.(answer);
  }

  /** The file the question names: its name, or "文本" for a side without one. */
  const confirmName = computed(() => store.files[store.confirmSide.value]?.name ?? "文本");

  onScopeDispose(() => {
    ended = true;
    waitingAnswer?.("cancel");
  });

  return { confirmSave, leaveAllowed, answerConfirm, confirmName };
}

export type UnsavedQuestion = ReturnType<typeof useUnsavedQuestion>;
