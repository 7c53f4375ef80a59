// Rendering a document into its layout preview, once, when the frame has loaded: the renderer and the
// package are fetched together, the body is laid out in steps that give the window its turn, then
// the blocks are found in the rendered layout, marked, and the frame is watched.
import screenAssets from "virtual:screen-assets";
import { mapBlocksToPreview } from "../../../engines/word";
import { preloadScreenAssets } from "../../../shared/preloadScreenAssets";
import { loadWordPackage } from "../files/wordPackage";
import { shownFailure } from "../shownFailure";
import { STEP_BUDGET_MS, tokenStyles } from "./previewFrame";
import type { PreviewState } from "./previewState";
import { pauseForWindow, RENDER_STOPPED, renderInSteps } from "./steppedRender";
import type { PreviewMarks } from "./usePreviewMarks";

export interface PreviewRenderParts {
  marks: Pick<PreviewMarks, "applyPairMarks" | "showCurrent">;
  watch: { startWatching(): void };
  /** The layout may have changed (rendered, or a late picture arrived). */
  ready: () => void;
}

export function usePreviewRender(preview: PreviewState, { marks, watch, ready }: PreviewRenderParts) {
  const { props, view, frame, previewLoading, previewProgress, renderError } = preview;
  let rendered = false;

  async function renderPreview() {
    if (rendered || view.disposed || !frame.value?.contentDocument) return;
    rendered = true;
    previewLoading.value = true;
    previewProgress.value = 0;
    renderError.value = "";
    try {
      const [docx, bytes] = await Promise.all([
        preloadScreenAssets(() => import("docx-preview"), screenAssets.DocxPreview ?? []),
        loadWordPackage(props.doc),
      ]);
      if (view.disposed) return;
      const frameDocument = frame.value?.contentDocument;
      const container = preview.content();
      if (!frameDocument || !container) return;
      // The preview's own styles go in before the content: a style sheet added to a long rendered
      // document has every page styled and laid out again at once.
      const [markStyles, details, gaps] = tokenStyles();
      // The renderer centres its pages in a column box; in a frame narrower than a page, the box is
      // made as wide as the page so that its left edge can be scrolled to rather than cut off.
      for (const text of [markStyles, details, `${gaps}.docx-wrapper{min-width:max-content}`]) {
        const style = frameDocument.createElement("style");
        style.textContent = text;
        frameDocument.head.append(style);
      }
      const { pictures } = await renderInSteps(
        docx,
        bytes,
        container,
        {
          useBase64URL: true,
          ignoreFonts: true,
          renderAltChunks: false,
          renderChanges: false,
          renderComments: false,
          renderHeaders: true,
          renderFooters: true,
          renderFootnotes: true,
          renderEndnotes: true,
        },
        {
          budget: STEP_BUDGET_MS,
          pause: pauseForWindow,
          stopped: () => view.disposed,
          progress: (share) => (previewProgress.value = Math.floor(share * 100)),
        },
      );
      if (view.disposed) return;
      for (const link of Array.from(container.querySelectorAll("[href]"))) link.removeAttribute("href");
      view.frameWindow = frameDocument.defaultView;
      await pauseForWindow();
      if (view.disposed) return;
      view.elementsById = mapBlocksToPreview(props.doc, container);
      await marks.applyPairMarks();
      if (view.disposed) return;
      marks.showCurrent(true);
      watch.startWatching();
      ready();
      void pictures.then(() => {
        if (!view.disposed) ready();
      });
    } catch (error) {
      if (error === RENDER_STOPPED) return;
      if (!view.disposed) renderError.value = shownFailure(error, "此文档无法按原版式排版预览，请切回结构化对比查看");
    } finally {
      previewLoading.value = false;
    }
  }

  return { renderPreview };
}
