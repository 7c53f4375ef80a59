// The pieces several screens share: the screen kit (sides, the display filter, the difference
// navigation, busy/status/error, the file side behind every file strip, dropped files, the screen's
// window and host events) and the small helpers beside it.
export { askConfirm, askOptions, ASK_DEFAULTS } from "./askConfirm";
export { rowHeight, detailRowHeight } from "./rowHeight";
export { columnLabel } from "./columnLabel";
export { shownText } from "./shownText";
export { preloadScreenAssets } from "./preloadScreenAssets";
export * as icons from "./icons";
export { default as SheetSelect } from "../components/SheetSelect.vue";
export { default as CompareFileActions } from "../components/CompareFileActions.vue";
export { SIDES, SIDE_NAME, otherSide, perSide, sideIndex, sideName, type Side } from "./sides/sides";
export { DISPLAY_FILTERS, passesFilter, type DisplayFilter } from "./displayFilter/displayFilter";
export { default as DisplayFilters } from "./displayFilter/DisplayFilters.vue";
export { DIFF_STEPS, type DiffDirection } from "./diffNavigation/direction";
export { default as DiffNavigation } from "./diffNavigation/DiffNavigation.vue";
export { useLatestAnswer, useScreenStatus } from "./screenStatus/useScreenStatus";
export type { Job, JobOptions, LatestAnswer, ScreenStatus } from "./screenStatus/useScreenStatus";
export { default as FileSide } from "./fileSide/FileSide.vue";
export { useFileSide, type FileSide as FileSideState, type FileSideSource } from "./fileSide/useFileSide";
export { dropHandler, droppedPaths, useFileDrops, type DropOpen, type DropOptions } from "./fileDrops/fileDrops";
export { useHostSubscription, useWindowListener, whenMounted } from "./useScreenEvents";
