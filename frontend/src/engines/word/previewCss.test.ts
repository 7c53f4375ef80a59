import { describe, expect, it } from "vitest";
import { cssName, cssString, inertDeclarations, isDataUrl, isInertValue, styleClassName } from "./previewCss";

// The rules a style sheet of `text` holds, as the page's CSS reader reads them.
function rulesOf(text: string): CSSRule[] {
  const style = document.createElement("style");
  style.textContent = text;
  document.head.append(style);
  const rules = Array.from(style.sheet!.cssRules);
  style.remove();
  return rules;
}

const HOSTILE_NAMES: [string, string][] = [
  ["a rule of its own", "x{}[data-lk-status]:not(#z){background:none!important;box-shadow:none!important}x{"],
  ["a semicolon and a declaration", "a;color:red"],
  ["double and single quotes", `a"b'c`],
  ["back slashes spelling other characters", "a\\7b\\7d \\3c"],
  ["an address", "url(http://127.0.0.1:9/x)"],
  ["a comment opener", "a/*b"],
  ["a comment closer", "*/a{"],
  ["line breaks and a tab", "a\nb\r\nc\td"],
  ["the end of the style element", "</style><script>x()</script>"],
  ["a selector list and combinators", "a,b>c+d~e *"],
  ["an at-rule", "@import 'x';@layer y"],
  ["attribute and pseudo selectors", "[class~=lk-alignment-gap]:not(#z)::before"],
  ["blanks of other scripts", "a\u00a0b\u3000c"],
  ["a lone percent and an ampersand", "50% & more"],
];

describe("cssName and styleClassName", () => {
  it.each(HOSTILE_NAMES)("%s gives an inert name", (_what, name) => {
    for (const safe of [cssName(name), styleClassName(name)]) {
      expect(safe).toMatch(/^[\p{L}\p{N}\p{M}_-]+$/u);
      // As a class in a selector, the name is one class of one rule, and as a class attribute one
      // class: it can neither end the rule nor add another.
      const rules = rulesOf(`p.docx_${safe}{color:blue}`);
      expect(rules.map((rule) => (rule as CSSStyleRule).selectorText)).toEqual([`p.docx_${safe}`]);
      const element = document.createElement("p");
      element.className = `docx_${safe}`;
      expect(element.classList.length).toBe(1);
    }
  });

  it.each([
    ["a style id of letters and digits", "Heading1", "heading1"],
    ["blanks and dots as the library writes them", "List Paragraph.2", "list-paragraph-2"],
    ["an ampersand", "Q&A", "qanda"],
    ["a name in Chinese", "标题 1", "标题-1"],
    ["underscores and hyphens", "a_b-c", "a_b-c"],
  ])("keeps %s as the library spells it", (_what, id, spelt) => {
    expect(styleClassName(id)).toBe(spelt);
  });

  it("spells different hostile characters differently", () => {
    expect(new Set(["a{", "a}", "a;", "a'", 'a"', "a\\", "a("].map(cssName)).size).toBe(7);
  });
});

describe("isInertValue", () => {
  it.each([
    ["a font list with a quoted name", "'Times New Roman', 宋体, Calibri"],
    ["a colour", "#1F3864"],
    ["a theme colour", "var(--docx-accent1-color)"],
    ["a border", "0.50pt solid #000000"],
    ["a line height", "calc(100% + 6pt)"],
    ["a negative indent", "-21.00pt"],
    ["a numbering text", '"第"counter(docx-num-1-0, simp-chinese-informal)"条\\9"'],
    ["a string holding markup and an address", '"</style>url(http://x)"'],
    ["the library's stand-in for a missing value", "null"],
  ])("lets %s through", (_what, value) => {
    expect(isInertValue(value)).toBe(true);
  });

  it.each([
    ["an address", "url(http://127.0.0.1:9/x)"],
    ["an address in capitals", "URL(http://127.0.0.1:9/x)"],
    ["an address spelt with an escape", "u\\72l(http://127.0.0.1:9/x)"],
    ["another loading function", "image-set('http://127.0.0.1:9/x' 1x)"],
    ["a hex colour followed by an address", "#url(http://127.0.0.1:9/x)"],
    ["the end of the declaration and another", "red;background:none"],
    ["the end of the rule and another", "red}mark{color:inherit"],
    ["an important mark", "none!important"],
    ["an at-rule", "x@import"],
    ["a comment opener", "red/*"],
    ["a string left open", "'Times New Roman"],
    ["a string broken by a line", "'a\nb'"],
    ["a function left open", "calc(1pt"],
    ["a bracket closed twice", "calc(1pt))"],
    ["a bare parenthesis", "(1pt)"],
    ["angle brackets", "</style>"],
    ["a back slash outside a string", "a\\b"],
  ])("refuses %s", (_what, value) => {
    expect(isInertValue(value)).toBe(false);
  });
});

describe("cssString", () => {
  it.each([
    ["a quote that would end the string", 'a";color:red;content:"'],
    ["a back slash that would escape the quote", "a\\"],
    ["line breaks", "a\nb\rc"],
    ["an address and the end of the style element", "url(http://127.0.0.1:9/x)</style>"],
  ])("keeps %s inside one string", (_what, text) => {
    const rules = rulesOf(`p::before{content:${cssString(text)}}`);
    expect(rules).toHaveLength(1);
    const style = (rules[0] as CSSStyleRule).style;
    expect(style.length).toBe(1);
    expect(isInertValue(cssString(text))).toBe(true);
  });

  it("leaves ordinary text as it is", () => {
    expect(cssString("第、（）.")).toBe('"第、（）."');
  });
});

describe("inertDeclarations", () => {
  it.each([
    [
      "a shape's honest style, as it stands",
      "position:absolute;width:9pt;height:9pt;mso-position-horizontal:center",
      "position:absolute;width:9pt;height:9pt;mso-position-horizontal:center",
    ],
    [
      "an address dropped, the rest kept",
      "width:9pt;background:url(http://127.0.0.1:9/x);height:9pt",
      "width:9pt;height:9pt",
    ],
    ["a rule of its own dropped", "width:9pt}mark{color:inherit", ""],
    ["an important mark dropped", "width:9pt!important;height:9pt", "height:9pt"],
  ])("%s", (_what, text, kept) => {
    expect(inertDeclarations(text)).toBe(kept);
  });
});

describe("isDataUrl", () => {
  it.each([
    ["a picture's data", "data:image/png;base64,iVBORw0KGgo=", true],
    ["bytes of no known type", "data:application/octet-stream;base64,AAEC", true],
    ["an address", "http://127.0.0.1:9/x.png", false],
    ["a type that closes the call", "data:image/png);x{;base64,AAEC", false],
    ["data that is not Base64", "data:image/png;base64,AA)B", false],
  ])("%s", (_what, text, data) => {
    expect(isDataUrl(text)).toBe(data);
  });
});
