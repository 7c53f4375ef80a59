// The pieces several screens share.
export { askConfirm, askOptions, ASK_DEFAULTS } from "./askConfirm";
export { rowHeight, detailRowHeight } from "./rowHeight";
export { columnLabel } from "./columnLabel";
export { shownText } from "./shownText";
export { preloadScreenAssets } from "./preloadScreenAssets";
export * as icons from "./icons";
export { default as SheetSelect } from "../components/SheetSelect.vue";
export { default as CompareFileActions } from "../components/CompareFileActions.vue";
