// Workbooks of tricky cells opened by an office suite: every value reads back as it was written.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "office.h"
#include "support/xlsx_fixture.h"
#include "workbook_io/save.h"

namespace qd::workbook_io {
namespace {

namespace office = test::office;
using records::Cell;

struct Tricky {
  const char* name;
  Cell cell;
  std::string shown;  // the value the office suite reads (for number cells: the same number)
};

std::vector<Tricky> tricky_cells() {
  std::string longest;
  for (int i = 0; i < 32767; ++i) longest += i % 2 ? "表" : "a";
  return {
      {"control characters",
       {std::string("a\x01z\x1F!", 5), "text", std::nullopt},
       std::string("a\x01z\x1F!", 5)},
      {"tab and line breaks", {"t\tx\nl2\r\nl3", "text", std::nullopt}, "t\tx\nl2\nl3"},
      {"escape literal", {"_x0041_", "text", std::nullopt}, "_x0041_"},
      {"escape of the underscore", {"_x005F_ and _x00e9_", "text", std::nullopt}, "_x005F_ and _x00e9_"},
      {"leading and trailing spaces", {"  edge  ", "text", std::nullopt}, "  edge  "},
      {"inner spaces", {"a   b", "text", std::nullopt}, "a   b"},
      {"only a space", {" ", "text", std::nullopt}, " "},
      {"markup characters", {"a&b<c>\"d'", "text", std::nullopt}, "a&b<c>\"d'"},
      {"longest text", {longest, "text", std::nullopt}, longest},
      {"number kept as text", {"12,50", "number", std::nullopt}, "12,50"},
      {"boolean", {"true", "bool", std::nullopt}, "TRUE"},
      {"error", {"#N/A", "error", std::nullopt}, "#N/A"},
      {"date", {"2024-01-02 00:00:00", "date", std::nullopt}, "2024-01-02 00:00:00"},
      {"date with milliseconds",
       {"2024-01-02 08:30:00.250", "date", std::nullopt},
       "2024-01-02 08:30:00.250"},
      {"ISO date", {"2024-01-02T08:30:00", "date", std::nullopt}, "2024-01-02 08:30:00"},
      {"formula with quotes", {"", "text", "\"a\"\"b\"&\"<c>&\""}, "a\"b<c>&"},
      {"formula with an escape literal", {"", "text", "\"_x0041_\"&1"}, "_x0041_1"},
      {"number", {"12.50", "number", std::nullopt}, "12.5"},
      {"large number", {"1e21", "number", std::nullopt}, "1.0e21"},
      {"small number", {"1e-7", "number", std::nullopt}, "1.0e-7"},
      {"negative fraction", {"-.25", "number", std::nullopt}, "-0.25"},
      {"largest double", {"1.7976931348623157e308", "number", std::nullopt}, "1.7976931348623157e+308"},
      {"negative zero", {"-0.0", "number", std::nullopt}, "0"},
  };
}

// Skips rather than fails when soffice cannot be found, so the check runs only on machines with
// LibreOffice installed.
TEST(OfficeSuite, ReadsTrickyCellsAsWritten) {
  // The temporary folder holds the workbook, the CSV files LibreOffice writes and its profile
  // folder.
  if (!office::installed()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  test::TempDir dir;
  const auto cells = tricky_cells();
  Workbook book;
  // LibreOffice names each CSV after the workbook stem and the sheet, so this sheet is read back
  // from "tricky-数据 表 1.csv" below.
  Worksheet* first = *book.add_worksheet("数据 表 1");
  // Case i goes to row i, column 0, so row i of the CSV belongs to case i.
  for (size_t i = 0; i < cells.size(); ++i) {
    ASSERT_TRUE(write_output_cell(*first, static_cast<uint32_t>(i), 0, cells[i].cell)) << cells[i].name;
  }
  // A merged range whose anchor is written once more after later rows: the later write shows.
  Worksheet* named = *book.add_worksheet("_x0041_ 名");
  // A sheet name that looks like an escape literal must reach the CSV file name as it stands,
  // which the check below depends on.
  ASSERT_TRUE(named->write_text(0, 0, "n"));
  Worksheet* merged = *book.add_worksheet("Merged");
  ASSERT_TRUE(merged->write_text(0, 0, "before"));
  // Row 3 lies outside the merged range, so its text must survive the merge and the anchor's
  // second write.
  ASSERT_TRUE(merged->write_text(3, 0, "below"));
  ASSERT_TRUE(merged->merge_range(0, 0, 1, 1));
  ASSERT_TRUE(merged->write_text(0, 0, "anchor"));
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(save_workbook_atomic(book, dir / "tricky.xlsx", cancel));

  // The CSV files go straight into the temporary folder, and the profile is a subfolder of it.
  ASSERT_TRUE(office::convert_to_csv(dir / "tricky.xlsx", dir.path(), dir / "profile"));
  office::Table table = office::read_csv(dir / "tricky-数据 表 1.csv");
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(cells[i].name);
    // at returns an empty string for a row or field the CSV lacks, so a missing cell shows up as a
    // mismatch instead of an out-of-range access.
    std::string got = office::at(table, i, 0);
    // Number cells: the office suite shows them in its own notation (1E+021), so compare the numbers.
    if (cells[i].cell.kind == "number" && cells[i].shown != cells[i].cell.value) {
      EXPECT_EQ(std::strtod(got.c_str(), nullptr), std::strtod(cells[i].shown.c_str(), nullptr)) << got;
    } else {
      // Text cells must match exactly, but the expectation can differ from the value written: in
      // the "tab and line breaks" case, "\r\n" is expected to come back as "\n".
      EXPECT_EQ(got, cells[i].shown);
    }
  }
  EXPECT_EQ(office::at(office::read_csv(dir / "tricky-_x0041_ 名.csv"), 0, 0), "n");
  office::Table m = office::read_csv(dir / "tricky-Merged.csv");
  EXPECT_EQ(office::at(m, 0, 0), "anchor");
  EXPECT_EQ(office::at(m, 3, 0), "below");
}

}  // namespace
}  // namespace qd::workbook_io
