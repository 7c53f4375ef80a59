import { describe, expect, test } from "vitest";
import { anchoredScrollTop, nextRange, type RowRange } from "./useWindowedList";

const r = (start: number, end: number): RowRange => ({ start, end });

describe("nextRange", () => {
  // current drawn rows, rows in view, rows the margin asks for, rows added per side → next range
  test.each([
    { what: "nothing drawn yet: the view only", current: null, need: r(40, 52), want: r(32, 60), next: r(40, 52) },
    {
      what: "a jump away from the drawn rows: the view only",
      current: r(0, 20),
      need: r(40, 52),
      want: r(32, 60),
      next: r(40, 52),
    },
    {
      what: "drawn rows just below the view count as apart",
      current: r(52, 60),
      need: r(40, 52),
      want: r(32, 60),
      next: r(40, 52),
    },
    {
      what: "the view drawn: the margin grows a few rows per side",
      current: r(40, 52),
      need: r(40, 52),
      want: r(32, 60),
      next: r(36, 56),
    },
    { what: "growth stops at the margin", current: r(34, 58), need: r(40, 52), want: r(32, 60), next: r(32, 60) },
    {
      what: "the margin reached: nothing changes",
      current: r(32, 60),
      need: r(40, 52),
      want: r(32, 60),
      next: r(32, 60),
    },
    {
      what: "scrolled down a little: rows above the margin dropped, rows in view added at once",
      current: r(32, 60),
      need: r(50, 63),
      want: r(42, 71),
      next: r(42, 64),
    },
    {
      what: "scrolled up a little: new rows in view at the top are drawn at once, the margin later",
      current: r(42, 71),
      need: r(30, 43),
      want: r(22, 51),
      next: r(30, 51),
    },
    { what: "at the top of the list", current: r(0, 12), need: r(0, 12), want: r(0, 20), next: r(0, 16) },
  ])("$what", ({ current, need, want, next }) => {
    expect(nextRange(current, need, want, 4)).toEqual(next);
  });
});

describe("anchoredScrollTop", () => {
  const tops = (...heights: number[]) => {
    const result = new Float64Array(heights.length + 1);
    heights.forEach((height, i) => (result[i + 1] = result[i] + height));
    return result;
  };
  // row heights before and after a measurement, the scroll position → the position that keeps the
  // row at the top of the view in place
  test.each([
    { what: "nothing changed", before: tops(50, 50, 50, 50), after: tops(50, 50, 50, 50), scroll: 120, next: 120 },
    {
      what: "a row above the view grew",
      before: tops(50, 50, 50, 50),
      after: tops(80, 50, 50, 50),
      scroll: 120,
      next: 150,
    },
    {
      what: "the row at the top of the view grew: it stays where it is",
      before: tops(50, 50, 50, 50),
      after: tops(50, 50, 90, 50),
      scroll: 120,
      next: 120,
    },
    {
      what: "a row below the view shrank",
      before: tops(50, 50, 50, 50),
      after: tops(50, 50, 50, 10),
      scroll: 120,
      next: 120,
    },
    {
      what: "the estimate of the rows not drawn rose: all of them above the view move",
      before: tops(64, 64, 64, 64, 50),
      after: tops(200, 200, 200, 200, 50),
      scroll: 256 + 10,
      next: 800 + 10,
    },
    {
      what: "the estimate fell",
      before: tops(200, 200, 200, 200, 50),
      after: tops(64, 64, 64, 64, 50),
      scroll: 810,
      next: 266,
    },
    { what: "at the top of the list", before: tops(50, 50), after: tops(90, 50), scroll: 0, next: 0 },
    { what: "an empty list", before: tops(), after: tops(), scroll: 0, next: 0 },
  ])("$what", ({ before, after, scroll, next }) => {
    expect(anchoredScrollTop(before, after, scroll)).toBe(next);
  });
});
