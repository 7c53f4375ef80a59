import { describe, expect, test } from "vitest";
import type { DiffDirection, DisplayFilter } from "../../shared";
import { changedTarget, chaptersOf, fileStatusText, pairRowId, statusLineText, visiblePairsOf } from "./wordLogic";
import { docAt, pairsOf, paragraph } from "./wordTesting";

describe("visiblePairsOf", () => {
  const pairs = pairsOf("相同", "修改", "删除", "新增");
  pairs[0].left = paragraph("交货期限为30日 ");
  pairs[1].right = paragraph("付款比例为90%");
  // filter, search → the indexes listed
  test.each<{ filter: DisplayFilter; search: string; listed: number[] }>([
    { filter: "all", search: "", listed: [0, 1, 2, 3] },
    { filter: "diff", search: "", listed: [1, 2, 3] },
    { filter: "same", search: "", listed: [0] },
    { filter: "all", search: "30日 ", listed: [0] },
    { filter: "all", search: "付款", listed: [1] },
    { filter: "same", search: "付款", listed: [] },
    { filter: "all", search: "右", listed: [0, 3] },
    { filter: "all", search: "左2", listed: [2] },
  ])("$filter with the search «$search»", ({ filter, search, listed }) => {
    expect(visiblePairsOf(pairs, filter, search).map((pair) => pair.index)).toEqual(listed);
  });

  test("the search is case-sensitive", () => {
    const both = pairsOf("相同");
    both[0].left = paragraph("Contract");
    expect(visiblePairsOf(both, "all", "contract")).toEqual([]);
  });
});

describe("changedTarget", () => {
  const changed = pairsOf("相同", "修改", "相同", "删除", "新增", "相同").filter((pair) => pair.status !== "相同");
  // the selected pair, the step → the pair gone to
  test.each<{ current: number; direction: DiffDirection; target: number }>([
    { current: -1, direction: "first", target: 1 },
    { current: 3, direction: "last", target: 4 },
    { current: -1, direction: "next", target: 1 },
    { current: 2, direction: "next", target: 3 },
    { current: 4, direction: "next", target: 1 },
    { current: 5, direction: "next", target: 1 },
    { current: -1, direction: "prev", target: 4 },
    { current: 3, direction: "prev", target: 1 },
    { current: 1, direction: "prev", target: 4 },
    { current: 0, direction: "prev", target: 4 },
  ])("from $current, $direction goes to $target", ({ current, direction, target }) => {
    expect(changedTarget(changed, current, direction).index).toBe(target);
  });
});

describe("chaptersOf", () => {
  test("every pair with a heading on either side, by the left text unless it is missing or empty, cut at 60 code units", () => {
    const pairs = pairsOf("相同", "相同", "新增", "修改");
    pairs[0].left = paragraph("第一章 总则", 1, true);
    pairs[2].right = paragraph("第二章 新增".padEnd(70, "款"), 3, true);
    pairs[3].left = paragraph("", 4, false);
    pairs[3].right = paragraph("第三章 附则", 4, true);
    expect(chaptersOf(pairs)).toEqual([
      { value: 0, label: "第一章 总则" },
      { value: 2, label: "第二章 新增".padEnd(60, "款") },
      { value: 3, label: "第三章 附则" },
    ]);
  });
});

describe("the lines the screen shows", () => {
  test("a row's id names the list it is in", () => {
    expect([pairRowId(null, 7), pairRowId("left", 7), pairRowId("right", 7)]).toEqual([
      "word-pair-7",
      "word-independent-0-7",
      "word-independent-1-7",
    ]);
  });

  test("a side's line counts its blocks, or says that nothing is loaded", () => {
    expect(fileStatusText(docAt("/a.docx", ["甲", "乙", "丙"]))).toBe("已加载 Word · 3 个内容块 · 只读");
    expect(fileStatusText(null)).toBe("尚未加载 Word 文档");
  });

  test("the status line counts the pairs and says whether the comparison is partial", () => {
    expect(statusLineText(12, 3, 5, true)).toBe(
      "12 个匹配块 · 3 个变化块 · 显示 5 块 · 部分覆盖，非完整文档一致性结论 · 结构或内容修改标为“修改”，复杂移动按增删展示",
    );
    expect(statusLineText(0, 0, 0, false)).toContain("显示 0 块 · 等待载入 · ");
  });
});
