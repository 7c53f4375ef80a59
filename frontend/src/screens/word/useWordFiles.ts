// The Word workbench's two documents: opening one per side (by dialog, typed path or drop), reading
// both again, swapping them, the example pair and cancelling a read. Only the latest open's answer
// is used; every successful change aligns the pair anew.
import { onScopeDispose, ref, shallowRef, type Ref } from "vue";
import { commands, errorText as messageOf, openFileDialog, type Document } from "../../bridge";
import { useFileDrops } from "../../shared/fileDrops/fileDrops";
import { otherSide, sideIndex, type Side } from "../../shared/sides/sides";

export interface WordFilesOptions {
  /** The screen's one busy flag: set for the whole of a read. */
  busy: Ref<boolean>;
  /** The screen's error alert. */
  errorText: Ref<string>;
  /** The side the user last worked on; a swap flips it. */
  activeSide: Ref<Side>;
  /** Aligns the two documents anew; with `keepError` an error already shown stays. */
  recomputePairs: (keepError?: boolean) => Promise<void>;
}

export function useWordFiles({ busy, errorText, activeSide, recomputePairs }: WordFilesOptions) {
  // The pair is held as [left, right].
  const documents = shallowRef<[Document | null, Document | null]>([null, null]);
  const pathTexts = ref<[string, string]>(["", ""]);
  let openSequence = 0;
  const bothLoaded = () => !!documents.value[0] && !!documents.value[1];

  function setDocument(side: Side, doc: Document | null) {
    const next: [Document | null, Document | null] = [...documents.value];
    next[sideIndex(side)] = doc;
    documents.value = next;
  }

  /**
   * Opens a document on one side; answers whether it was read. With `keepError` an error still shown
   * from the first of two opens stays visible (with this one's added below it).
   */
  async function openDocument(side: Side, path?: string, keepError = false): Promise<boolean> {
    if (busy.value) return false;
    let target = path;
    if (target === undefined) {
      try {
        const answer = await openFileDialog({ multiple: false, filters: [{ name: "Word", extensions: ["docx"] }] });
        if (typeof answer !== "string") return false;
        target = answer;
      } catch (error) {
        errorText.value = messageOf(error);
        return false;
      }
      if (busy.value) return false;
    }
    busy.value = true;
    const earlier = keepError ? errorText.value : "";
    errorText.value = earlier;
    const sequence = ++openSequence;
    try {
      const doc = await commands.wordRead(target);
      if (sequence !== openSequence) return false;
      setDocument(side, doc);
      pathTexts.value[sideIndex(side)] = doc.path;
      await recomputePairs(keepError);
      if (earlier && !errorText.value.includes(earlier)) errorText.value = errorText.value ? `${earlier}\n${errorText.value}` : earlier;
      return true;
    } catch (error) {
      if (sequence === openSequence) errorText.value = earlier ? `${earlier}\n${messageOf(error)}` : messageOf(error);
      return false;
    } finally {
      busy.value = false;
    }
  }

  /** Opens two documents one after the other; a failure of the first stays visible. */
  async function openBoth(left: string, right: string | undefined) {
    const first = await openDocument("left", left);
    if (right !== undefined) await openDocument("right", right, !first);
  }

  async function reloadDocuments() {
    if (busy.value) return;
    busy.value = true;
    errorText.value = "";
    try {
      const [left, right] = documents.value;
      const read = await Promise.all([left, right].map((doc) => (doc ? commands.wordRead(doc.path) : Promise.resolve(null))));
      documents.value = [read[0], read[1]];
      pathTexts.value = [read[0]?.path ?? "", read[1]?.path ?? ""];
      await recomputePairs();
    } catch (error) {
      errorText.value = messageOf(error);
    } finally {
      busy.value = false;
    }
  }

  function swapDocuments() {
    if (busy.value || !bothLoaded()) return;
    const [left, right] = documents.value;
    documents.value = [right, left];
    pathTexts.value = [pathTexts.value[1], pathTexts.value[0]];
    activeSide.value = otherSide(activeSide.value);
    void recomputePairs();
  }

  async function loadExample() {
    let paths: Record<string, string>;
    try {
      paths = await commands.examplePaths("word");
    } catch (error) {
      errorText.value = messageOf(error);
      return;
    }
    await openBoth(paths.left, paths.right);
  }

  function openTyped(side: Side) {
    const typed = pathTexts.value[sideIndex(side)];
    if (typed) void openDocument(side, typed);
  }

  async function cancelRead() {
    try {
      await commands.wordCancel();
    } catch (error) {
      errorText.value = messageOf(error);
    }
  }

  useFileDrops(([left, right]) => void openBoth(left, right), { refuse: () => busy.value });
  // A read still running is dropped when it answers.
  onScopeDispose(() => openSequence++);

  return { documents, pathTexts, openDocument, openBoth, reloadDocuments, swapDocuments, loadExample, openTyped, cancelRead };
}
