import { describe, expect, test } from "vitest";
import { nextRange, type RowRange } from "./useWindowedList";

const r = (start: number, end: number): RowRange => ({ start, end });

describe("nextRange", () => {
  // current drawn rows, rows in view, rows the margin asks for, rows added per side → next range
  test.each([
    { what: "nothing drawn yet: the view only", current: null, need: r(40, 52), want: r(32, 60), next: r(40, 52) },
    { what: "a jump away from the drawn rows: the view only", current: r(0, 20), need: r(40, 52), want: r(32, 60), next: r(40, 52) },
    { what: "drawn rows just below the view count as apart", current: r(52, 60), need: r(40, 52), want: r(32, 60), next: r(40, 52) },
    { what: "the view drawn: the margin grows a few rows per side", current: r(40, 52), need: r(40, 52), want: r(32, 60), next: r(36, 56) },
    { what: "growth stops at the margin", current: r(34, 58), need: r(40, 52), want: r(32, 60), next: r(32, 60) },
    { what: "the margin reached: nothing changes", current: r(32, 60), need: r(40, 52), want: r(32, 60), next: r(32, 60) },
    { what: "scrolled down a little: rows above the margin dropped, rows in view added at once", current: r(32, 60), need: r(50, 63), want: r(42, 71), next: r(42, 64) },
    { what: "scrolled up a little: new rows in view at the top are drawn at once, the margin later", current: r(42, 71), need: r(30, 43), want: r(22, 51), next: r(30, 51) },
    { what: "at the top of the list", current: r(0, 12), need: r(0, 12), want: r(0, 20), next: r(0, 16) },
  ])("$what", ({ current, need, want, next }) => {
    expect(nextRange(current, need, want, 4)).toEqual(next);
  });
});
