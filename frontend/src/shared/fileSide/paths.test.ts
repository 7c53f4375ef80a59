import { describe, expect, it } from "vitest";
import { fileNameOf, fileUriPath, normalizeTypedPath, pathBoxState } from "./paths";

describe("normalizeTypedPath", () => {
  it.each([
    ["/d/a b.xlsx", "/d/a b.xlsx"],
    ["  /d/a b.xlsx \t\r\n", "/d/a b.xlsx"],
    ["'/d/a b.xlsx'", "/d/a b.xlsx"],
    ['"/d/a b.xlsx"', "/d/a b.xlsx"],
    [' "/d/a b.xlsx" ', "/d/a b.xlsx"],
    [`'/d/a b.xlsx"`, `'/d/a b.xlsx"`],
    ["file:///d/a%20b.xlsx", "/d/a b.xlsx"],
    ["file://localhost/d/a%20b.xlsx", "/d/a b.xlsx"],
    ["FILE://LocalHost/d/a b.xlsx", "/d/a b.xlsx"],
    ["file:/d/a%20b.xlsx", "/d/a b.xlsx"],
    ["'file:///d/a%20b.xlsx'", "/d/a b.xlsx"],
    ["file:///tmp/%E6%96%87%E4%BB%B6.txt", "/tmp/文件.txt"],
    ["file:///tmp/文件 %41.txt", "/tmp/文件 A.txt"],
    ["file:///tmp/100%.txt", "/tmp/100%.txt"],
    ["file:///tmp/a%00b", "file:///tmp/a%00b"],
    ["file://server/share/a.xlsx", "file://server/share/a.xlsx"],
    ["~/a.xlsx", "~/a.xlsx"],
    ["", ""],
    ["''", ""],
  ])("%j reads as %j", (typed, path) => {
    expect(normalizeTypedPath(typed)).toBe(path);
  });

  it("leaves text that is no file address alone", () => {
    expect(fileUriPath("/d/a.xlsx")).toBeNull();
    expect(fileUriPath("files:///d")).toBeNull();
  });
});

describe("fileNameOf", () => {
  it.each([
    ["/d/报表.xlsx", "报表.xlsx"],
    ["/d/dir/", "dir"],
    ["a.txt", "a.txt"],
    ["/", ""],
    ["", ""],
  ])("%j is named %j", (path, name) => {
    expect(fileNameOf(path)).toBe(name);
  });
});

describe("pathBoxState", () => {
  it.each([
    ["", "", "empty"],
    ["  ", "/d/a.xlsx", "empty"],
    ["/d/a.xlsx", "/d/a.xlsx", "loaded"],
    ["'/d/a.xlsx' ", "/d/a.xlsx", "loaded"],
    ["file:///d/a.xlsx", "/d/a.xlsx", "loaded"],
    // A real file whose name starts with a blank is the loaded one as typed.
    ["/d/ a.xlsx", "/d/ a.xlsx", "loaded"],
    ["/d/b.xlsx", "/d/a.xlsx", "unopened"],
    ["/d/b.xlsx", "", "unopened"],
    ["~/a.xlsx", "/home/u/a.xlsx", "unopened"],
  ])("box %j with %j loaded is %s", (text, loaded, state) => {
    expect(pathBoxState(text, loaded)).toBe(state);
  });
});
