// The marks of a layout preview: each mapped block carries its pair and, when changed, its status
// and the marks of its changed characters; the selected pair is outlined and the line above the
// frame says where it is. Marking a long document runs in steps that give the window its turn.
// Once rendered, new pairs are marked anew without rendering again, and another selection is shown.
import { watch } from "vue";
import { clearDetailMarks, markBlockDetail } from "../../../engines/word";
import { otherSide, sideName } from "../../../shared";
import { STEP_BUDGET_MS } from "./previewFrame";
import { laidOut, type PreviewState } from "./previewState";
import { Pacer, pauseForWindow } from "./steppedRender";

export interface PreviewMarksParts {
  /** The layout may have changed (the pairs were marked anew). */
  ready: () => void;
}

export function usePreviewMarks(preview: PreviewState, { ready }: PreviewMarksParts) {
  const { props, view, statusText, unmappedCount, blockOf, otherOf, pairElements } = preview;

  // Marks the pairs in steps: the character marks of a long changed paragraph take a while each.
  let markSerial = 0;
  /** Marks every pair anew; a newer marking, or the preview's removal, stops this one. */
  async function applyPairMarks(): Promise<void> {
    const serial = ++markSerial;
    preview.forgetPairElements();
    // Each loop learns its own pace: removing marks costs the script next to nothing, and a pace
    // learnt from it had the marking that follows do 1,800 paragraphs in one step, laid out for 130 ms.
    const pacer = () =>
      new Pacer({
        budget: STEP_BUDGET_MS,
        pause: pauseForWindow,
        // Newer pairs, or a removed preview: the newer marking takes over.
        stopped: () => serial !== markSerial || view.disposed,
        settle: () => void preview.content()?.getBoundingClientRect(),
      });
    const clearing = pacer();
    // Removing the marks of a long document has all of its text laid out again: in steps, too.
    for (const element of view.elementsById.values()) {
      clearDetailMarks(element);
      element.removeAttribute("data-lk-status");
      element.removeAttribute("data-lk-pair");
      element.removeAttribute("data-lk-current");
      try {
        await clearing.next();
      } catch {
        return;
      }
    }
    const marking = pacer();
    let unmapped = 0;
    const pairs = props.pairs;
    // A change the document's own formatting hides (hidden text) cannot be seen where it is. Read
    // before anything is marked, so that one layout serves every element.
    const hidden = new Set<Element>();
    for (const pair of pairs) {
      const block = pair.status === "相同" ? null : blockOf(pair);
      const element = block && view.elementsById.get(block.id);
      if (element && !laidOut(element)) hidden.add(element);
    }
    for (const pair of pairs) {
      const block = blockOf(pair);
      if (!block) continue;
      const element = view.elementsById.get(block.id);
      if (element) {
        element.setAttribute("data-lk-pair", String(pair.index));
        if (pair.status !== "相同") {
          element.setAttribute("data-lk-status", pair.status);
          markBlockDetail(element, block, otherOf(pair));
          if (hidden.has(element)) unmapped++;
        }
      } else if (pair.status !== "相同") unmapped++;
      try {
        await marking.next();
      } catch {
        return;
      }
    }
    preview.forgetPairElements();
    unmappedCount.value = unmapped;
    showCurrent(false);
  }

  /** The pairs changed: marks them anew and then, unless a newer marking began or the preview went, calls `done`. */
  async function remark(done: () => void): Promise<void> {
    const serial = markSerial + 1;
    await applyPairMarks();
    if (serial === markSerial && !view.disposed) done();
  }

  /** Outlines the selected pair here and says where it is; with `scroll`, brings it to the middle of the frame. */
  function showCurrent(scroll = true) {
    const elements = pairElements();
    for (const element of elements.values()) element.removeAttribute("data-lk-current");
    statusText.value = "";
    const pair = props.pairs.find((p) => p.index === props.current);
    if (!pair) return;
    const block = blockOf(pair);
    let target: Element | undefined;
    if (block) {
      target = view.elementsById.get(block.id);
      if (target && !laidOut(target)) target = undefined;
      if (target) {
        statusText.value = `内容 ${pair.index + 1} · ${pair.status} · ${block.id}`;
        target.setAttribute("data-lk-current", "true");
      } else {
        statusText.value = "此内容无法可靠定位，请切回结构化对比查看";
      }
    } else {
      statusText.value = `此侧缺失 · 对应${sideName(otherSide(props.side))}侧${pair.status === "新增" ? "新增" : "删除"}内容；定位相邻内容`;
      const gap = view.gapsByPair.get(pair.index);
      if (gap) {
        gap.setAttribute("data-lk-current", "true");
        target = gap;
        statusText.value = "此侧缺失 · 对应另一侧内容（斜线占位）";
      } else {
        const at = props.pairs.indexOf(pair);
        for (let distance = 1; distance < props.pairs.length && !target; distance++) {
          for (const near of [props.pairs[at - distance], props.pairs[at + distance]]) {
            const nearBlock = near && blockOf(near);
            const element = nearBlock && view.elementsById.get(nearBlock.id);
            if (element) {
              target = element;
              break;
            }
          }
        }
      }
    }
    const now = preview.scroll.frameScroll();
    const frameWindow = view.frameWindow;
    if (scroll && target && now && frameWindow) {
      const maxTop = Math.max(0, now.root.scrollHeight - now.root.clientHeight);
      const top = Math.min(
        Math.max(Math.round(now.top + target.getBoundingClientRect().top - frameWindow.innerHeight / 2), 0),
        maxTop,
      );
      preview.scroll.scrollFrameTo(top, now.left);
    }
  }

  // Before the render there is nothing to mark: the render marks what the pairs are by then.
  watch(
    () => props.pairs,
    async () => {
      if (view.frameWindow) await remark(ready);
    },
  );
  watch(
    () => props.current,
    () => {
      if (view.frameWindow) showCurrent(true);
    },
  );

  return { applyPairMarks, remark, showCurrent };
}

export type PreviewMarks = ReturnType<typeof usePreviewMarks>;
