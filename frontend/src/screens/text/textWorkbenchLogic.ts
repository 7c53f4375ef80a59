// Pure decisions of the text workbench's composables: the steps of a filter change, what the
// missing-lines overlay inserts and where its caret goes, and the encoding a side is saved in.
import type { DisplayFilter } from "../../shared/displayFilter/displayFilter";
import { SIDES, type Side } from "../../shared/sides/sides";

/** One step of a filter change, each run in a task of its own; "show" shows the new filter. */
export type FilterStep = { kind: "attach" | "unhide" | "filter" | "detach"; side: Side } | { kind: "show" };

/**
 * The steps of switching to `filter`: under "same" the plain editors take the models and the
 * difference editor keeps no hidden lines (it is not shown); then each side's hidden lines; once the
 * filter shows, the plain editors give their models up when they are out of sight.
 */
export function filterSteps(filter: DisplayFilter): FilterStep[] {
  const same = filter === "same";
  const steps: FilterStep[] = [];
  if (same) {
    for (const side of SIDES) steps.push({ kind: "attach", side });
    for (const side of SIDES) steps.push({ kind: "unhide", side });
  }
  for (const side of SIDES) steps.push({ kind: "filter", side });
  steps.push({ kind: "show" });
  if (!same) for (const side of SIDES) steps.push({ kind: "detach", side });
  return steps;
}

/**
 * The text the missing-lines overlay inserts for what was typed into it, or null for nothing: Enter
 * alone adds one empty line.
 */
export function gapTypedText(value: string): string | null {
  if (value === "") return null;
  return value === "\n" ? "" : value;
}

/**
 * Where typed lines go: below the last line they are appended after a line break, else they go in
 * at the start of the line below `after`, followed by a line break. `caretShift` is the caret's
 * offset from the insertion point once they are in.
 */
export function gapInsertion(
  after: number,
  lineCount: number,
  text: string,
  eol: string,
): { append: boolean; inserted: string; caretShift: number } {
  if (after >= lineCount) return { append: true, inserted: eol + text, caretShift: eol.length + text.length };
  return { append: false, inserted: text + eol, caretShift: text.length };
}

/** The line the caret goes to when a key leaves the overlay: below it for ArrowDown, else its line. */
export function gapLeaveLine(key: string, after: number, lineCount: number): number {
  return Math.min(lineCount, Math.max(1, key === "ArrowDown" ? after + 1 : after));
}

/** The encoding to save a side's edited text in: none when the chosen one is its file's own. */
export function chosenSaveEncoding(chosen: string, fileEncoding: string): string | null {
  return chosen === fileEncoding ? null : chosen;
}
