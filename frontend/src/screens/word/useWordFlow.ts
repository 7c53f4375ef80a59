// The Word workbench's sequences across its concerns: open a document (dialog or path) → align the
// pair; open two one after the other (the example, a drop) with the first one's failure kept in
// view; reload both → align; swap → align; and 同步滚动 → align the previews, the other one follows,
// the selected pair is brought into view again.
import { useFileDrops, type Side } from "../../shared";
import type { UseWordAlignment } from "./alignment/useWordAlignment";
import type { UseWordFiles } from "./files/useWordFiles";
import type { UseWordNavigation } from "./pairs/useWordNavigation";
import type { UsePreviewSync } from "./preview/usePreviewSync";
import type { WordStore } from "./wordStore";

export type WordFlowStore = Pick<
  WordStore,
  "busy" | "errorText" | "pathTexts" | "opens" | "runJob" | "showErrorAfter" | "keepEarlierError" | "setSyncScroll"
>;

export interface WordFlowParts {
  files: Pick<UseWordFiles, "choosePath" | "readDocument" | "readBothAgain" | "swapDocuments" | "examplePair">;
  alignment: Pick<UseWordAlignment, "recomputePairs">;
  navigation: Pick<UseWordNavigation, "revealSelected">;
  previews: Pick<UsePreviewSync, "alignPreviews" | "followActive">;
}

export function useWordFlow(store: WordFlowStore, { files, alignment, navigation, previews }: WordFlowParts) {
  /**
   * Opens a document on one side (`path`, or the one chosen in the dialog) and aligns the pair;
   * answers whether it was read. With `keepError` an alert still shown from the first of two opens
   * stays, with this one's failure below it.
   */
  async function openDocument(side: Side, path?: string, keepError = false): Promise<boolean> {
    if (store.busy.value) return false;
    const target = path ?? (await files.choosePath());
    if (target === null) return false;
    const earlier = keepError ? store.errorText.value : "";
    const read = await store.runJob(
      async (job) => {
        if (!(await files.readDocument(side, target, job))) return false;
        await alignment.recomputePairs({ keepMessages: keepError });
        store.keepEarlierError(earlier);
        return true;
      },
      { latest: store.opens, keepMessages: keepError, failed: (error) => store.showErrorAfter(earlier, error) },
    );
    return read === true;
  }

  /** Opens two documents one after the other; a failure of the first stays in view. */
  async function openBoth(left: string, right: string | undefined) {
    const first = await openDocument("left", left);
    if (right !== undefined) await openDocument("right", right, !first);
  }

  /** Opens the path typed into a side's box, when there is one. */
  function openTyped(side: Side) {
    const typed = store.pathTexts.value[side];
    if (typed) void openDocument(side, typed);
  }

  async function loadExample() {
    const paths = await files.examplePair();
    if (paths) await openBoth(paths.left, paths.right);
  }

  /** Reads both documents again and aligns them; a failure keeps both as they were. */
  async function reloadDocuments() {
    await store.runJob(async () => {
      await files.readBothAgain();
      await alignment.recomputePairs();
    });
  }

  function swapDocuments() {
    if (files.swapDocuments()) void alignment.recomputePairs();
  }

  /** 同步滚动 changed: the previews are aligned anew (or their gaps go); turned on, they follow the active side. */
  function setSyncScroll(on: boolean) {
    store.setSyncScroll(on);
    previews.alignPreviews();
    if (!on) return;
    previews.followActive();
    navigation.revealSelected();
  }

  // Dropped files: the first opens on the left, then the second on the right.
  useFileDrops(([left, right]) => void openBoth(left, right), { refuse: () => store.busy.value });

  return { openDocument, openBoth, openTyped, loadExample, reloadDocuments, swapDocuments, setSyncScroll };
}

export type UseWordFlow = ReturnType<typeof useWordFlow>;
