import { afterEach, describe, expect, it } from "vitest";
import { detailRowHeight, parseRowHeight, rowHeight } from "./rowHeight";

describe("parseRowHeight", () => {
  it.each([
    ["23px", 23],
    [" 30px", 30],
    ["21.5px", 21.5],
    ["30", 30],
    ["0px", 7],
    ["0", 7],
    ["", 7],
    ["px23", 7],
    ["auto", 7],
  ])("%j gives %d (fallback 7)", (text, expected) => {
    expect(parseRowHeight(text, 7)).toBe(expected);
  });
});

describe("row-height tokens on the root element", () => {
  afterEach(() => {
    document.documentElement.style.removeProperty("--lk-row-height");
    document.documentElement.style.removeProperty("--lk-detail-row-height");
  });

  it("fall back to 23 and 21 when the tokens are missing", () => {
    expect(rowHeight()).toBe(23);
    expect(detailRowHeight()).toBe(21);
  });

  it("follow the tokens' values", () => {
    document.documentElement.style.setProperty("--lk-row-height", "30px");
    document.documentElement.style.setProperty("--lk-detail-row-height", "19px");
    expect(rowHeight()).toBe(30);
    expect(detailRowHeight()).toBe(19);
  });

  it("fall back when a token is 0", () => {
    document.documentElement.style.setProperty("--lk-row-height", "0");
    document.documentElement.style.setProperty("--lk-detail-row-height", "0px");
    expect(rowHeight()).toBe(23);
    expect(detailRowHeight()).toBe(21);
  });
});
