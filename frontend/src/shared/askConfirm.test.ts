import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost } from "../testing/fakeHost";
import { askConfirm, askOptions } from "./askConfirm";

afterEach(removeFakeHost);

describe("askOptions", () => {
  it.each([
    [{}, { title: "确认", kind: "warning", okLabel: "是", cancelLabel: "否", defaultButton: "cancel" }],
    [
      { title: "未保存的数据" },
      { title: "未保存的数据", kind: "warning", okLabel: "是", cancelLabel: "否", defaultButton: "cancel" },
    ],
    [
      { okLabel: "是(Y)", cancelLabel: "否(N)" },
      { title: "确认", kind: "warning", okLabel: "是(Y)", cancelLabel: "否(N)", defaultButton: "cancel" },
    ],
    [
      { title: "人工确认近似关联", okLabel: "确认关联", cancelLabel: "取消", kind: undefined, defaultButton: "ok" },
      { title: "人工确认近似关联", kind: "warning", okLabel: "确认关联", cancelLabel: "取消", defaultButton: "ok" },
    ],
  ])("merges %j over the defaults", (overrides, expected) => {
    expect(askOptions(overrides as Parameters<typeof askOptions>[0])).toEqual(expected);
  });
});

describe("askConfirm", () => {
  it("asks the host's message box with the merged options and answers by the label chosen", async () => {
    const answers = ["是", "否", null, "是(Y)"];
    const host = installFakeHost({ request: () => answers.shift() });

    expect(await askConfirm("放弃编辑？", { title: "未保存的数据" })).toBe(true);
    expect(host.request).toHaveBeenLastCalledWith("dialog.message", {
      message: "放弃编辑？",
      title: "未保存的数据",
      kind: "warning",
      okLabel: "是",
      cancelLabel: "否",
      defaultButton: "cancel",
    });
    expect(await askConfirm("x")).toBe(false);
    // Closing the box without choosing counts as no.
    expect(await askConfirm("x")).toBe(false);
    expect(await askConfirm("x", { okLabel: "是(Y)", cancelLabel: "否(N)" })).toBe(true);
  });
});
