import { afterEach, describe, expect, test } from "vitest";
import { PREVIEW_SHELL, tokenStyles } from "./previewFrame";

afterEach(() => document.documentElement.removeAttribute("style"));

describe("the preview's frame", () => {
  test("the frame's policy admits nothing from outside: pictures as data URLs, inline styles, no fonts", () => {
    const shell = new DOMParser().parseFromString(PREVIEW_SHELL, "text/html");
    expect(shell.querySelector('meta[http-equiv="Content-Security-Policy"]')?.getAttribute("content")).toBe(
      "default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src 'none'",
    );
    expect(shell.body.innerHTML).toBe('<div id="document"></div>');
  });

  test("every rule of the preview's own styles is in its first layer, and every declaration in it is important", () => {
    const sheets = tokenStyles();
    expect(sheets).toHaveLength(3);
    for (const sheet of sheets) {
      expect(sheet.startsWith("@layer lk-marks{") && sheet.endsWith("}")).toBe(true);
      const rules = sheet.slice("@layer lk-marks{".length, -1).split("}").filter(Boolean);
      for (const rule of rules) {
        const declarations = rule.slice(rule.indexOf("{") + 1).split(";");
        expect(declarations.every((declaration) => declaration.endsWith("!important"))).toBe(true);
      }
    }
  });

  test("the page's design tokens are written into the rules, as the frame cannot see them", () => {
    document.documentElement.style.setProperty("--lk-added-bg", "#e6ffe6");
    document.documentElement.style.setProperty("--lk-text-danger", "#c00");
    const [marks, details] = tokenStyles();
    expect(marks).toContain('[data-lk-status="新增"]{background:#e6ffe6!important}');
    expect(details).toContain("mark[data-lk-detail]{color:#c00!important;");
  });
});
