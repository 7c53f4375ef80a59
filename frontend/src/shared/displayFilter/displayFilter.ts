// The display filter of the comparing tools: every item, only the differing ones, or only the same.

export type DisplayFilter = "all" | "diff" | "same";

/** The filter buttons, in toolbar order: value, the symbol shown, and the button's label and title. */
export const DISPLAY_FILTERS: ReadonlyArray<{ value: DisplayFilter; symbol: string; label: string }> = [
  { value: "all", symbol: "*", label: "显示所有" },
  { value: "diff", symbol: "≠", label: "显示差异项" },
  { value: "same", symbol: "=", label: "显示相同行" },
];

/** Whether an item that is the same on both sides (`same`) or differs is shown under `filter`. */
export function passesFilter(filter: DisplayFilter, same: boolean): boolean {
  return filter === "all" || (filter === "same") === same;
}
