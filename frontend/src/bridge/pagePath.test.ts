import { afterEach, describe, expect, it } from "vitest";
import { installFakeHost, removeFakeHost } from "../testing/fakeHost";
import { folderOf, saveDialogNear } from "./dialogs";
import { isEscapedPath, shownPath, withShownName } from "./pagePath";

afterEach(removeFakeHost);

// 报告 in GBK is b1 a8 b8 e6: the host gives such a path as its address.
const GBK_NAME = "file:///tmp/%B1%A8%B8%E6.txt";

describe("paths whose bytes are not UTF-8", () => {
  it.each([
    // [text the page holds, escaped form?, as the screens show it]
    [GBK_NAME, true, "/tmp/报告.txt"],
    ["file:///home/用户/%B1%A8%B8%E6/a%20b.txt", true, "/home/用户/报告/a b.txt"],
    ["file://localhost/tmp/%b1%a8.txt", true, "/tmp/报.txt"],
    // Bytes that are neither UTF-8 nor GBK are shown as such, never guessed further.
    ["file:///tmp/%FF%FE.txt", true, "/tmp/\uFFFD\uFFFD.txt"],
    // An address of a UTF-8 path, or any other text, is what was typed and is shown as it stands.
    ["file:///tmp/%E6%8A%A5.txt", false, "file:///tmp/%E6%8A%A5.txt"],
    ["/tmp/报告.txt", false, "/tmp/报告.txt"],
    ["file:///tmp/%B1%00.txt", false, "file:///tmp/%B1%00.txt"],
    ["", false, ""],
  ])("%s: escaped %s, shown as %s", (text, escaped, shown) => {
    expect(isEscapedPath(text)).toBe(escaped);
    expect(shownPath(text)).toBe(shown);
  });

  it("names a file by its shown path and leaves every other record alone", () => {
    const meta = { path: GBK_NAME, name: "\uFFFD\uFFFD\uFFFD\uFFFD.txt", rows: 3 };
    expect(withShownName(meta)).toEqual({ ...meta, name: "报告.txt" });
    const plain = { path: "/tmp/a.txt", name: "a.txt" };
    expect(withShownName(plain)).toBe(plain);
  });

  it("gives the save dialog the folder in the form the host takes back", async () => {
    expect(folderOf(GBK_NAME)).toBe("/tmp");
    expect(folderOf("file:///tmp/%B1%A8/a.txt")).toBe("file:///tmp/%B1%A8");
    const host = installFakeHost({ request: () => null });
    await saveDialogNear("file:///tmp/%B1%A8/a.txt", "报告 100%.xlsx");
    expect(host.request).toHaveBeenLastCalledWith("dialog.save", {
      defaultPath: "file:///tmp/%B1%A8/%E6%8A%A5%E5%91%8A%20100%25.xlsx",
      filters: [],
    });
    await saveDialogNear(GBK_NAME, "报告_编辑.xlsx");
    expect(host.request).toHaveBeenLastCalledWith("dialog.save", { defaultPath: "/tmp/报告_编辑.xlsx", filters: [] });
  });
});
