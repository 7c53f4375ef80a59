// Build plugin: tells the main script which files each lazily loaded screen consists of, so that
// the screen's style sheets can be linked and awaited before its script is imported.
// In development and tests the table is empty and screens are imported directly.
import path from "node:path";
import type { OutputBundle, OutputChunk } from "rollup";
import type { Plugin } from "vite";

const MODULE_ID = "virtual:screen-assets";
const RESOLVED_ID = "\0" + MODULE_ID;
const MARKER = "@@QUANDREL_SCREEN_ASSETS@@";
const MARKER_LITERAL = new RegExp(`(["'\`])${MARKER}\\1`, "g");

export interface ScreenAssetTable {
  [screen: string]: string[];
}

/** Every script of the screen (its chunk and the chunks only it pulls in), then every style sheet. */
export function collectScreenAssets(bundle: OutputBundle, entry: OutputChunk): string[] {
  const scripts: string[] = [];
  const styles = new Set<string>();
  const visit = (chunk: OutputChunk) => {
    if (scripts.includes(chunk.fileName) || chunk.isEntry) return;
    scripts.push(chunk.fileName);
    for (const css of chunk.viteMetadata?.importedCss ?? []) styles.add(css);
    for (const name of chunk.imports) {
      const next = bundle[name];
      if (next?.type === "chunk") visit(next);
    }
  };
  visit(entry);
  return [...scripts, ...styles].map((file) => "/" + file);
}

export function screenAssets(screens: Record<string, string>, root: string): Plugin {
  const wanted = new Map(Object.entries(screens).map(([name, file]) => [path.resolve(root, file), name]));
  let building = false;

  return {
    name: "quandrel-screen-assets",
    configResolved(config) {
      building = config.command === "build";
    },
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : null;
    },
    load(id) {
      if (id !== RESOLVED_ID) return null;
      // JSON.parse keeps the bundler from folding lookups in the table before it is filled in.
      return building ? `export default JSON.parse(${JSON.stringify(MARKER)});` : "export default {};";
    },
    generateBundle(_options, bundle) {
      const table: ScreenAssetTable = {};
      for (const item of Object.values(bundle)) {
        if (item.type !== "chunk" || !item.facadeModuleId) continue;
        const name = wanted.get(item.facadeModuleId);
        if (name) table[name] = collectScreenAssets(bundle, item);
      }
      const missing = [...wanted.values()].filter((name) => !table[name]);
      if (missing.length > 0) this.error(`lazily loaded screens not found in the bundle: ${missing.join(", ")}`);
      let replaced = false;
      for (const item of Object.values(bundle)) {
        if (item.type !== "chunk" || !item.code.includes(MARKER)) continue;
        item.code = item.code.replace(MARKER_LITERAL, () => JSON.stringify(JSON.stringify(table)));
        replaced = true;
      }
      if (!replaced) this.error("the screen asset table is not used by any script");
    },
  };
}
