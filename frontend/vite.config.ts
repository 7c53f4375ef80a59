import { defineConfig } from "vitest/config";
import vue from "@vitejs/plugin-vue";
import { fileURLToPath } from "node:url";
import { screenAssets } from "./build/screenAssets";
import { libraryPatches } from "./build/libraryPatches";

const screens = screenAssets(
  {
    TextWorkbench: "src/screens/text/TextWorkbench.vue",
    WordWorkbench: "src/screens/word/WordWorkbench.vue",
    // The layout renderer of the Word screen, loaded the first time a preview is shown.
    DocxPreview: "node_modules/docx-preview/dist/docx-preview.mjs",
  },
  fileURLToPath(new URL(".", import.meta.url)),
);

// One instance for the page and the editor worker, which Vite bundles apart.
const patches = libraryPatches();

export default defineConfig({
  // The host serves dist/ from the root of its own origin, so absolute asset paths resolve there.
  base: "/",
  plugins: [patches, vue(), screens],
  worker: { plugins: () => [patches] },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // Assets are embedded in the executable; keep every file a separate asset, never inlined.
    assetsInlineLimit: 0,
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "build/**/*.test.ts"],
  },
});
