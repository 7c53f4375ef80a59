// What one layout preview knows of its frame: the lines it shows above it, the rendered element of
// each mapped block, the gaps it inserted, the frame's window once rendered and where it is
// scrolled. The preview's composables take it first; none of it is reactive but the lines shown.
// Once the preview goes (its scope ends) it is disposed: a render or a marking still under way stops.
import { onScopeDispose, ref, type Ref } from "vue";
import type { Block, Document } from "../../../bridge";
import type { BlockPair } from "../../../engines/word";
import { otherSide, type Side } from "../../../shared";
import { blockOn } from "../wordLogic";
import { createFrameScroll } from "./useFrameWatch";

export interface PreviewProps {
  doc: Document;
  pairs: readonly BlockPair[];
  side: Side;
  current: number;
}

/** False for an element the layout does not draw (hidden, or inside something hidden). */
export const laidOut = (element: Element) => element.getClientRects().length > 0;

/** The state of the preview whose props are `props`, rendered into the frame element `frame`. */
export function createPreviewState(props: PreviewProps, frame: Readonly<Ref<HTMLIFrameElement | null>>) {
  const previewLoading = ref(true);
  // How much of the body is laid out, in percent, while the render runs.
  const previewProgress = ref(0);
  const renderError = ref("");
  const unmappedCount = ref(0);
  const statusText = ref("");

  const view = {
    /** Block id → rendered element; set once rendered, emptied when the preview goes. */
    elementsById: new Map<string, Element>(),
    /** Pair index → the gap that stands in for the pair missing on this side. */
    gapsByPair: new Map<number, HTMLElement>(),
    /** Every gap and spacer inserted, for removal. */
    insertedGaps: [] as HTMLElement[],
    /** The frame's window once the document is rendered in it. */
    frameWindow: null as Window | null,
    /** Set when the preview is removed: a render or a marking still under way stops. */
    disposed: false,
  };
  let pairElementsCache: Map<number, Element> | null = null;

  const blockOf = (pair: BlockPair): Block | null => blockOn(pair, props.side);
  const otherOf = (pair: BlockPair): Block | null => blockOn(pair, otherSide(props.side));

  /** Pair index → its element here: its block's, or its gap; cached until marks or gaps change. */
  function pairElements(): Map<number, Element> {
    if (pairElementsCache) return pairElementsCache;
    const map = new Map<number, Element>();
    for (const pair of props.pairs) {
      const block = blockOf(pair);
      const element = block ? view.elementsById.get(block.id) : view.gapsByPair.get(pair.index);
      if (element) map.set(pair.index, element);
    }
    return (pairElementsCache = map);
  }

  /** Marks or gaps changed: the pairs' elements are found anew when next asked for. */
  function forgetPairElements() {
    pairElementsCache = null;
  }

  function content(): HTMLElement | null {
    return frame.value?.contentDocument?.getElementById("document") ?? null;
  }

  function frameTop(): number {
    return frame.value?.getBoundingClientRect().top ?? 0;
  }

  /** The frame's window while the preview is shown and rendered. */
  const liveWindow = () => (view.disposed ? null : view.frameWindow);
  const scroll = createFrameScroll(liveWindow);

  onScopeDispose(() => {
    view.disposed = true;
    view.elementsById = new Map();
    view.frameWindow = null;
  });

  return {
    props,
    frame,
    previewLoading,
    previewProgress,
    renderError,
    unmappedCount,
    statusText,
    view,
    scroll,
    blockOf,
    otherOf,
    pairElements,
    forgetPairElements,
    content,
    frameTop,
    liveWindow,
  };
}

export type PreviewState = ReturnType<typeof createPreviewState>;
