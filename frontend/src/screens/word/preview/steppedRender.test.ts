import * as docx from "docx-preview";
import JSZip from "jszip";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { readMainPart } from "../../../engines/word/bodyAside";
import { packageOf, W } from "./docxTesting";
import { RENDER_STOPPED, renderInSteps, setBodyAside, type StepControl } from "./steppedRender";

// A package of many paragraphs in two sections of different page sizes, with page breaks and tables.
async function contract(): Promise<Uint8Array> {
  return packageOf(contractBody());
}

function contractBody(): string[] {
  const paragraph = (text: string, extra = "") =>
    `<w:p>${extra}<w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;
  const body: string[] = [];
  // Long enough that its body is read in several pieces.
  for (let i = 0; i < 600; i++) {
    if (i % 200 === 0)
      body.push(paragraph(`第${i / 200 + 1}章`, '<w:pPr><w:pStyle w:val="Heading1"/><w:pageBreakBefore/></w:pPr>'));
    else if (i % 9 === 0)
      body.push(`<w:tbl><w:tr><w:tc>${paragraph(`格${i}`)}</w:tc><w:tc>${paragraph("乙")}</w:tc></w:tr></w:tbl>`);
    else if (i === 30)
      body.push(
        paragraph(
          "横向一节的末段",
          '<w:pPr><w:sectPr><w:pgSz w:w="16838" w:h="11906" w:orient="landscape"/></w:sectPr></w:pPr>',
        ),
      );
    else if (i === 45) body.push(`<w:p><w:r><w:t>分页前</w:t><w:br w:type="page"/><w:t>分页后</w:t></w:r></w:p>`);
    else body.push(paragraph(`第${i}段：双方约定的条款内容。`));
  }
  return body;
}

const paragraph = (text: string) => `<w:p><w:r><w:t xml:space="preserve">${text}</w:t></w:r></w:p>`;

const OPTIONS = {
  useBase64URL: true,
  ignoreFonts: true,
  renderAltChunks: false,
  renderChanges: false,
  renderComments: false,
};

function control(overrides: Partial<StepControl> = {}): StepControl & { pauses: number } {
  const c = {
    pauses: 0,
    budget: 60,
    pause: async () => {
      c.pauses++;
    },
    stopped: () => false,
    ...overrides,
  };
  return c;
}

describe("renderInSteps", () => {
  it("builds the document the library's one-go render builds, pausing between steps", async () => {
    const bytes = await contract();
    const whole = document.createElement("div");
    await docx.renderAsync(bytes, whole, undefined, OPTIONS);
    const stepped = document.createElement("div");
    const shares: number[] = [];
    // No time at all per step: every element ends a step.
    const c = control({ budget: 0, progress: (share) => shares.push(share) });
    await renderInSteps(docx, bytes, stepped, OPTIONS, c);
    expect(stepped.querySelectorAll("section.docx").length).toBe(whole.querySelectorAll("section.docx").length);
    expect(stepped.querySelectorAll("section.docx").length).toBeGreaterThan(3);
    expect(stepped.innerHTML).toBe(whole.innerHTML);
    expect(c.pauses).toBeGreaterThan(600);
    expect(shares.at(-1)).toBe(1);
    expect(shares.every((share, i) => i === 0 || share >= shares[i - 1])).toBe(true);
  });

  it("keeps two documents rendered at the same time apart", async () => {
    const bytes = await contract();
    const whole = document.createElement("div");
    await docx.renderAsync(bytes, whole, undefined, OPTIONS);
    const pause = () => new Promise<void>((resolve) => setTimeout(resolve, 0));
    const [left, right] = [document.createElement("div"), document.createElement("div")];
    await Promise.all(
      [left, right].map((target) => renderInSteps(docx, bytes, target, OPTIONS, control({ budget: 0, pause }))),
    );
    expect(left.innerHTML).toBe(whole.innerHTML);
    expect(right.innerHTML).toBe(whole.innerHTML);
  });

  it("stops between steps once the render is no longer wanted", async () => {
    const bytes = await contract();
    const target = document.createElement("div");
    const c = control({ budget: 0 });
    c.stopped = () => c.pauses >= 5;
    await expect(renderInSteps(docx, bytes, target, OPTIONS, c)).rejects.toBe(RENDER_STOPPED);
    expect(c.pauses).toBe(5);
  });
});

describe("a long main part", () => {
  // Some 400 KB of main part: read in a worker before the parse.
  const long = () =>
    packageOf(
      Array.from({ length: 40 }, (_, i) =>
        paragraph(`${i === 7 ? "原文" : ""}第${i}段：${"双方约定的条款内容。".repeat(300)}`),
      ),
    );

  // Runs the worker's work in the page, and may change the text it answers. The page starts its
  // worker once, so the one stand-in serves every case here.
  const posted: number[] = [];
  let edit = (text: string) => text;
  class FakeWorker {
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onerror: (() => void) | null = null;
    postMessage({ serial, method, data }: { serial: number; method: number; data: Uint8Array }) {
      posted.push(data.length);
      void readMainPart(method, data).then(({ text }) => {
        const edited = edit(text);
        this.onmessage?.({ data: { serial, text: edited, cut: setBodyAside(edited) } });
      });
    }
    terminate() {}
  }
  beforeAll(() => vi.stubGlobal("Worker", FakeWorker));
  afterAll(() => vi.unstubAllGlobals());

  it("is read ahead off the page's thread and renders as the library's one-go render", async () => {
    const bytes = await long();
    const whole = document.createElement("div");
    await docx.renderAsync(bytes, whole, undefined, OPTIONS);
    const stepped = document.createElement("div");
    await renderInSteps(docx, bytes, stepped, OPTIONS, control({ budget: 1000 }));
    expect(posted).toHaveLength(1);
    expect(stepped.innerHTML).toBe(whole.innerHTML);
  });

  it("the library takes the text read ahead instead of inflating the part, and the zip reader is put back", async () => {
    edit = (text) => text.replace("原文", "改过的");
    const bytes = await long();
    const stepped = document.createElement("div");
    await renderInSteps(docx, bytes, stepped, OPTIONS, control({ budget: 1000 }));
    expect(stepped.textContent).toContain("改过的第7段");
    expect(stepped.textContent).not.toContain("原文");
    const again = await (await JSZip.loadAsync(bytes)).file("word/document.xml")!.async("string");
    expect(again).toContain("原文第7段");
  });
});

describe("setBodyAside", () => {
  const root = `<w:document xmlns:w="${W}">`;
  it.each([
    [
      "paragraphs and a final section",
      `<w:p><w:r><w:t>甲</w:t></w:r></w:p><w:tbl/><w:sectPr><w:pgSz w:w="1"/></w:sectPr>`,
      2,
    ],
    ["a paragraph's own section settings stay in it", `<w:p><w:pPr><w:sectPr/></w:pPr></w:p><w:p/>`, 2],
    [
      "markup characters in comments, CDATA and attribute values",
      `<w:p a=">" b='/>'><!-- <w:p> --><w:r><w:t><![CDATA[</w:t>]]></w:t></w:r></w:p><w:p/>`,
      2,
    ],
    [
      "nested elements of the same name",
      `<w:sdt><w:sdtContent><w:sdt><w:sdtContent><w:p/></w:sdtContent></w:sdt></w:sdtContent></w:sdt><w:p/>`,
      2,
    ],
  ])("%s", (_what, content, count) => {
    const text = `${root}<w:body>${content}</w:body></w:document>`;
    const cut = setBodyAside(text)!;
    const parsed = (xml: string) => new DOMParser().parseFromString(xml, "application/xml");
    const stubBody = parsed(cut.stub).documentElement.firstElementChild!;
    expect(Array.from(stubBody.children).every((c) => c.localName === "sectPr")).toBe(true);
    const pieces = cut.aside.pieces.map((piece) => parsed(cut.aside.open + piece + cut.aside.close));
    expect(pieces.every((doc) => doc.getElementsByTagName("parsererror").length === 0)).toBe(true);
    const read = pieces.flatMap((doc) => Array.from(doc.documentElement.firstElementChild!.children));
    const whole = Array.from(parsed(text).documentElement.firstElementChild!.children).filter(
      (c) => c.localName !== "sectPr",
    );
    expect(read.length).toBe(count);
    expect(read.map((e) => e.outerHTML)).toEqual(whole.map((e) => e.outerHTML));
  });

  it.each([
    ["another part", `<w:hdr xmlns:w="${W}"><w:p/></w:hdr>`],
    ["a body cut short", `${root}<w:body><w:p><w:r></w:body></w:document>`],
  ])("leaves %s to the library", (_what, text) => {
    expect(setBodyAside(text)).toBeNull();
  });
});
