import { describe, expect, it, vi } from "vitest";
import { groupedNumber, localTimeText } from "./formatting";

describe("localTimeText", () => {
  it.each([
    // Local time of the test run's zone, built from the same parts the screens read.
    [new Date(2026, 11, 17, 19, 23, 5), "2026-12-17 19:23:05"],
    [new Date(2026, 0, 2, 3, 4, 9), "2026-01-02 03:04:09"],
    [new Date(1999, 8, 30, 0, 0, 0), "1999-09-30 00:00:00"],
  ])("shows %s as %s", (date, text) => {
    expect(localTimeText(date.getTime() / 1000)).toBe(text);
  });

  it("gives the same text whatever the page's locale says", () => {
    const seconds = new Date(2026, 11, 17, 19, 23, 5).getTime() / 1000;
    const toLocale = vi.spyOn(Date.prototype, "toLocaleString").mockReturnValue("12/17/2026, 7:23:05 PM");
    expect(localTimeText(seconds)).toBe("2026-12-17 19:23:05");
    expect(toLocale).not.toHaveBeenCalled();
    toLocale.mockRestore();
  });

  it("shows nothing for a time that is not one", () => {
    expect(localTimeText(Number.NaN)).toBe("");
  });
});

describe("groupedNumber", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1,000"],
    [1952, "1,952"],
    [1234567, "1,234,567"],
    [10485760, "10,485,760"],
    [-4321, "-4,321"],
    [1234.5, "1,234.5"],
  ])("writes %s as %s", (n, text) => {
    expect(groupedNumber(n)).toBe(text);
  });

  it("does not ask the locale", () => {
    const toLocale = vi.spyOn(Number.prototype, "toLocaleString").mockReturnValue("1.234");
    expect(groupedNumber(1234)).toBe("1,234");
    expect(toLocale).not.toHaveBeenCalled();
    toLocale.mockRestore();
  });
});
