import { describe, expect, test } from "vitest";
import { ALIGN_LIMIT_MESSAGE } from "../../../engines/word";
import { docAt } from "../wordTesting";
import { alignDocuments } from "./alignDocuments";

describe("alignDocuments", () => {
  test("where no worker can be started the pair is aligned on the page, blanks at the ends as asked", async () => {
    const left = docAt("/a.docx", ["甲", "乙 "]).blocks;
    const right = docAt("/b.docx", ["甲", "乙"]).blocks;
    expect((await alignDocuments(left, right, false)).map((pair) => pair.status)).toEqual(["相同", "修改"]);
    expect((await alignDocuments(left, right, true)).map((pair) => pair.status)).toEqual(["相同", "相同"]);
  });

  test("a pair too large to align is refused at once, before any work is handed out", () => {
    const many = docAt(
      "/big.docx",
      Array.from({ length: 2001 }, (_, i) => `段${i}`),
    ).blocks;
    expect(() => alignDocuments(many, many, false)).toThrow(ALIGN_LIMIT_MESSAGE);
  });
});
