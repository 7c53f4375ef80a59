// End-to-end check with an office suite, when one is installed: a saved working copy and a report are
// converted to CSV by LibreOffice and their values compared with what was written.
#include <filesystem>

#include "comparison/harness.h"
#include "workbook_io/xlsx_reader.h"
#include "workbook_io_writer/office.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;
using office::at;
using office::Table;

// The fixture adds nothing to CommandTest; the test drives the dispatcher through its dir, load
// and run helpers.
class OfficeTest : public CommandTest {};

TEST_F(OfficeTest, SavedCopyAndReportReadTheSameInAnOfficeSuite) {
  // A machine without soffice skips this test instead of failing it.
  if (!office::installed()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  // Left row 2 holds the formula =B2*2 and row 3 a merge C3:D3, so the copy carries both a formula
  // and a merge into the office suite.
  write_sheet(dir / "left.xlsx", {{"编号", "金额", "合计"}, {"E1", "12.50", "=B2*2"}, {"E2", "7", ""}},
              "<mergeCells count=\"1\"><mergeCell ref=\"C3:D3\"/></mergeCells>");
  write_sheet(dir / "right.xlsx", {{"编号", "金额"}, {"E1", "12.5"}, {"E2", "8"}});
  ASSERT_EQ(load("left", dir / "left.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(load("right", dir / "right.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(
      run("run_compare",
          R"({"rules":{"mode":"position","headerLeft":1,"headerRight":1,"startLeft":2,"startRight":2,)"
          R"("endLeft":null,"endRight":null,"mappings":[],"columnLeft":0,"columnRight":0,"trim":true,)"
          R"("ignoreCase":false,"emptyEqual":true,"ignoreEmpty":true,"tolerance":"0","formula":false}})")
          .substr(0, 3),
      "ok:");
  ASSERT_EQ(run("save_data", R"({"side":"left","path":)" + q((dir / "copy.xlsx").string()) + "}"), "ok:null");
  ASSERT_EQ(run("export_report",
                R"({"path":)" + q((dir / "report.xlsx").string()) + R"(,"filter":"all","search":""})"),
            "ok:null");

  fs::create_directories(dir / "csv");
  // Both conversions share one profile folder; each sheet becomes a CSV named after the file stem
  // and the sheet, as read below.
  ASSERT_TRUE(office::convert_to_csv(dir / "copy.xlsx", dir / "csv", dir / "profile"));
  ASSERT_TRUE(office::convert_to_csv(dir / "report.xlsx", dir / "csv", dir / "profile"));

  Table copy = office::read_csv(dir / "csv" / "copy-Sheet1.csv");
  EXPECT_EQ(at(copy, 0, 0), "编号");
  // The text "12.50" was loaded as a number, so the suite prints 12.5 and not the typed text.
  EXPECT_EQ(at(copy, 1, 1), "12.5");
  // B2 is 12.5, so =B2*2 gives 25; the copy keeps the formula, and the suite computes its value on
  // opening.
  EXPECT_EQ(at(copy, 1, 2), "25") << "the formula is a formula";
  EXPECT_EQ(at(copy, 2, 1), "7");
  EXPECT_EQ(at(copy, 2, 2), "");

  // Each report sheet as the office suite reads it equals what our reader reads.
  for (const std::string sheet : {"比较汇总", "比较明细1"}) {
    Table csv = office::read_csv(dir / "csv" / ("report-" + sheet + ".csv"));
    auto book = workbook_io::load_xlsx_sheet((dir / "report.xlsx").string(), sheet);
    ASSERT_TRUE(book.ok());
    // The row counts must agree first; the cell walk then compares every column the reader sees in
    // each row.
    ASSERT_EQ(csv.size(), book->sheet.row_count()) << sheet;
    for (size_t r = 0; r < csv.size(); ++r) {
      for (size_t c = 0; c < book->sheet.column_count(); ++c) {
        EXPECT_EQ(at(csv, r, c), engine::cell_at(book->sheet, r, c).value) << sheet << " " << r << "," << c;
      }
    }
  }
  Table details = office::read_csv(dir / "csv" / "report-比较明细1.csv");
  EXPECT_EQ(at(details, 0, 0), "类型");
  // Beyond the header row, the details sheet holds at least one line.
  EXPECT_GT(details.size(), 1u);
}

}  // namespace
}  // namespace qd::test
