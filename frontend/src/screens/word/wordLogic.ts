// The Word workbench's own decisions, without Vue or the bridge: which pairs a filter and a search
// list, which changed pair a step goes to, the chapters of the headings, and the lines the screen
// shows about a side and about the whole comparison.
import type { Block, Document } from "../../bridge";
import { cutAtCodeUnits, type BlockPair } from "../../engines/word";
import { passesFilter, sideIndex, type DiffDirection, type DisplayFilter, type Side } from "../../shared";

/** The pairs the filter lets through whose left or right text holds `search` (as typed, case and all). */
export function visiblePairsOf(pairs: readonly BlockPair[], filter: DisplayFilter, search: string): BlockPair[] {
  return pairs.filter((pair) => {
    if (!passesFilter(filter, pair.status === "相同")) return false;
    return !search || !!pair.left?.text.includes(search) || !!pair.right?.text.includes(search);
  });
}

/** A pair's block on `side`; null where that side lacks it. */
export const blockOn = (pair: BlockPair, side: Side): Block | null => (side === "right" ? pair.right : pair.left);

/** The element id of a pair's row: in the list of both sides (`side` null), or in one side's column. */
export const pairRowId = (side: Side | null, index: number): string =>
  side === null ? `word-pair-${index}` : `word-independent-${sideIndex(side)}-${index}`;

/**
 * The changed pair a step in `direction` goes to from the pair `current` (-1 for none), among the
 * changed pairs `changed` (in pair order, at least one): next and previous wrap around at the ends.
 */
export function changedTarget(changed: readonly BlockPair[], current: number, direction: DiffDirection): BlockPair {
  if (direction === "first") return changed[0];
  if (direction === "last") return changed[changed.length - 1];
  if (direction === "next") return changed.find((pair) => pair.index > current) ?? changed[0];
  return [...changed].reverse().find((pair) => current >= 0 && pair.index < current) ?? changed[changed.length - 1];
}

export interface Chapter {
  /** The pair's index. */
  value: number;
  label: string;
}

/** One chapter per pair with a heading on either side, named by the first 60 code units of its text. */
export function chaptersOf(pairs: readonly BlockPair[]): Chapter[] {
  return pairs
    .filter((pair) => pair.left?.heading || pair.right?.heading)
    .map((pair) => ({ value: pair.index, label: cutAtCodeUnits(pair.left?.text || pair.right?.text || "", 60) }));
}

/** The meta line of a side's file strip. */
export const fileStatusText = (doc: Document | null): string =>
  doc ? `已加载 Word · ${doc.blocks.length} 个内容块 · 只读` : "尚未加载 Word 文档";

/** The status bar's line: the counts, whether the comparison is complete, and how changes are shown. */
export function statusLineText(pairs: number, changed: number, visible: number, partial: boolean): string {
  return (
    `${pairs} 个匹配块 · ${changed} 个变化块 · 显示 ${visible} 块 · ` +
    (partial ? "部分覆盖，非完整文档一致性结论" : "等待载入") +
    " · 结构或内容修改标为“修改”，复杂移动按增删展示"
  );
}
