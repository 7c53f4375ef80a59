import type { Component } from "vue";
import screenAssets from "virtual:screen-assets";
import { preloadScreenAssets } from "../shared/preloadScreenAssets";

export type ToolView = "compare" | "link" | "text" | "word";
export type View = "home" | ToolView;

export interface Tool {
  view: ToolView;
  title: string;
  description: string;
}

/** The home page's tools, in the order shown. */
export const tools: readonly Tool[] = [
  { view: "compare", title: "Excel 对比", description: "位置、主键及集合对比，定位差异并编辑数据。" },
  { view: "link", title: "关联补全", description: "按单字段或联合字段关联多表，补充字段、处理重复键并汇总。" },
  { view: "text", title: "文本比较", description: "双栏比较文本、定位差异、双向复制和编辑，Ctrl+S 保存原文件。" },
  { view: "word", title: "Word 对比", description: "结构化正文、表格和资源对比，导出差异报告。" },
];

export function isToolView(view: string): view is ToolView {
  return tools.some((tool) => tool.view === view);
}

type ScreenModule = { default: Component };

/** Screens kept in separate scripts, loaded with their style sheets the first time they are opened. */
export const lazyScreens: Partial<Record<ToolView, () => Promise<ScreenModule>>> = {
  text: () => preloadScreenAssets(() => import("../screens/text/TextWorkbench.vue"), screenAssets.TextWorkbench ?? []),
  word: () => preloadScreenAssets(() => import("../screens/word/WordWorkbench.vue"), screenAssets.WordWorkbench ?? []),
};
