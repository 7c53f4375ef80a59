// Workbooks written by our writer, read back through our own reader.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "support/xlsx_fixture.h"
#include "workbook_io/save.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::workbook_io {
namespace {

using records::Cell;

Cell num(std::string v) {
  return Cell{std::move(v), "number", std::nullopt};
}
Cell txt(std::string v) {
  return Cell{std::move(v), "text", std::nullopt};
}

Book save_and_load(Workbook& book, const test::TempDir& dir, const std::optional<std::string>& sheet = {}) {
  std::atomic<bool> cancel{false};
  auto path = (dir / "rt.xlsx").string();
  if (!std::filesystem::exists(path)) {
    auto saved = save_workbook_atomic(book, path, cancel);
    if (!saved) throw std::runtime_error(saved.error());
  }
  auto loaded = load_xlsx_sheet(path, sheet);
  if (!loaded) throw std::runtime_error(loaded.error());
  return std::move(loaded).value();
}

TEST(RoundTrip, EveryTextReadsBackAsItWas) {
  std::string longest;
  for (int i = 0; i < 32767; ++i) longest += "表";
  const std::vector<std::string> texts = {
      "plain",
      "中文 текст 😀",
      "a&b<c>d\"e'f",
      "line1\nline2\r\nline3\r",
      "  both edges  ",
      "\ttabbed",
      std::string("ctl\x01\x02\x1F end", 9),
      "_x0041_ stays literal",
      "_x005F_ too, and _X0041_ and _x00e9_",
      "\xEF\xBF\xBE and \xEF\xBF\xBF",
      longest,
  };
  test::TempDir dir;
  Workbook book;
  Worksheet* sheet = *book.add_worksheet("Texts");
  for (size_t i = 0; i < texts.size(); ++i) ASSERT_TRUE(write_output_cell(*sheet, i, 0, txt(texts[i])));
  Book loaded = save_and_load(book, dir);
  ASSERT_EQ(loaded.sheet.row_count(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    Cell got = engine::cell_at(loaded.sheet, i, 0);
    EXPECT_EQ(got.value, texts[i]);
    EXPECT_EQ(got.kind, "text");
  }
}

TEST(RoundTrip, CellsOfEveryKindAndMergesReadBack) {
  struct Case {
    Cell written;
    std::string value;  // as read back
    std::string kind;
  };
  const std::vector<Case> cases = {
      {num("12.50"), "12.5", "number"},
      {num("0.30000000000000004"), "0.30000000000000004", "number"},
      {num("+7"), "7", "number"},
      {num(".5"), "0.5", "number"},
      {num("5."), "5", "number"},
      {num("-1.5E3"), "-1500", "number"},
      {num("12,50"), "12,50", "text"},
      {num("1e400"), "1e400", "text"},
      {num("inf"), "inf", "text"},
      {Cell{"true", "bool", std::nullopt}, "true", "text"},
      {Cell{"2024-01-31 08:00:00", "date", std::nullopt}, "2024-01-31 08:00:00", "text"},
      {Cell{"#N/A", "error", std::nullopt}, "#N/A", "text"},
  };
  test::TempDir dir;
  Workbook book;
  Worksheet* first = *book.add_worksheet("First");
  Worksheet* data = *book.add_worksheet("数据");
  ASSERT_TRUE(write_output_cell(*first, 0, 0, txt("first sheet")));
  for (size_t i = 0; i < cases.size(); ++i) ASSERT_TRUE(write_output_cell(*data, i, 1, cases[i].written));
  const uint32_t formula_row = static_cast<uint32_t>(cases.size());
  ASSERT_TRUE(write_output_cell(*data, formula_row, 0, Cell{"3", "number", "SUM(B1:B2)"}));
  ASSERT_TRUE(write_output_cell(*data, formula_row, 1, Cell{"", "empty", std::nullopt}));
  // A formula holding what looks like an escape: formula text is read as it stands.
  ASSERT_TRUE(write_output_cell(*data, formula_row, 2, Cell{"", "text", "\"_x0041_\"&\"a<b\""}));
  // A merged range whose anchor is written again after the merge, as a saved working copy does.
  ASSERT_TRUE(write_output_cell(*data, formula_row + 1, 0, txt("merged")));
  ASSERT_TRUE(data->merge_range(formula_row + 1, 0, formula_row + 2, 1));
  ASSERT_TRUE(write_output_cell(*data, formula_row + 1, 0, txt("merged")));

  Book loaded = save_and_load(book, dir, std::string("数据"));
  EXPECT_EQ(loaded.sheets, (std::vector<std::string>{"First", "数据"}));
  EXPECT_EQ(loaded.active, "数据");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].written.value);
    Cell got = engine::cell_at(loaded.sheet, i, 1);
    EXPECT_EQ(got.value, cases[i].value);
    EXPECT_EQ(got.kind, cases[i].kind);
    EXPECT_FALSE(got.formula.has_value());
    EXPECT_EQ(engine::cell_at(loaded.sheet, i, 0).kind, "empty");
  }
  Cell formula = engine::cell_at(loaded.sheet, formula_row, 0);
  EXPECT_EQ(formula.formula, std::optional<std::string>("SUM(B1:B2)"));
  EXPECT_EQ(engine::cell_at(loaded.sheet, formula_row, 1).kind, "empty");
  EXPECT_EQ(engine::cell_at(loaded.sheet, formula_row, 2).formula,
            std::optional<std::string>("\"_x0041_\"&\"a<b\""));
  EXPECT_EQ(engine::cell_at(loaded.sheet, formula_row + 1, 0).value, "merged");
  EXPECT_EQ(loaded.sheet.merges(),
            (std::vector<records::MergeRange>{{formula_row + 1, 0, formula_row + 2, 1}}));
}

TEST(RoundTrip, LargeSheetReadsBackRowForRow) {
  test::TempDir dir;
  Workbook book;
  Worksheet* sheet = *book.add_worksheet("Big");
  const uint32_t rows = 30000;
  for (uint32_t r = 0; r < rows; ++r) {
    ASSERT_TRUE(write_output_cell(*sheet, r, 0, num(std::to_string(r) + ".25")));
    ASSERT_TRUE(write_output_cell(*sheet, r, 2, txt("行" + std::to_string(r))));
  }
  ASSERT_TRUE(write_output_cell(*sheet, 7, 1, txt("written late")));
  Book loaded = save_and_load(book, dir);
  ASSERT_EQ(loaded.sheet.row_count(), rows);
  ASSERT_EQ(loaded.sheet.column_count(), 3u);
  for (uint32_t r : {0u, 1u, 7u, 12345u, rows - 1}) {
    EXPECT_EQ(engine::cell_at(loaded.sheet, r, 0).value, std::to_string(r) + ".25");
    EXPECT_EQ(engine::cell_at(loaded.sheet, r, 2).value, "行" + std::to_string(r));
  }
  EXPECT_EQ(engine::cell_at(loaded.sheet, 7, 1).value, "written late");
  EXPECT_EQ(engine::cell_at(loaded.sheet, 8, 1).kind, "empty");
}

}  // namespace
}  // namespace qd::workbook_io
