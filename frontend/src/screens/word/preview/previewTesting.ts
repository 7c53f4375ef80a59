// A layout preview's frame for its composables' tests: the rendered paragraphs in an article, each
// laid out at a given height, and a frame window whose scrolling the test can see.
import { effectScope, reactive, ref } from "vue";
import type { BlockPair } from "../../../engines/word";
import type { Side } from "../../../shared";
import { docAt } from "../wordTesting";
import { createPreviewState, type PreviewProps } from "./previewState";

/** Gives an element a place in the layout: its top in the frame's view and its height. */
export function placeAt(element: Element, top: number, height = 20) {
  element.getClientRects = () => [{}] as unknown as DOMRectList;
  element.getBoundingClientRect = () =>
    ({ top, bottom: top + height, height, left: 0, right: 0, width: 0, x: 0, y: top }) as DOMRect;
}

/** A frame window scrolled to `top`, 600 px high, over a document 5,000 px high. */
export function frameWindowAt(top = 0) {
  const root = {
    scrollTop: top,
    scrollLeft: 0,
    scrollHeight: 5000,
    clientHeight: 600,
    scrollWidth: 800,
    clientWidth: 800,
  };
  const scrolls: [number, number][] = [];
  const win = {
    innerHeight: 600,
    innerWidth: 800,
    document: { scrollingElement: root },
    scrollTo: (left: number, to: number) => {
      scrolls.push([to, left]);
      Object.assign(root, { scrollTop: to, scrollLeft: left });
    },
  };
  return { win: win as unknown as Window, root, scrolls };
}

/**
 * The preview of side `side` of a document of paragraphs `texts`, with `pairs`: each paragraph
 * rendered (and mapped) at 100 px intervals, unless `unrendered` names it. The preview lives in
 * `scope`: its composables are made in it, and stopping it removes the preview.
 */
export function previewOf(texts: string[], pairs: BlockPair[], side: Side = "left", unrendered: number[] = []) {
  const frame = document.createElement("iframe");
  document.body.append(frame);
  const frameDocument = frame.contentDocument!;
  const container = frameDocument.createElement("div");
  container.id = "document";
  const article = frameDocument.createElement("article");
  container.append(article);
  frameDocument.body.append(container);
  const doc = docAt(`/a/${side}.docx`, texts);
  const props = reactive<PreviewProps>({ doc, pairs, side, current: -1 });
  const scope = effectScope();
  const preview = scope.run(() => createPreviewState(props, ref(frame)))!;
  const elements = texts.map((text, i) => {
    const p = frameDocument.createElement("p");
    p.textContent = text;
    article.append(p);
    placeAt(p, i * 100);
    if (!unrendered.includes(i)) preview.view.elementsById.set(doc.blocks[i].id, p);
    return p;
  });
  const frameWindow = frameWindowAt();
  preview.view.frameWindow = frameWindow.win;
  return { scope, props, preview, elements, frame, frameDocument, container, frameWindow };
}
