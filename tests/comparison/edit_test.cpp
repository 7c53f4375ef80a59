// Editing a working copy through the real dispatcher: check order, whole-or-nothing blocks, merged
// ranges, the number grammar, limits, undo and redo, column ids.
#include "harness.h"

namespace qd::test {
namespace {

class EditTest : public CommandTest {
 protected:
  // m.xlsx has three rows and three columns; p.xlsx has a header row and one data row across five
  // columns.
  void SetUp() override {
    // A1:B2 merged; C3 holds a formula.
    write_sheet(dir / "m.xlsx", {{"a", "", "c"}, {"", "", "f"}, {"x", "y", "=A3&B3"}},
                "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>");
    write_sheet(dir / "p.xlsx", {{"h1", "h2", "h3", "h4", "h5"}, {"1", "2", "3", "4", "5"}});
    // The load answer is streamed into the failure message so a broken fixture shows why it
    // failed.
    ASSERT_EQ(load("left", dir / "m.xlsx").substr(0, 3), "ok:") << load("left", dir / "m.xlsx");
    ASSERT_EQ(load("right", dir / "p.xlsx").substr(0, 3), "ok:");
  }
  // Each accepted edit raises the working copy's version by one. Every edit request must carry the
  // current version.
  uint64_t version(const std::string& side) {
    return std::stoull(meta_field(run("get_meta", "{\"side\":" + q(side) + ",\"header\":1}"), "version"));
  }
};

// Each case is built to fail two checks at once, so the message it gets shows which check runs
// first. For example, an undo with version 1 against version 0 and count 10001 must report the
// stale version, not the count.
TEST_F(EditTest, RefusalsInCheckOrderChangeNothing) {
  struct Case {
    const char* name;
    std::string args;
    const char* message;
  } cases[] = {
      {"no book", edit_request("middle", "cells", 0, 0, 1, "[]", 0), "请先打开文件"},
      {"stale version before count", edit_request("left", "undo", 0, 0, 10001, "[]", 1),
       "工作副本版本已变化，请重试"},
      {"count before merges", edit_request("left", "insertRows", 0, 0, 10001, "[]", 0),
       "单次结构操作最多10000行/列"},
      {"count for cells too", edit_request("left", "cells", 0, 0, 10001, "[]", 0),
       "单次结构操作最多10000行/列"},
      {"structural on merged sheet", edit_request("left", "deleteCols", 0, 0, 1, "[]", 0),
       "当前工作表含合并区域，暂不支持增删行列；可编辑合并单元格内容并另存保留合并关系"},
      {"block past the last row",
       edit_request("left", "cells", 2, 0, 1, "[[" + cell_json("1") + "],[" + cell_json("2") + "]]", 0),
       "粘贴超出当前数据区域，请先插入足够行列"},
      {"block past the last column",
       edit_request("left", "cells", 0, 2, 1,
                    "[[" + cell_json("1") + "],[" + cell_json("2") + "," + cell_json("3") + "]]", 0),
       "粘贴超出当前数据区域，请先插入足够行列"},
      {"block reaching a formula cell",
       edit_request("left", "cells", 1, 2, 1, "[[" + cell_json("1") + "],[" + cell_json("q") + "]]", 0),
       "公式单元格仅可查看；本次粘贴未提交"},
      {"unknown action", edit_request("right", "sort", 0, 0, 1, "[]", 0), "未知编辑命令"},
      {"insert past end", edit_request("right", "insertRows", 3, 0, 1, "[]", 0), "行范围超出限制"},
      {"delete past end", edit_request("right", "deleteRows", 1, 0, 2, "[]", 0), "删除行范围无效"},
      {"delete every column", edit_request("right", "deleteCols", 0, 0, 5, "[]", 0),
       "删除列范围无效，至少保留一列"},
      {"insert column past end", edit_request("right", "insertCols", 0, 6, 1, "[]", 0), "列范围超出限制"},
  };
  // Every request is refused with exactly the listed message, prefixed with err:.
  for (const auto& c : cases) {
    EXPECT_EQ(run("edit", c.args), std::string("err:") + c.message) << c.name;
  }
  // Since every case was refused, both versions are still 0.
  EXPECT_EQ(version("left"), 0u);
  EXPECT_EQ(version("right"), 0u);
}

TEST_F(EditTest, MergedRangesRedirectToTheAnchor) {
  // Row 1, column 1 is B2, which lies inside A1:B2. The answer must show the new text as a text
  // cell with no formula.
  std::string meta = run("edit", edit_request("left", "cells", 1, 1, 1, "[[" + cell_json("新值") + "]]", 0));
  ASSERT_EQ(meta.substr(0, 3), "ok:") << meta;
  EXPECT_NE(meta.find(R"("cell":{"value":"新值","kind":"text","formula":null})"), std::string::npos) << meta;
  // A block starting in a range whose second value is in the same range is refused.
  EXPECT_EQ(run("edit", edit_request("left", "cells", 0, 0, 1,
                                     "[[" + cell_json("1") + "," + cell_json("2") + "]]", 1)),
            "err:批量粘贴跨越合并区域，请逐个编辑合并单元格");
}

// Each case writes a number-kind cell at row 1, column 0. For example, 0.001e311 is 1e308 and fits
// in a double, while 0.01e311 is 1e309 and overflows, so it is refused.
TEST_F(EditTest, NumberGrammarAndTextLength) {
  struct Case {
    std::string value;
    bool accepted;
  } cases[] = {{"1e3", true},
               {"-0.5", true},
               {"+7", true},
               {".5", true},
               {"5.", true},
               {"1E-400", true},
               {"1,000", false},
               {" 12", false},
               {"inf", false},
               {"NaN", false},
               {"1e400", false},
               {"", false},
               {"1.2.3", false},
               {"e5", false},
               {"1e", false},
               {"-", false},
               {"0x10", false},
               // The edge of the finite range, and exponents far beyond it.
               {"1.7976931348623157e308", true},
               {"-1.7976931348623157E+308", true},
               {"1.8e308", false},
               {"-1.8e308", false},
               {"0.001e311", true},
               {"0.01e311", false},
               {"0e99999999999999999999", true},
               {"1e-99999999999999999999", true},
               {"1e99999999999999999999", false},
               {"1e+", false}};
  // v is raised only on an accepted edit. A refused edit leaves the version alone, and a stale
  // version would change the error message.
  uint64_t v = 0;
  for (const auto& c : cases) {
    std::string r =
        run("edit", edit_request("right", "cells", 1, 0, 1, "[[" + cell_json(c.value, "number") + "]]", v));
    if (c.accepted) {
      EXPECT_EQ(r.substr(0, 3), "ok:") << c.value << " " << r;
      ++v;
    } else {
      EXPECT_EQ(r, "err:请输入有效数值；本次编辑未提交") << c.value;
    }
  }
  // The same text written with the text kind is accepted, because the number grammar applies only
  // to number cells.
  EXPECT_EQ(
      run("edit", edit_request("right", "cells", 1, 0, 1, "[[" + cell_json("abc") + "]]", v)).substr(0, 3),
      "ok:");
  ++v;
  std::string ok_text, long_text;
  // 32767 characters is Excel's cell text limit. Each 中 is three bytes in UTF-8, so ok_text passes
  // only if characters are counted rather than bytes; one more character is refused.
  for (int i = 0; i < 32767; ++i) ok_text += "中";
  long_text = ok_text + "x";
  EXPECT_EQ(
      run("edit", edit_request("right", "cells", 1, 0, 1, "[[" + cell_json(ok_text) + "]]", v)).substr(0, 3),
      "ok:");
  ++v;
  EXPECT_EQ(run("edit", edit_request("right", "cells", 1, 0, 1, "[[" + cell_json(long_text) + "]]", v)),
            "err:单元格文本超过Excel上限");
}

TEST_F(EditTest, UndoRedoAndColumnIds) {
  // Two new columns get ids 5 and 6; after undo a new column gets 7, never an id given out before.
  std::string meta = run("edit", edit_request("right", "insertCols", 0, 5, 2, "[]", 0));
  // The right sheet's five columns have ids 0 to 4, so the two new columns get ids 5 and 6.
  EXPECT_NE(meta.find(R"({"id":5,"source":null},{"id":6,"source":null}])"), std::string::npos) << meta;
  meta = run("edit", edit_request("right", "undo", 0, 0, 0, "[]", 1));
  EXPECT_EQ(meta_field(meta, "undo"), "0");
  EXPECT_EQ(meta_field(meta, "redo"), "1");
  EXPECT_EQ(meta_field(meta, "dirty"), "true");
  meta = run("edit", edit_request("right", "insertCols", 0, 0, 1, "[]", 2));
  // The new column goes at position 0, ahead of the original first column, which keeps id 0 and
  // source 0.
  EXPECT_NE(meta.find(R"("columns":[{"id":7,"source":null},{"id":0,"source":0})"), std::string::npos) << meta;
  EXPECT_EQ(meta_field(meta, "redo"), "0");  // a new edit clears redo

  // Undo with an empty stack answers the unchanged Meta.
  meta = run("edit", edit_request("left", "undo", 0, 0, 0, "[]", 0));
  // An empty undo stack leaves the version at 0 instead of counting as an edit.
  EXPECT_EQ(meta_field(meta, "version"), "0");

  // Rows: append at the end, delete all of them.
  meta = run("edit", edit_request("right", "insertRows", 2, 0, 3, "[]", 3));
  EXPECT_EQ(meta_field(meta, "rows"), "5");
  meta = run("edit", edit_request("right", "deleteRows", 0, 0, 5, "[]", 4));
  EXPECT_EQ(meta_field(meta, "rows"), "0");
  meta = run("edit", edit_request("right", "redo", 0, 0, 0, "[]", 5));
  // The edits after the undo cleared redo, so redo changes nothing and the version stays 5.
  EXPECT_EQ(meta_field(meta, "version"), "5");  // nothing to redo

  // The undo stack keeps at most 100 entries.
  uint64_t v = 5;
  // Inserting zero rows is accepted and still pushes an undo entry. 105 of them push the stack
  // past its cap.
  for (int i = 0; i < 105; ++i) {
    ASSERT_EQ(run("edit", edit_request("right", "insertRows", 0, 0, 0, "[]", v)).substr(0, 3), "ok:");
    ++v;
  }
  EXPECT_EQ(meta_field(run("get_meta", R"({"side":"right","header":1})"), "undo"), "100");
}

// The row limit counts the rows after the insertion: 1,038,576 + 10,000 is exactly the limit.
TEST_F(EditTest, RowLimitIsInclusive) {
  // insert raises v only on success, so a refused call leaves the version that the next request
  // needs.
  uint64_t v = 0;
  auto insert = [&](size_t at, size_t count) {
    std::string r = run("edit", edit_request("right", "insertRows", at, 0, count, "[]", v));
    if (r.substr(0, 3) == "ok:") ++v;
    return r;
  };
  size_t rows = 2;
  // Whole blocks of 10000 grow rows from 2 up to 1030002, which is the last value still within
  // 1038576.
  while (rows + 10000 <= 1038576) {
    ASSERT_EQ(insert(rows, 10000).substr(0, 3), "ok:");
    rows += 10000;
  }
  // The remaining 1038576 - 1030002 = 8574 rows land exactly on 1038576.
  ASSERT_EQ(meta_field(insert(rows, 1038576 - rows), "rows"), "1038576");
  ASSERT_EQ(meta_field(insert(0, 1), "rows"), "1038577");
  // 1038577 + 10000 = 1048577, one past the 1048576 limit.
  EXPECT_EQ(insert(0, 10000), "err:行范围超出限制");
  // Undo is accepted too, so v++ sends the current version and then moves on to the next one.
  ASSERT_EQ(meta_field(run("edit", edit_request("right", "undo", 0, 0, 0, "[]", v++)), "rows"), "1038576");
  // Back at 1038576, adding 10000 gives exactly 1048576, which is allowed.
  EXPECT_EQ(meta_field(insert(1038576, 10000), "rows"), "1048576");
  EXPECT_EQ(insert(0, 0).substr(0, 3), "ok:");  // an empty insertion still fits at the limit
  // At the limit, even one more row is refused.
  EXPECT_EQ(insert(0, 1), "err:行范围超出限制");
}

}  // namespace
}  // namespace qd::test
