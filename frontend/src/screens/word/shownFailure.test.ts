import { describe, expect, it, vi } from "vitest";
import { shownFailure } from "./shownFailure";

describe("shownFailure", () => {
  it.each([
    ["a back-end refusal", "源文件已变化，请重新打开后预览", "源文件已变化，请重新打开后预览"],
    ["the screen's own message", "图片超过10MB，略过显示", "图片超过10MB，略过显示"],
    ["a library's Error", new Error("Corrupted zip: missing 12 bytes."), "无法预览"],
    ["a library's TypeError", new TypeError("Cannot read properties of undefined (reading 'children')"), "无法预览"],
    ["an empty rejection", "", "无法预览"],
    ["nothing at all", undefined, "无法预览"],
  ])("shows %s in Chinese, never with an Error prefix", (_what, error, shown) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(shownFailure(error, "无法预览")).toBe(shown);
  });
});
