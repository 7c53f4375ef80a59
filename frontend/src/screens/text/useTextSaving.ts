// Saving the sides' texts and the question about unsaved text that opening, reloading, leaving and
// closing the window ask first; the window's close request and dropped files while the screen shows.
import { computed, nextTick, onScopeDispose, ref, watch, type Ref } from "vue";
import {
  commands,
  currentWebview,
  currentWindow,
  destroyWindow,
  errorText as messageOf,
  isDesktopHost,
  saveDialogNear,
  shownPath,
  type FileDropEvent,
} from "../../bridge";
import { savedEncoding, savedFileText, type Side } from "../../engines/text/textChanges";
import type { TextFiles } from "./useTextFiles";
import { SIDES, type TextEditors } from "./useTextEditors";

export type Answer = "save" | "discard" | "cancel";

export interface TextSavingOptions {
  editors: TextEditors;
  files: () => TextFiles;
  busy: Ref<boolean>;
  errorText: Ref<string>;
  statusText: Ref<string>;
  /** The dialog's "取消" button, which takes the focus when it opens. */
  cancelButton: Ref<HTMLButtonElement | null>;
  /** Leaves the screen. */
  home: () => void;
  onFileDrop: (event: FileDropEvent) => void;
}

export function useTextSaving(options: TextSavingOptions) {
  const { editors, busy, errorText, statusText } = options;
  const confirmOpen = ref(false);
  const confirmSide = ref<Side>("left");
  const unsubscribers: Array<() => void> = [];
  let waitingAnswer: ((answer: Answer) => void) | null = null;
  let focusBeforeConfirm: Element | null = null;

  async function confirmSave(side: Side): Promise<boolean> {
    if (!options.files().dirty[side]) return true;
    confirmSide.value = side;
    // The dialog takes the focus; once it is gone the focus goes back where it was (the caret of the
    // editor being typed in, a path box), so that typing goes on there after "取消". A question that
    // follows another one at once (leaving asks for each side) keeps the place taken by the first.
    focusBeforeConfirm ??= document.activeElement;
    confirmOpen.value = true;
    const answer = await new Promise<Answer>((resolve) => {
      waitingAnswer = resolve;
    });
    waitingAnswer = null;
    confirmOpen.value = false;
    void nextTick(() => {
      if (editors.isGone() || confirmOpen.value) return;
      const focused = focusBeforeConfirm;
      focusBeforeConfirm = null;
      if (focused instanceof HTMLElement && focused.isConnected) focused.focus();
    });
    if (answer === "cancel") return false;
    if (answer === "discard") return true;
    await saveText(side);
    return !options.files().dirty[side];
  }

  function answerConfirm(answer: Answer): void {
    waitingAnswer?.(answer);
  }

  watch(confirmOpen, (open) => {
    if (open) void nextTick(() => options.cancelButton.value?.focus());
  });

  async function saveText(side: Side, saveAs = false): Promise<void> {
    if (busy.value) return;
    errorText.value = "";
    const { files, saveEncodings } = options.files();
    const file = files[side];
    let target = file?.path ?? "";
    if (saveAs || target === "") {
      let answer: string | null;
      try {
        answer = await saveDialogNear(file?.path, file?.name ?? "文本.txt");
      } catch (error) {
        errorText.value = messageOf(error);
        return;
      }
      if (!answer) return;
      target = answer;
    }
    busy.value = true;
    const model = editors.slots[side]!;
    const sent = model.getValue();
    try {
      const { encoding, bom } = savedEncoding(file, saveEncodings[side]);
      const written = await commands.textWrite({
        path: target,
        text: savedFileText(sent, file?.newline),
        encoding,
        bom,
        fingerprint: saveAs ? null : (file?.fingerprint ?? null),
      });
      if (editors.isGone()) return;
      options.files().markSaved(side, written, model, sent);
      statusText.value = `已保存原文件：${shownPath(written.path)}`;
    } catch (error) {
      errorText.value = messageOf(error);
    } finally {
      busy.value = false;
    }
  }

  async function saveAllTexts(): Promise<void> {
    const { dirty } = options.files();
    for (const side of SIDES) {
      if (!dirty[side]) continue;
      await saveText(side);
      if (dirty[side]) return;
    }
  }

  async function leaveAllowed(): Promise<boolean> {
    return (await confirmSave("left")) && (await confirmSave("right"));
  }

  async function goHome(): Promise<void> {
    if (busy.value || confirmOpen.value) return;
    if (await leaveAllowed()) options.home();
  }

  function onCloseRequest(event: { preventDefault(): void }): void {
    event.preventDefault();
    if (busy.value || confirmOpen.value) return;
    void (async () => {
      if (!(await leaveAllowed()) || editors.isGone()) return;
      try {
        await destroyWindow();
      } catch (error) {
        errorText.value = messageOf(error);
      }
    })();
  }

  function subscribe(pending: Promise<() => void>): void {
    pending.then(
      (stop) => (editors.isGone() ? stop() : unsubscribers.push(stop)),
      (error) => console.error("host subscription failed:", messageOf(error)),
    );
  }

  /** Subscribes to the window's close request and to dropped files, in the desktop host. */
  function start(): void {
    if (isDesktopHost()) {
      subscribe(currentWindow().watchCloseRequest(onCloseRequest));
      subscribe(currentWebview().watchFileDrop(options.onFileDrop));
    }
  }

  const confirmName = computed(() => options.files().files[confirmSide.value]?.name ?? "文本");

  onScopeDispose(() => {
    waitingAnswer?.("cancel");
    for (const stop of unsubscribers.splice(0)) stop();
  });

  return {
    confirmOpen,
    confirmSide,
    confirmName,
    confirmSave,
    answerConfirm,
    saveText,
    saveAllTexts,
    leaveAllowed,
    goHome,
    start,
  };
}
