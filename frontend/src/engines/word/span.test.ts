import { describe, expect, test } from "vitest";
import { changedCharRanges, cutAtCodeUnits, splitChangedSpan } from "./span";

describe("splitChangedSpan", () => {
  test.each([
    ["one extra character", "abXcd", "abcd", { before: "ab", changed: "X", after: "cd" }],
    ["equal texts", "same", "same", { before: "same", changed: "", after: "" }],
    [
      "emoji against another emoji sharing the high surrogate",
      "a😀b",
      "a😁b",
      { before: "a", changed: "😀", after: "b" },
    ],
    ["emoji inserted", "a😀b", "ab", { before: "a", changed: "😀", after: "b" }],
    ["suffix does not reach into the prefix", "aaa", "aa", { before: "aa", changed: "a", after: "" }],
    ["against empty", "abc", "", { before: "", changed: "abc", after: "" }],
    ["everything changed", "abc", "xyz", { before: "", changed: "abc", after: "" }],
  ])("%s", (_name, text, other, expected) => {
    expect(splitChangedSpan(text, other)).toEqual(expected);
  });
});

describe("changedCharRanges", () => {
  test.each([
    ["no change", "abc", "abc", []],
    ["one replaced character", "abXd", "abYd", [{ start: 2, end: 3 }]],
    [
      "two separate changes",
      "aXbYc",
      "abc",
      [
        { start: 1, end: 2 },
        { start: 3, end: 4 },
      ],
    ],
    ["neighbours merged", "aXYb", "ab", [{ start: 1, end: 3 }]],
    ["a character of b skipped", "abc", "aZbc", []],
    ["emoji covers two code units", "x😀y", "xy", [{ start: 1, end: 3 }]],
    ["against empty, everything", "ab", "", [{ start: 0, end: 2 }]],
  ])("%s", (_name, a, b, expected) => {
    expect(changedCharRanges(a, b)).toEqual(expected);
  });

  test("beyond a million middle pairs the whole middle is marked", () => {
    const a = "<" + "a".repeat(1001) + ">";
    const b = "<" + "b".repeat(1000) + ">";
    expect(changedCharRanges(a, b)).toEqual([{ start: 1, end: 1002 }]);
    const c = "<" + "ab".repeat(500) + ">";
    expect(changedCharRanges(c, "<" + "a".repeat(1000) + ">").length).toBeGreaterThan(1);
  });
});

describe("cutAtCodeUnits", () => {
  test.each([
    ["short text kept", "abc", 60, "abc"],
    ["cut at the limit", "x".repeat(70), 60, "x".repeat(60)],
    ["never inside a surrogate pair", "x".repeat(59) + "😀tail", 60, "x".repeat(59)],
    ["a pair that ends at the limit is kept", "x".repeat(58) + "😀tail", 60, "x".repeat(58) + "😀"],
  ])("%s", (_name, text, limit, expected) => {
    expect(cutAtCodeUnits(text, limit)).toBe(expected);
  });
});
