// Small .docx packages for the Word workbench's tests and benchmark, written with Debian's own
// Python zip module (no package of ours writes zip files from node).
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import zlib from "node:zlib";

const escapeXml = (text) => text.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");

// A body element: a string is a paragraph, {heading} a heading, {table: [[...cells]]} a table,
// {xml} the element as written.
function bodyXml(items) {
  return items
    .map((item) => {
      if (item.xml !== undefined) return item.xml;
      if (typeof item === "string") return `<w:p><w:r><w:t xml:space="preserve">${escapeXml(item)}</w:t></w:r></w:p>`;
      if (item.heading !== undefined) {
        return `<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:outlineLvl w:val="0"/></w:pPr><w:r><w:t xml:space="preserve">${escapeXml(item.heading)}</w:t></w:r></w:p>`;
      }
      const rows = item.table
        .map((row) => `<w:tr>${row.map((c) => `<w:tc><w:p><w:r><w:t>${escapeXml(c)}</w:t></w:r></w:p></w:tc>`).join("")}</w:tr>`)
        .join("");
      return `<w:tbl><w:tblGrid>${item.table[0].map(() => '<w:gridCol w:w="2000"/>').join("")}</w:tblGrid>${rows}</w:tbl>`;
    })
    .join("");
}

const PYTHON = `
import json, sys, zipfile, base64
spec = json.load(sys.stdin)
with zipfile.ZipFile(spec["path"], "w", zipfile.ZIP_DEFLATED) as z:
    for name, text in spec["text"].items():
        z.writestr(name, text)
    for name, data in spec["binary"].items():
        z.writestr(zipfile.ZipInfo(name), base64.b64decode(data), compress_type=zipfile.ZIP_DEFLATED)
# Entry names stored as raw bytes, as old zip tools write them (no UTF-8 flag): each ASCII name
# given is replaced in place by bytes of the same length.
if spec["rawNames"]:
    with open(spec["path"], "rb") as f:
        data = f.read()
    for name, raw in spec["rawNames"].items():
        data = data.replace(name.encode("ascii"), bytes.fromhex(raw))
    with open(spec["path"], "wb") as f:
        f.write(data)
`;

/**
 * Writes a .docx at `path` with the given body items; `media` maps names under word/media/ to
 * Buffers, each drawn as an inline picture after the body. `rawNames` maps an entry name to the
 * bytes (a Buffer of the same length) its name is stored as. `parts` maps the names of further parts
 * under word/ to `{ type, text }`: each is written as it stands and related to the body with the
 * relationship type of that last name ("styles", "numbering", "theme").
 */
export function writeDocx(path, items, media = {}, rawNames = {}, parts = {}) {
  const names = Object.keys(media);
  const pictures = names
    .map(
      (name, i) =>
        `<w:p><w:r><w:drawing><wp:inline><wp:extent cx="952500" cy="952500"/><wp:docPr id="${i + 1}" name="p${i + 1}"/>` +
        `<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>` +
        `<pic:nvPicPr><pic:cNvPr id="${i + 1}" name="${name}"/><pic:cNvPicPr/></pic:nvPicPr>` +
        `<pic:blipFill><a:blip r:embed="rImg${i + 1}"/></pic:blipFill>` +
        `<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="952500" cy="952500"/></a:xfrm><a:prstGeom prst="rect"/></pic:spPr>` +
        `</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>`,
    )
    .join("");
  const document =
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" ' +
    'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" ' +
    'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" ' +
    'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" ' +
    'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture">' +
    `<w:body>${bodyXml(items)}${pictures}<w:sectPr><w:pgSz w:w="11906" w:h="16838"/></w:sectPr></w:body></w:document>`;
  const rels =
    '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
    names
      .map(
        (name, i) =>
          `<Relationship Id="rImg${i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="media/${name}"/>`,
      )
      .join("") +
    Object.entries(parts)
      .map(
        ([name, { type }], i) =>
          `<Relationship Id="rPart${i + 1}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/${type}" Target="${name.slice("word/".length)}"/>`,
      )
      .join("") +
    "</Relationships>";
  const text = {
    "[Content_Types].xml":
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Default Extension="png" ContentType="image/png"/><Default Extension="emf" ContentType="image/x-emf"/>' +
      '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>' +
      "</Types>",
    "_rels/.rels":
      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>' +
      '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
      '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>' +
      "</Relationships>",
    "word/document.xml": document,
    "word/_rels/document.xml.rels": rels,
    ...Object.fromEntries(Object.entries(parts).map(([name, { text }]) => [name, text])),
  };
  const binary = Object.fromEntries(names.map((name) => [`word/media/${name}`, media[name].toString("base64")]));
  const raw = Object.fromEntries(Object.entries(rawNames).map(([name, bytes]) => [name, bytes.toString("hex")]));
  execFileSync("/usr/bin/python3", ["-c", PYTHON], {
    input: JSON.stringify({ path, text, binary, rawNames: raw }),
    maxBuffer: 1 << 30,
  });
  return path;
}

// A 1×1 PNG.
export const TINY_PNG = Buffer.from(
  "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==",
  "base64",
);

// A PNG of width × height pixels of noise, its image data stored without compression: a picture of
// about width × height × 3 bytes that no zip tool can make smaller.
export function noisePng(width, height) {
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bits per channel
  header[9] = 2; // truecolour
  const rows = randomBytes((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) rows[y * (width * 3 + 1)] = 0; // no filter
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", zlib.deflateSync(rows, { level: 0 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

const CLAUSE =
  "甲乙双方经友好协商，就本合同项下货物的交付、验收、付款及售后服务等事项达成如下约定，双方应严格遵守，" +
  "任何一方未经对方书面同意不得擅自变更或解除本合同，因不可抗力导致无法履行的除外；";

// A run with the properties office suites write for every piece of text.
const run = (text, bold = false) =>
  `<w:r><w:rPr><w:rFonts w:ascii="Calibri" w:eastAsia="宋体" w:hAnsi="Calibri"/>${bold ? "<w:b/>" : ""}` +
  `<w:sz w:val="21"/><w:szCs w:val="21"/><w:lang w:val="en-US" w:eastAsia="zh-CN"/></w:rPr>` +
  `<w:t xml:space="preserve">${escapeXml(text)}</w:t></w:r>`;

/**
 * The body of a long contract as office suites save it: `blocks` blocks, mostly paragraphs of about
 * 250 characters in several formatted runs, a heading and a page break every 130 blocks, and now and
 * then a table. With 2,000 blocks it fills about 300 printed pages. The revised form rewords every
 * seventh paragraph, drops every 50th and adds a few.
 */
export function longContract(blocks, revised) {
  const items = [];
  for (let i = 0; items.length < blocks; i++) {
    if (i % 130 === 0) {
      const chapter = i / 130 + 1;
      items.push({
        xml:
          `<w:p><w:pPr><w:pStyle w:val="Heading1"/><w:pageBreakBefore/><w:outlineLvl w:val="0"/></w:pPr>` +
          `${run(`第${chapter}章 合同条款（${chapter}）`, true)}</w:p>`,
      });
    } else if (i % 25 === 0) {
      items.push({ table: [["项目", "数量", "单价", "金额"], [`货物${i}`, String(i * 3), `${i}.50`, `${i * 3 * i}.00`], ["合计", "", "", `${i}`]] });
    } else if (revised && i % 50 === 13) {
      continue;
    } else {
      const changed = revised && i % 7 === 0;
      const lead = changed ? `第${i}条（修订）交货期限调整为${i % 28}日，` : `第${i}条 交货期限为${i % 30}日，`;
      const body = CLAUSE.repeat(2).slice(0, 180 + (i % 40));
      items.push({ xml: `<w:p><w:pPr><w:spacing w:after="120"/><w:ind w:firstLine="420"/></w:pPr>${run(lead, true)}${run(body)}${run(`付款比例为${i % 100}%。`)}</w:p>` });
    }
    if (revised && i % 97 === 5) items.push(`新增第${i}条：补充约定，未尽事宜由双方另行协商。`);
  }
  return items.slice(0, blocks);
}
