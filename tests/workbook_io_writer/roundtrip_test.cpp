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

// Builds a cell of the given kind with no formula.
Cell num(std::string v) {
  return Cell{std::move(v), "number", std::nullopt};
}
Cell txt(std::string v) {
  return Cell{std::move(v), "text", std::nullopt};
}

// Saves only if rt.xlsx is not yet in dir. A second call with the same folder reloads the first
// file and ignores later changes to book. The optional sheet is passed to the loader as it stands.
// A failed save or load throws its error text, which fails the calling test.
Book save_and_load(Workbook& book, const test::TempDir& dir, const std::optional<std::string>& sheet = {}) {
  std::atomic<bool> cancel{false};
  auto path = (dir / "rt.xlsx").string();
  if (!std::filesystem::exists(path)) {
    auto saved = save_workbook_atomic(book, path, cancel);
    if (!saved) throw std::runtime_error(saved.error());
  }
  auto loaded = load_xlsx_sheet(path, sheet);
  if (!loaded) throw std::runtime_error(loaded.error());
  // Moves the Book out of the result instead of copying it.
  return std::move(loaded).value();
}

TEST(RoundTrip, EveryTextReadsBackAsItWas) {
  std::string longest;
  // 32767 characters of three UTF-8 bytes each, so 98301 bytes in one cell.
  for (int i = 0; i < 32767; ++i) longest += "表";
  // Unlike the office-suite check, every text must come back byte for byte, including "\r\n" and a
  // lone "\r". Literal escapes such as "_x0041_" must not be decoded.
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
  // Each text sits in its own row of column 0, so the row count equals the number of texts.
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
  // Number text is read back in a normal form ("+7" to "7", "-1.5E3" to "-1500"). "12,50", "1e400"
  // (beyond double range) and "inf" come back as text of the same characters.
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
      {Cell{"true", "bool", std::nullopt}, "true", "bool"},
      {Cell{"2024-01-31 08:00:00", "date", std::nullopt}, "2024-01-31 08:00:00", "date"},
      {Cell{"#N/A", "error", std::nullopt}, "#N/A", "error"},
  };
  test::TempDir dir;
  Workbook book;
  Worksheet* first = *book.add_worksheet("First");
  Worksheet* data = *book.add_worksheet("数据");
  ASSERT_TRUE(write_output_cell(*first, 0, 0, txt("first sheet")));
  // The cases go to column 1, leaving column 0 of those rows unwritten, which the loop below
  // checks reads back as empty.
  for (size_t i = 0; i < cases.size(); ++i) ASSERT_TRUE(write_output_cell(*data, i, 1, cases[i].written));
  // This is the first row after the cases (12), holding a formula, an empty cell and a formula
  // with escape-like text.
  const uint32_t formula_row = static_cast<uint32_t>(cases.size());
  ASSERT_TRUE(write_output_cell(*data, formula_row, 0, Cell{"3", "number", "SUM(B1:B2)"}));
  ASSERT_TRUE(write_output_cell(*data, formula_row, 1, Cell{"", "empty", std::nullopt}));
  // A formula holding what looks like an escape: formula text is read as it stands.
  ASSERT_TRUE(write_output_cell(*data, formula_row, 2, Cell{"", "text", "\"_x0041_\"&\"a<b\""}));
  // A merged range whose anchor is written again after the merge, as a saved working copy does.
  ASSERT_TRUE(write_output_cell(*data, formula_row + 1, 0, txt("merged")));
  // The merge read back below has these same four numbers: rows 13 and 14, with the anchor at
  // column 0.
  ASSERT_TRUE(data->merge_range(formula_row + 1, 0, formula_row + 2, 1));
  ASSERT_TRUE(write_output_cell(*data, formula_row + 1, 0, txt("merged")));

  // Loads the second sheet by name. The sheet list must still name both sheets in workbook order,
  // with "数据" as the active one.
  Book loaded = save_and_load(book, dir, std::string("数据"));
  EXPECT_EQ(loaded.sheets, (std::vector<std::string>{"First", "数据"}));
  EXPECT_EQ(loaded.active, "数据");
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].written.value);
    Cell got = engine::cell_at(loaded.sheet, i, 1);
    EXPECT_EQ(got.value, cases[i].value);
    EXPECT_EQ(got.kind, cases[i].kind);
    // Plain values must not come back with a formula attached.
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

// Every kind the loader gives a cell, written and read back: the same value of the same kind, and a
// formula with the value it last had.
TEST(RoundTrip, CellKindsReadBackAsTheyWere) {
  struct Case {
    const char* name;
    Cell written;
    std::string value;  // as read back
    std::string kind;
  };
  // These cases show where the reader normalizes and where it gives up. "2024-1-5" and "2024/01/05
  // 9:30" come back in full date form, and "TRUE" comes back as "true". ISO text keeps its
  // characters and the date kind. An impossible day, ISO month 13, "#SPILL!" and "1 000" keep
  // their characters but come back as text.
  const std::vector<Case> cases = {
      {"date", {"2024-01-02 00:00:00", "date", std::nullopt}, "2024-01-02 00:00:00", "date"},
      {"date and time", {"2024-01-01 06:00:00", "date", std::nullopt}, "2024-01-01 06:00:00", "date"},
      {"milliseconds", {"2024-01-01 00:00:08.640", "date", std::nullopt}, "2024-01-01 00:00:08.640", "date"},
      {"last millisecond",
       {"2023-12-31 23:59:59.999", "date", std::nullopt},
       "2023-12-31 23:59:59.999",
       "date"},
      {"first serial", {"1899-12-31 00:00:00", "date", std::nullopt}, "1899-12-31 00:00:00", "date"},
      {"before the leap day", {"1900-02-28 12:00:00", "date", std::nullopt}, "1900-02-28 12:00:00", "date"},
      {"after the leap day", {"1900-03-01 00:00:00", "date", std::nullopt}, "1900-03-01 00:00:00", "date"},
      {"before the epoch", {"1899-12-25 18:00:00", "date", std::nullopt}, "1899-12-25 18:00:00", "date"},
      {"last day", {"9999-12-31 23:59:59", "date", std::nullopt}, "9999-12-31 23:59:59", "date"},
      {"typed date", {"2024-1-5", "date", std::nullopt}, "2024-01-05 00:00:00", "date"},
      {"typed with slashes", {"2024/01/05 9:30", "date", std::nullopt}, "2024-01-05 09:30:00", "date"},
      {"stored as ISO text",
       {"2024-01-05T09:30:00.5", "date", std::nullopt},
       "2024-01-05T09:30:00.5",
       "date"},
      {"ISO with an offset",
       {"2024-01-05T09:30:00+08:00", "date", std::nullopt},
       "2024-01-05T09:30:00+08:00",
       "date"},
      {"ISO date", {"2024-01-05", "date", std::nullopt}, "2024-01-05", "date"},
      {"ISO month 13", {"2024-13-05T09:30", "date", std::nullopt}, "2024-13-05T09:30", "text"},
      {"serial outside the years", {"-800000", "date", std::nullopt}, "-800000", "date"},
      {"not a date", {"明天", "date", std::nullopt}, "明天", "text"},
      {"no such day", {"2023-02-29", "date", std::nullopt}, "2023-02-29", "text"},
      {"true", {"true", "bool", std::nullopt}, "true", "bool"},
      {"false", {"false", "bool", std::nullopt}, "false", "bool"},
      {"typed TRUE", {"TRUE", "bool", std::nullopt}, "true", "bool"},
      {"not a boolean", {"yes", "bool", std::nullopt}, "yes", "text"},
      {"error", {"#DIV/0!", "error", std::nullopt}, "#DIV/0!", "error"},
      {"newer error", {"#DATA!", "error", std::nullopt}, "#DATA!", "error"},
      {"not an error", {"#SPILL!", "error", std::nullopt}, "#SPILL!", "text"},
      {"number", {"-42", "number", std::nullopt}, "-42", "number"},
      {"long number", {"0.30000000000000004", "number", std::nullopt}, "0.30000000000000004", "number"},
      {"big number", {"123456789012345680000", "number", std::nullopt}, "123456789012345680000", "number"},
      {"tiny number", {"0.0000001", "number", std::nullopt}, "0.0000001", "number"},
      {"number kept as text", {"1 000", "number", std::nullopt}, "1 000", "text"},
      {"text like a number", {"007", "text", std::nullopt}, "007", "text"},
      {"text like a date", {"2024-01-02", "text", std::nullopt}, "2024-01-02", "text"},
  };
  struct FormulaCase {
    const char* name;
    Cell written;
  };
  // Each formula carries the value it last had. It is compared below as a whole Cell, so value,
  // kind and formula text must all survive, including an empty result.
  const std::vector<FormulaCase> formulas = {
      {"number result", {"3", "number", "SUM(1,2)"}},
      {"text result", {"  a<b>&_x0041_ ", "text", "\"  a<b>&_x0041_ \""}},
      {"bool result", {"true", "bool", "1=1"}},
      {"error result", {"#N/A", "error", "NA()"}},
      {"date result", {"2024-01-02 12:00:00", "date", "DATE(2024,1,2)+0.5"}},
      {"no result", {"", "empty", "A1"}},
  };
  test::TempDir dir;
  Workbook book;
  Worksheet* sheet = *book.add_worksheet("Kinds");
  // Cases fill column 0 and formulas fill rows 0 to 5 of column 1, so the two sets never share a
  // cell.
  for (size_t i = 0; i < cases.size(); ++i) ASSERT_TRUE(write_output_cell(*sheet, i, 0, cases[i].written));
  for (size_t i = 0; i < formulas.size(); ++i)
    ASSERT_TRUE(write_output_cell(*sheet, i, 1, formulas[i].written));
  Book loaded = save_and_load(book, dir);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    Cell got = engine::cell_at(loaded.sheet, i, 0);
    EXPECT_EQ(got.value, cases[i].value);
    EXPECT_EQ(got.kind, cases[i].kind);
  }
  for (size_t i = 0; i < formulas.size(); ++i) {
    SCOPED_TRACE(formulas[i].name);
    Cell got = engine::cell_at(loaded.sheet, i, 1);
    EXPECT_EQ(got, formulas[i].written);
  }
}

TEST(RoundTrip, LargeSheetReadsBackRowForRow) {
  test::TempDir dir;
  Workbook book;
  Worksheet* sheet = *book.add_worksheet("Big");
  // 30000 rows, each with cells in columns 0 and 2. Column 1 gets a single cell written after all
  // other rows, out of row order.
  const uint32_t rows = 30000;
  for (uint32_t r = 0; r < rows; ++r) {
    ASSERT_TRUE(write_output_cell(*sheet, r, 0, num(std::to_string(r) + ".25")));
    ASSERT_TRUE(write_output_cell(*sheet, r, 2, txt("行" + std::to_string(r))));
  }
  ASSERT_TRUE(write_output_cell(*sheet, 7, 1, txt("written late")));
  Book loaded = save_and_load(book, dir);
  ASSERT_EQ(loaded.sheet.row_count(), rows);
  // Three columns, because the one late cell in column 1 counts.
  ASSERT_EQ(loaded.sheet.column_count(), 3u);
  // Samples the first rows, the late-written row 7, one row in the middle and the last row.
  for (uint32_t r : {0u, 1u, 7u, 12345u, rows - 1}) {
    EXPECT_EQ(engine::cell_at(loaded.sheet, r, 0).value, std::to_string(r) + ".25");
    EXPECT_EQ(engine::cell_at(loaded.sheet, r, 2).value, "行" + std::to_string(r));
  }
  EXPECT_EQ(engine::cell_at(loaded.sheet, 7, 1).value, "written late");
  // Row 8 never had column 1 written, so the late write must not spill into the next row.
  EXPECT_EQ(engine::cell_at(loaded.sheet, 8, 1).kind, "empty");
}

}  // namespace
}  // namespace qd::workbook_io
