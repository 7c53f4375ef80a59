import { describe, expect, it } from "vitest";
import type { OutputBundle, OutputChunk } from "rollup";
import { collectScreenAssets } from "./screenAssets";

function chunk(fileName: string, imports: string[], css: string[] = [], isEntry = false): OutputChunk {
  return {
    type: "chunk",
    fileName,
    imports,
    isEntry,
    viteMetadata: { importedCss: new Set(css), importedAssets: new Set() },
  } as unknown as OutputChunk;
}

describe("collectScreenAssets", () => {
  it("lists the screen's scripts and the chunks only it pulls in, then all their style sheets, never the main script", () => {
    const bundle = {
      "assets/index-a.js": chunk("assets/index-a.js", [], ["assets/index-a.css"], true),
      "assets/Text-b.js": chunk("assets/Text-b.js", ["assets/index-a.js", "assets/editor-c.js"], ["assets/Text-b.css"]),
      "assets/editor-c.js": chunk(
        "assets/editor-c.js",
        ["assets/index-a.js", "assets/Text-b.js"],
        ["assets/editor-c.css", "assets/Text-b.css"],
      ),
    } as unknown as OutputBundle;
    expect(collectScreenAssets(bundle, bundle["assets/Text-b.js"] as OutputChunk)).toEqual([
      "/assets/Text-b.js",
      "/assets/editor-c.js",
      "/assets/Text-b.css",
      "/assets/editor-c.css",
    ]);
  });
});
