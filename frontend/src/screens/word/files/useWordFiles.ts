// The Word workbench's two documents as files: the open dialog, reading a document into a side,
// reading both again, swapping them, the example pair's paths and cancelling a read, and each side's
// path box against the document it holds. What follows a read (aligning the pair) is the flow's.
import { computed } from "vue";
import { commands, openFileDialog, type Document, type ExamplePaths } from "../../../bridge";
import { perSide, useFileSide, type Job, type Side } from "../../../shared";
import { fileStatusText } from "../wordLogic";
import type { WordStore } from "../wordStore";

export type WordFilesStore = Pick<
  WordStore,
  | "busy"
  | "documents"
  | "pathTexts"
  | "bothLoaded"
  | "showError"
  | "setDocument"
  | "setDocuments"
  | "setPathText"
  | "swapSides"
>;

export function useWordFiles(store: WordFilesStore) {
  /** The document the user picks in the open dialog; null when it was cancelled (or failed, which is shown). */
  async function choosePath(): Promise<string | null> {
    try {
      const answer = await openFileDialog({ multiple: false, filters: [{ name: "Word", extensions: ["docx"] }] });
      return typeof answer === "string" ? answer : null;
    } catch (error) {
      store.showError(error);
      return null;
    }
  }

  /** Reads `path` into a side, as part of `job`; false when a newer open overtook the read. */
  async function readDocument(side: Side, path: string, job: Job): Promise<boolean> {
    const doc = await commands.wordRead(path);
    if (!job.current()) return false;
    store.setDocument(side, doc);
    return true;
  }

  /** Reads every loaded side again, both at once; the documents are replaced only once both reads succeeded. */
  async function readBothAgain(): Promise<void> {
    const { left, right } = store.documents.value;
    const [newLeft, newRight] = await Promise.all(
      [left, right].map((doc) => (doc ? commands.wordRead(doc.path) : Promise.resolve(null))),
    );
    store.setDocuments({ left: newLeft, right: newRight });
  }

  /** Exchanges the two documents; only with both loaded and nothing running. Answers whether it did. */
  function swapDocuments(): boolean {
    if (store.busy.value || !store.bothLoaded.value) return false;
    store.swapSides();
    return true;
  }

  /** The paths of the example pair by role (`left`, `right`); null when they cannot be had (shown). */
  async function examplePair(): Promise<ExamplePaths | null> {
    try {
      return await commands.examplePaths("word");
    } catch (error) {
      store.showError(error);
      return null;
    }
  }

  /** Stops a read that is running; a failure of the request is shown. */
  async function cancelRead(): Promise<void> {
    try {
      await commands.wordCancel();
    } catch (error) {
      store.showError(error);
    }
  }

  const documentOf = (side: Side): Document | null => store.documents.value[side];
  // Each side's path box beside the document it holds.
  const fileSides = perSide((side) =>
    useFileSide({
      loaded: () => documentOf(side),
      text: computed({ get: () => store.pathTexts.value[side], set: (text) => store.setPathText(side, text) }),
    }),
  );
  const fileStatus = (side: Side) => fileStatusText(documentOf(side));

  return { choosePath, readDocument, readBothAgain, swapDocuments, examplePair, cancelRead, fileSides, fileStatus };
}

export type UseWordFiles = ReturnType<typeof useWordFiles>;
