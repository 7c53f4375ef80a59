import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";

// Tests run from the front end's folder.
const tokensCss = readFileSync(resolve(process.cwd(), "src/styles/tokens.css"), "utf8");

// The root element's custom properties as the style sheet declares them.
function declaredTokens(): Map<string, string> {
  const css = tokensCss.replace(/\/\*[\s\S]*?\*\//g, "");
  const root = /:root\s*\{([^}]*)\}/.exec(css);
  if (!root) throw new Error("tokens.css has no :root block");
  const tokens = new Map<string, string>();
  for (const [, name, value] of root[1].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) {
    if (tokens.has(name)) throw new Error(`${name} is declared twice`);
    tokens.set(name, value.trim());
  }
  return tokens;
}

const expected: Record<string, string> = {
  "--lk-font-family": '"Segoe UI", "Microsoft YaHei", sans-serif',
  "--lk-font-mono": 'Consolas, "Microsoft YaHei", monospace',
  "--lk-font-size": "12px",
  "--lk-font-small": "11px",
  "--lk-font-title": "15px",
  "--lk-code-font-size": "13px",
  "--lk-code-row-height": "21px",
  "--lk-text": "#202020",
  "--lk-text-muted": "#707070",
  "--lk-text-danger": "#a23535",
  "--lk-surface": "#fff",
  "--lk-surface-subtle": "#f9f9f9",
  "--lk-surface-toolbar": "#f1f1f1",
  "--lk-surface-header": "#f3f3f3",
  "--lk-border": "#b9b9b9",
  "--lk-border-soft": "#d6d6d6",
  "--lk-accent": "#246946",
  "--lk-accent-soft": "#e8f4ed",
  "--lk-selection": "#00a96b",
  "--lk-hover": "#dfeaf6",
  "--lk-hover-border": "#94b6d6",
  "--lk-focus": "#2582c4",
  "--lk-button-bg": "#fafafa",
  "--lk-primary-bg": "#edf3f7",
  "--lk-primary-hover": "#d8e9f6",
  "--lk-warning-bg": "#fff2d8",
  "--lk-warning-text": "#805b18",
  "--lk-error-bg": "rgb(255, 241, 239)",
  "--lk-added-bg": "#e2f4e3",
  "--lk-deleted-bg": "#fff0f0",
  "--lk-changed-bg": "#fce4e4",
  "--lk-selected-bg": "#e1f1e9",
  "--lk-selected-header": "#cbd2d9",
  "--lk-placeholder-bg": "#eee",
  "--lk-overlay": "#0003",
  "--lk-text-insert-highlight": "#9cdeb688",
  "--lk-text-delete-highlight": "#f5a5a588",
  "--lk-scroll-thumb": "#ccc",
  "--lk-scroll-track": "#f1f1f1",
  "--lk-control-height": "22px",
  "--lk-icon-size": "23px",
  "--lk-check-size": "12px",
  "--lk-row-height": "23px",
  "--lk-detail-row-height": "21px",
  "--lk-status-height": "21px",
  "--lk-radius": "2px",
  "--lk-space-1": "4px",
  "--lk-space-2": "8px",
  "--lk-space-3": "12px",
  "--lk-space-4": "16px",
  "--lk-cell-padding": "0 6px",
  "--lk-scroll-size": "16px",
};

describe("design tokens", () => {
  it("declare exactly the tokens of the visual language, each with its value", () => {
    expect(Object.fromEntries(declaredTokens())).toEqual(expected);
  });
});
