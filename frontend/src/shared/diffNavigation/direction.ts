// The four steps through the differences of a comparison.

export type DiffDirection = "first" | "prev" | "next" | "last";

/** The steps in toolbar order, each with its button's label (its accessible name and title). */
export const DIFF_STEPS: ReadonlyArray<{ direction: DiffDirection; label: string }> = [
  { direction: "first", label: "首个差异" },
  { direction: "prev", label: "上一个差异" },
  { direction: "next", label: "下一个差异" },
  { direction: "last", label: "最后差异" },
];
