import * as docx from "docx-preview";
import JSZip from "jszip";
import { beforeAll, describe, expect, it } from "vitest";
import { styleClassName } from "../../../engines/word/previewCss";
import { renderInSteps, type StepControl } from "./steppedRender";

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const NS = `xmlns:w="${W}" xmlns:r="${R}" xmlns:v="urn:schemas-microsoft-com:vml" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"`;
const PNG = Uint8Array.from(
  atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="),
  (c) => c.charCodeAt(0),
);

interface Parts {
  body: string;
  styles?: string;
  numbering?: string;
  theme?: string;
  bullet?: string;
}

const rels = (items: [string, string, string][]) =>
  `<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">` +
  items.map(([id, type, target]) => `<Relationship Id="${id}" Type="${REL}/${type}" Target="${target}"/>`).join("") +
  `</Relationships>`;

// A package with a body and, as given, a styles, numbering and theme part, and a picture bullet.
function packageOf(parts: Parts): Promise<Uint8Array> {
  const zip = new JSZip();
  zip.file("_rels/.rels", rels([["rId1", "officeDocument", "word/document.xml"]]));
  zip.file(
    "word/document.xml",
    `<w:document ${NS}><w:body>${parts.body}<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>`,
  );
  const documentRels: [string, string, string][] = [];
  if (parts.styles !== undefined) {
    documentRels.push(["rId2", "styles", "styles.xml"]);
    zip.file("word/styles.xml", parts.styles);
  }
  if (parts.numbering !== undefined) {
    documentRels.push(["rId3", "numbering", "numbering.xml"]);
    zip.file("word/numbering.xml", parts.numbering);
  }
  if (parts.theme !== undefined) {
    documentRels.push(["rId4", "theme", "theme/theme1.xml"]);
    zip.file("word/theme/theme1.xml", parts.theme);
  }
  if (parts.bullet !== undefined) {
    zip.file("word/_rels/numbering.xml.rels", rels([[parts.bullet, "image", "media/bullet.png"]]));
    zip.file("word/media/bullet.png", PNG);
  }
  zip.file("word/_rels/document.xml.rels", rels(documentRels));
  return zip.generateAsync({ type: "uint8array" });
}

const styles = (inner: string) => `<w:styles ${NS}>${inner}</w:styles>`;
const numbering = (levels: string, numId: string, bullet = "") =>
  `<w:numbering ${NS}>${bullet}<w:abstractNum w:abstractNumId="0">${levels}</w:abstractNum>` +
  `<w:num w:numId="${numId}"><w:abstractNumId w:val="0"/></w:num></w:numbering>`;
const level = (ilvl: number, format: string, text: string, extra = "") =>
  `<w:lvl w:ilvl="${ilvl}"><w:start w:val="1"/><w:numFmt w:val="${format}"/><w:lvlText w:val="${text}"/>${extra}` +
  `<w:pPr><w:ind w:left="420" w:hanging="420"/></w:pPr></w:lvl>`;
const pictureBullet = (id: string, style: string) =>
  `<w:numPicBullet w:numPicBulletId="0"><w:pict><v:shape style="${style}"><v:imagedata r:id="${id}"/></v:shape></w:pict></w:numPicBullet>`;
const theme = (font: string, colour: string) =>
  `<a:theme ${NS}><a:themeElements><a:clrScheme name="c"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>` +
  `<a:accent1><a:srgbClr val="${colour}"/></a:accent1></a:clrScheme><a:fontScheme name="f"><a:majorFont><a:latin typeface="${font}"/></a:majorFont>` +
  `<a:minorFont><a:latin typeface="Calibri"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>`;
const paragraph = (text: string, pPr = "", rPr = "") =>
  `<w:p><w:pPr>${pPr}</w:pPr><w:r><w:rPr>${rPr}</w:rPr><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
const numbered = (numId: string, ilvl: number, text: string) =>
  paragraph(text, `<w:numPr><w:ilvl w:val="${ilvl}"/><w:numId w:val="${numId}"/></w:numPr>`);
const shape = (style: string, fill: string) =>
  `<w:p><w:r><w:pict><v:rect style="${style}" fillcolor="${fill}"/></w:pict></w:r></w:p>`;

const honest: Parts = {
  styles: styles(
    `<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:eastAsia="宋体"/><w:sz w:val="21"/></w:rPr></w:rPrDefault></w:docDefaults>` +
      `<w:style w:type="paragraph" w:default="1" w:styleId="a"><w:name w:val="Normal"/><w:pPr><w:spacing w:line="360" w:lineRule="auto"/></w:pPr></w:style>` +
      `<w:style w:type="paragraph" w:styleId="Heading1"><w:basedOn w:val="a"/><w:link w:val="Heading1Char"/>` +
      `<w:pPr><w:pBdr><w:bottom w:val="single" w:sz="4" w:color="auto"/></w:pBdr><w:shd w:fill="D9E2F3"/><w:ind w:firstLine="420"/></w:pPr>` +
      `<w:rPr><w:rFonts w:asciiTheme="majorHAnsi"/><w:color w:val="1F3864"/><w:b/></w:rPr></w:style>` +
      `<w:style w:type="character" w:styleId="Heading1Char"><w:rPr><w:color w:themeColor="accent1"/></w:rPr></w:style>` +
      `<w:style w:type="table" w:styleId="TableGrid"><w:tblPr><w:tblBorders><w:top w:val="single" w:sz="4" w:color="000000"/></w:tblBorders></w:tblPr></w:style>`,
  ),
  numbering: numbering(
    level(0, "decimal", "%1.") +
      level(1, "chineseCounting", "第%2条") +
      level(2, "bullet", "", '<w:lvlPicBulletId w:val="0"/>'),
    "1",
    pictureBullet("rId7", "width:9pt;height:9pt"),
  ),
  bullet: "rId7",
  theme: theme("Calibri Light", "4472C4"),
  body:
    paragraph("第一章 总则", '<w:pStyle w:val="Heading1"/>') +
    numbered("1", 0, "甲方") +
    numbered("1", 1, "乙方") +
    numbered("1", 2, "丙方") +
    `<w:tbl><w:tblPr><w:tblStyle w:val="TableGrid"/></w:tblPr><w:tr><w:tc>${paragraph("格")}</w:tc></w:tr></w:tbl>` +
    shape("width:100pt;height:20pt", "#4f81bd"),
};

// The style id that once put rules of the document's own into the preview's style sheet.
const HOSTILE_ID =
  "x{}[data-lk-status]:not(#z){background:none!important;box-shadow:none!important}" +
  "mark[data-lk-detail]:not(#z){color:inherit!important}[class~=lk-alignment-gap]:not(#z){display:none!important}x{";
const ADDRESS = "url(http://127.0.0.1:9/x)";
const xmlAttr = (text: string) => text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");

const hostile: Parts = {
  styles: styles(
    `<w:style w:type="paragraph" w:styleId="${xmlAttr(HOSTILE_ID)}"><w:basedOn w:val="${xmlAttr(HOSTILE_ID)}"/>` +
      `<w:pPr><w:shd w:fill="${ADDRESS}"/><w:ind w:left="1pt;}mark{color:inherit}/*pt"/></w:pPr>` +
      `<w:rPr><w:rFonts w:ascii="${ADDRESS}" w:eastAsia="a;}[data-lk-status]{box-shadow:none!important}"/><w:color w:val="red!important"/></w:rPr></w:style>`,
  ),
  numbering: numbering(
    level(0, "decimal", xmlAttr(`%1";background:${ADDRESS};content:"`)) +
      level(1, "bullet", "", '<w:lvlPicBulletId w:val="0"/>') +
      level(2, "decimal)}mark{color:inherit}x{x:(", "%3"),
    xmlAttr("1}mark{color:inherit}x{"),
    pictureBullet(xmlAttr("rId7){}mark{color:inherit}x{"), `width:9pt;background:${ADDRESS};height:9pt`),
  ),
  bullet: xmlAttr("rId7){}mark{color:inherit}x{"),
  theme: theme(xmlAttr(`x;}[data-lk-status]{box-shadow:none!important}${ADDRESS}`), "000;}mark{color:inherit}x{"),
  body:
    paragraph(
      "900 万元",
      `<w:pStyle w:val="${xmlAttr(HOSTILE_ID)}"/><w:shd w:fill="${ADDRESS}"/>`,
      `<w:rFonts w:ascii="${ADDRESS}"/>`,
    ) +
    numbered(xmlAttr("1}mark{color:inherit}x{"), 0, "乙方") +
    numbered(xmlAttr("1}mark{color:inherit}x{"), 1, "丙方") +
    numbered(xmlAttr("1}mark{color:inherit}x{"), 2, "丁方") +
    shape(`width:10pt;background-image:${ADDRESS}`, ADDRESS),
};

const OPTIONS = {
  useBase64URL: true,
  ignoreFonts: true,
  renderAltChunks: false,
  renderChanges: false,
  renderComments: false,
};
const control = (): StepControl => ({ budget: 1000, pause: async () => {}, stopped: () => false });

// Shapes are measured in the next frame.
const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

/** The package rendered into the page, so that its style sheets are read. */
async function rendered(parts: Parts): Promise<HTMLElement> {
  const target = document.body.appendChild(document.createElement("div"));
  const { pictures } = await renderInSteps(docx, await packageOf(parts), target, OPTIONS, control());
  await pictures;
  await nextFrame();
  return target;
}

// A style text without its strings: what is left is what the sheet does.
const withoutStrings = (text: string) => text.replace(/"(?:[^"\\\n]|\\.)*"|'(?:[^'\\\n]|\\.)*'/g, '""');

// The page's reader has no layout: shapes are measured after they are drawn.
beforeAll(() => {
  (SVGElement.prototype as unknown as { getBBox(): unknown }).getBBox = () => ({ x: 0, y: 0, width: 10, height: 10 });
});

describe("the renderer writes no name or value of the package into CSS but inert ones", () => {
  it("draws an honest document with styles, numbering, a theme and shapes as the library draws it", async () => {
    const whole = document.createElement("div");
    await docx.renderAsync(await packageOf(honest), whole, undefined, OPTIONS);
    await nextFrame();
    const stepped = await rendered(honest);
    expect(stepped.innerHTML).toBe(whole.innerHTML);
    // The document's own styles are there, so the comparison above is about them.
    expect(stepped.innerHTML).toContain("p.docx_heading1");
    expect(stepped.innerHTML).toContain('""counter(docx-num-1-0, decimal)".\\9"');
    expect(stepped.innerHTML).toMatch(/--docx-rid7: url\(data:/);
  });

  it("a hostile package forms no rule of its own, marks nothing important and loads nothing", async () => {
    const target = await rendered(hostile);
    const sheets = Array.from(target.querySelectorAll("style"));
    expect(sheets.length).toBeGreaterThan(2);
    for (const sheet of sheets) {
      const text = sheet.textContent ?? "";
      expect(withoutStrings(text)).not.toMatch(/url\((?!data:)/i);
      expect(withoutStrings(text)).not.toContain("127.0.0.1");
      expect(withoutStrings(text)).not.toContain("!");
      for (const rule of Array.from(sheet.sheet!.cssRules)) {
        if (!(rule instanceof CSSStyleRule)) continue;
        // Only the library's own selectors: tags, classes and ":before", never an attribute, a
        // negation or a mark.
        for (const compound of rule.selectorText.split(/[\s,>]+/).filter(Boolean)) {
          expect(compound).toMatch(/^([a-z]+)?(\.[\p{L}\p{N}\p{M}_-]+)*(:before)?$/u);
          expect(compound).not.toMatch(/^mark\b/);
        }
        for (const name of Array.from(rule.style)) expect(rule.style.getPropertyPriority(name)).toBe("");
      }
    }
    for (const element of Array.from(target.querySelectorAll("*"))) {
      for (const name of Array.from(element.classList)) expect(name).toMatch(/^[\p{L}\p{N}\p{M}_-]+$/u);
      expect(element.getAttribute("style") ?? "").not.toContain("url(");
      expect(element.getAttribute("fill") ?? "").not.toContain("url(");
    }
    // The document is still drawn, its paragraph under the style's safe class.
    const first = Array.from(target.querySelectorAll("p")).find((p) => p.textContent === "900 万元")!;
    expect(first.classList).toContain(`docx_${styleClassName(HOSTILE_ID)}`);
    expect(target.textContent).toContain("丙方");
  });

  it("a numbering text is one string, quotes and all, and the number is still counted", async () => {
    const target = await rendered(hostile);
    const rules = Array.from(target.querySelectorAll("style")).flatMap((sheet) =>
      Array.from(sheet.sheet!.cssRules),
    ) as CSSStyleRule[];
    const first = rules.find(
      (rule) => rule.selectorText === `p.docx-num-1_7d_mark_7b_color_3a_inherit_7d_x_7b_-0:before`,
    )!;
    expect(Array.from(first.style)).toEqual(["content", "counter-increment"]);
    expect(first.style.getPropertyValue("content")).toContain(";background:url(");
  });
});

describe("a package part that cannot be read", () => {
  it.each([
    ["the styles part cut off", { ...honest, styles: honest.styles!.slice(0, 200) }, "word/styles.xml"],
    ["the numbering part cut off", { ...honest, numbering: honest.numbering!.slice(0, 150) }, "word/numbering.xml"],
    [
      "the theme part damaged",
      { ...honest, theme: honest.theme!.replace("</a:theme>", "</a:them>") },
      "word/theme/theme1.xml",
    ],
  ])("%s is named", async (_what, parts, part) => {
    const failure = await renderInSteps(
      docx,
      await packageOf(parts),
      document.createElement("div"),
      OPTIONS,
      control(),
    ).catch((e) => e);
    expect(failure).toMatch(
      new RegExp(`^部件 ${part.replace(/\./g, "\\.")} 无法读取：XML 格式错误（第 1 行，第 \\d+ 列）$`),
    );
  });
});
