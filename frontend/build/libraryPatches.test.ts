import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { LIBRARY_PATCHES, patchModule, type LibraryPatch } from "./libraryPatches";

const edit: LibraryPatch = { file: "lib/esm/a.js", find: "x = 1;", replace: "x = 2;" };

describe("patchModule", () => {
  it.each([
    [
      "the module the edit names, by its path's end",
      "/root/node_modules/lib/esm/a.js",
      "let x = 1; y();",
      "let x = 2; y();",
    ],
    ["a path with a query and back slashes", "C:\\p\\node_modules\\lib\\esm\\a.js?v=3", "x = 1;", "x = 2;"],
    ["another module is left alone", "/root/node_modules/lib/esm/b.js", "x = 1;", null],
    ["a module whose name only ends the same is left alone", "/root/node_modules/lib/esm/aa.js", "x = 1;", null],
  ])("%s", (_, id, code, out) => {
    expect(patchModule(id, code, [edit])).toBe(out);
  });

  it.each([
    ["missing", "x = 3;"],
    ["not unique", "x = 1; x = 1;"],
  ])("refuses a module where the text to replace is %s", (why, code) => {
    expect(() => patchModule("/n/lib/esm/a.js", code, [edit])).toThrow(`the text to replace is ${why}`);
  });

  it("every edit of the build still finds its text in the installed library", () => {
    for (const p of LIBRARY_PATCHES) {
      const file = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../node_modules", p.file);
      expect(patchModule(file, readFileSync(file, "utf8"))).toContain(p.replace);
    }
  });
});
