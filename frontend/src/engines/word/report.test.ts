import { describe, expect, test } from "vitest";
import type { Block, Document } from "../../bridge/records";
import { alignBlocks } from "./align";
import { htmlReport, reportRows, reportSheets, scopeRows } from "./report";

const para = (id: string, text: string): Block => ({ id, kind: "paragraph", text, heading: false, rows: [] });
const doc = (path: string, fingerprint: string, blocks: Block[]): Document => ({
  path,
  fingerprint,
  blocks,
  warnings: [],
});

describe("difference report", () => {
  const left = doc("/l.docx", "aa", [
    para("word/document.xml#1", "same"),
    para("word/document.xml#2", `A & B <"x"> 'q'\nnext &amp;`),
  ]);
  const right = doc("/r.docx", "bb", [para("word/document.xml#1", "same"), para("word/document.xml#3", "new")]);
  const pairs = alignBlocks(left.blocks, right.blocks, false);
  const scope = scopeRows(left, right, false, ["w1", "w2"]);
  const rows = reportRows(pairs);

  test("HTML text, byte for byte", () => {
    const td = (text: string) => `<td style="white-space:pre-wrap">${text}</td>`;
    const tr = (...cells: string[]) => `<tr>${cells.map(td).join("")}</tr>`;
    expect(htmlReport(scope, rows)).toBe(
      '<!doctype html><meta charset="utf-8"><title>Word差异报告</title><h1>Word 差异报告（部分覆盖）</h1>' +
        '<table border="1">' +
        tr("左文件", "/l.docx") +
        tr("左指纹", "aa") +
        tr("右文件", "/r.docx") +
        tr("右指纹", "bb") +
        tr("规则", "精确正文") +
        tr("覆盖", "w1；w2") +
        "</table>" +
        '<table border="1">' +
        tr("类型", "左来源", "右来源", "原内容", "新内容") +
        tr(
          "修改",
          "word/document.xml#2",
          "word/document.xml#3",
          "A &amp; B &lt;&quot;x&quot;&gt; 'q'\nnext &amp;amp;",
          "new",
        ) +
        "</table>",
    );
  });

  test("identical documents give a difference table of the header alone; the rule follows the option", () => {
    const same = alignBlocks(left.blocks, left.blocks, true);
    const text = htmlReport(scopeRows(left, left, true, []), reportRows(same));
    expect(text).toContain(
      '<td style="white-space:pre-wrap">规则</td><td style="white-space:pre-wrap">忽略首尾空白</td>',
    );
    expect(text.endsWith('<td style="white-space:pre-wrap">新内容</td></tr></table>')).toBe(true);
  });

  test("xlsx sheets hold text cells", () => {
    const sheets = reportSheets(scope, rows);
    expect(sheets.map((s) => [s.name, s.headers, s.rows.length])).toEqual([
      ["差异清单", ["类型", "左来源", "右来源", "原内容", "新内容"], 1],
      ["比较范围", ["项目", "说明"], 6],
    ]);
    expect(sheets[0].rows[0][0]).toEqual({ value: "修改", kind: "text", formula: null });
  });
});
