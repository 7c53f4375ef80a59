import JSZip from "jszip";
import { describe, expect, test } from "vitest";
import { inflateEntry, mainPartName, zipEntries } from "./bodyAside";

const utf8 = new TextEncoder();
const text = (bytes: Uint8Array | null) => (bytes ? new TextDecoder().decode(bytes) : null);

describe("zipEntries", () => {
  const long = "<w:p>条款内容</w:p>".repeat(5000);
  const build = (compression: "STORE" | "DEFLATE", comment?: string) => {
    const zip = new JSZip();
    zip.file("_rels/.rels", "<Relationships/>");
    zip.file("word/document.xml", long);
    zip.file("word/media/图片 1.png", new Uint8Array([1, 2, 3]));
    return zip.generateAsync({ type: "uint8array", compression, comment });
  };

  test.each([
    { what: "stored entries", compression: "STORE" as const },
    { what: "deflated entries", compression: "DEFLATE" as const },
    { what: "an archive with a comment after its directory", compression: "DEFLATE" as const, comment: "PK 注释" },
  ])("$what: every entry with its name, size and bytes", async ({ compression, comment }) => {
    const entries = zipEntries(await build(compression, comment))!;
    expect([...entries.keys()].filter((name) => !name.endsWith("/")).sort()).toEqual([
      "_rels/.rels",
      "word/document.xml",
      "word/media/图片 1.png",
    ]);
    const main = entries.get("word/document.xml")!;
    expect(main.size).toBe(utf8.encode(long).length);
    expect(main.stored).toBe(main.data.length);
    expect(text(await inflateEntry(main))).toBe(long);
    expect(Array.from((await inflateEntry(entries.get("word/media/图片 1.png")!))!)).toEqual([1, 2, 3]);
  });

  test.each([
    { what: "no end record", cut: (b: Uint8Array) => b.subarray(0, b.length - 22) },
    { what: "a directory cut short", cut: (b: Uint8Array) => b.subarray(b.length - 40) },
    { what: "not an archive", cut: () => utf8.encode("plain text, not a package at all") },
  ])("$what: none", async ({ cut }) => {
    expect(zipEntries(cut(await build("DEFLATE")))).toBeNull();
  });

  test("an entry of another method cannot be inflated", async () => {
    const entry = zipEntries(await build("STORE"))!.get("_rels/.rels")!;
    expect(await inflateEntry({ ...entry, method: 12 })).toBeNull();
  });
});

describe("mainPartName", () => {
  const OFFICE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
  const CORE = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties";
  test.each([
    {
      what: "the usual relationships",
      rels: `<Relationships><Relationship Id="rId2" Type="${CORE}" Target="docProps/core.xml"/><Relationship Id="rId1" Type="${OFFICE}" Target="word/document.xml"/></Relationships>`,
      name: "word/document.xml",
    },
    {
      what: "target before type, single quotes",
      rels: `<Relationships><Relationship Target='word/main.xml' Id='r' Type='${OFFICE}'/></Relationships>`,
      name: "word/main.xml",
    },
    {
      what: "an absolute target",
      rels: `<Relationships><Relationship Id="r" Type="${OFFICE}" Target="/word/document2.xml"/></Relationships>`,
      name: "word/document2.xml",
    },
    {
      what: "a prefixed element",
      rels: `<r:Relationships><r:Relationship Id="r" Type="${OFFICE}" Target="word/document.xml"/></r:Relationships>`,
      name: "word/document.xml",
    },
    {
      what: "no main part",
      rels: `<Relationships><Relationship Id="r" Type="${CORE}" Target="docProps/core.xml"/></Relationships>`,
      name: null,
    },
  ])("$what", ({ rels, name }) => {
    expect(mainPartName(rels)).toBe(name);
  });
});
