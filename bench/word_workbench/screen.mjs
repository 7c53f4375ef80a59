// What both Word workbench benchmarks do on the screen.
import { waitFor } from "../../e2e/lib/harness.mjs";

/** Types a path into a side's path box and presses Enter, without waiting for the read. */
export const openByPath = (s, side, file) =>
  s.script(
    `const input = document.querySelector('input[aria-label="' + arguments[0] + 'Word路径"]');
     input.value = arguments[1]; input.dispatchEvent(new Event("input"));
     input.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`,
    side === 0 ? "左侧" : "右侧",
    file,
  );

/** Waits for the read in progress to end. */
export const readEnded = (s) => waitFor(() => s.script(`return !document.querySelector(".word-cancel")`), 60000, "the read");
