import { describe, expect, it } from "vitest";
import { filterSteps, gapInsertion, gapLeaveLine, gapTypedText } from "./textWorkbenchLogic";

const plan = (filter: "all" | "diff" | "same") =>
  filterSteps(filter).map((s) => (s.kind === "show" ? "show" : `${s.kind} ${s.side}`));

describe("filterSteps", () => {
  it.each([
    ["all", ["filter left", "filter right", "show", "detach left", "detach right"]],
    ["diff", ["filter left", "filter right", "show", "detach left", "detach right"]],
    ["same", ["attach left", "attach right", "unhide left", "unhide right", "filter left", "filter right", "show"]],
  ] as const)("%s", (filter, steps) => {
    expect(plan(filter)).toEqual(steps);
  });
});

describe("the missing-lines overlay", () => {
  it.each([
    ["", null],
    ["\n", ""],
    ["typed", "typed"],
    ["two\nlines", "two\nlines"],
  ])("typed %j inserts %j", (value, text) => {
    expect(gapTypedText(value)).toBe(text);
  });

  it.each([
    ["above line 1", 0, 3, "new", "\n", { append: false, inserted: "new\n", caretShift: 3 }],
    ["between lines", 2, 3, "x", "\r\n", { append: false, inserted: "x\r\n", caretShift: 1 }],
    ["below the last line", 3, 3, "end", "\r\n", { append: true, inserted: "\r\nend", caretShift: 5 }],
    ["Enter alone below the last line", 5, 3, "", "\n", { append: true, inserted: "\n", caretShift: 1 }],
  ])("%s", (_, after, count, text, eol, insertion) => {
    expect(gapInsertion(after, count, text, eol)).toEqual(insertion);
  });

  it.each([
    ["ArrowUp", 4, 10, 4],
    ["ArrowDown", 4, 10, 5],
    ["Escape", 4, 10, 4],
    ["ArrowUp above line 1", 0, 10, 1],
    ["ArrowDown above line 1", 0, 10, 1],
    ["ArrowDown below the last line", 10, 10, 10],
  ])("%s puts the caret on its line", (key, after, count, line) => {
    expect(gapLeaveLine(key.split(" ")[0], after, count)).toBe(line);
  });
});
