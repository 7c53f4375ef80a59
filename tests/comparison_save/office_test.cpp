// End-to-end check with an office suite, when one is installed: a saved working copy and a report are
// converted to CSV by LibreOffice and their values compared with what was written.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "comparison/harness.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;
using Table = std::vector<std::vector<std::string>>;

bool have_office() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// Every sheet of the workbook as "<stem>-<sheet>.csv" in `out` (UTF-8, comma, raw values).
bool convert_to_csv(const fs::path& workbook, const fs::path& out, const fs::path& profile) {
  std::string command = "timeout 180 soffice -env:UserInstallation=file://" + profile.string() +
                        " --headless --norestore --convert-to "
                        "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' "
                        "--outdir '" + out.string() + "' '" + workbook.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// A small CSV reader: quoted fields with doubled quotes, rows ended by a newline.
Table read_csv(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  Table rows(1);
  std::string field;
  bool quoted = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field += text[++i];
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(std::move(field));
      field.clear();
    } else if (c == '\n') {
      rows.back().push_back(std::move(field));
      field.clear();
      rows.emplace_back();
    } else if (c != '\r') {
      field += c;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

std::string at(const Table& t, size_t r, size_t c) {
  return r < t.size() && c < t[r].size() ? t[r][c] : std::string();
}

class OfficeTest : public CommandTest {};

TEST_F(OfficeTest, SavedCopyAndReportReadTheSameInAnOfficeSuite) {
  if (!have_office()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  write_sheet(dir / "left.xlsx", {{"编号", "金额", "合计"}, {"E1", "12.50", "=B2*2"}, {"E2", "7", ""}},
              "<mergeCells count=\"1\"><mergeCell ref=\"C3:D3\"/></mergeCells>");
  write_sheet(dir / "right.xlsx", {{"编号", "金额"}, {"E1", "12.5"}, {"E2", "8"}});
  ASSERT_EQ(load("left", dir / "left.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(load("right", dir / "right.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(run("run_compare",
                R"({"rules":{"mode":"position","headerLeft":1,"headerRight":1,"startLeft":2,"startRight":2,)"
                R"("endLeft":null,"endRight":null,"mappings":[],"columnLeft":0,"columnRight":0,"trim":true,)"
                R"("ignoreCase":false,"emptyEqual":true,"ignoreEmpty":true,"tolerance":"0","formula":false}})")
                .substr(0, 3),
            "ok:");
  ASSERT_EQ(run("save_data", R"({"side":"left","path":)" + q((dir / "copy.xlsx").string()) + "}"), "ok:null");
  ASSERT_EQ(run("export_report", R"({"path":)" + q((dir / "report.xlsx").string()) + R"(,"filter":"all","search":""})"),
            "ok:null");

  fs::create_directories(dir / "csv");
  ASSERT_TRUE(convert_to_csv(dir / "copy.xlsx", dir / "csv", dir / "profile"));
  ASSERT_TRUE(convert_to_csv(dir / "report.xlsx", dir / "csv", dir / "profile"));

  Table copy = read_csv(dir / "csv" / "copy-Sheet1.csv");
  EXPECT_EQ(at(copy, 0, 0), "编号");
  EXPECT_EQ(at(copy, 1, 1), "12.5");
  EXPECT_EQ(at(copy, 1, 2), "25") << "the formula is a formula";
  EXPECT_EQ(at(copy, 2, 1), "7");
  EXPECT_EQ(at(copy, 2, 2), "");

  // Each report sheet as the office suite reads it equals what our reader reads.
  for (const std::string sheet : {"比较汇总", "比较明细1"}) {
    Table csv = read_csv(dir / "csv" / ("report-" + sheet + ".csv"));
    auto book = workbook_io::load_xlsx_sheet((dir / "report.xlsx").string(), sheet);
    ASSERT_TRUE(book.ok());
    ASSERT_EQ(csv.size(), book->sheet.row_count()) << sheet;
    for (size_t r = 0; r < csv.size(); ++r) {
      for (size_t c = 0; c < book->sheet.column_count(); ++c) {
        EXPECT_EQ(at(csv, r, c), engine::cell_at(book->sheet, r, c).value) << sheet << " " << r << "," << c;
      }
    }
  }
  Table details = read_csv(dir / "csv" / "report-比较明细1.csv");
  EXPECT_EQ(at(details, 0, 0), "类型");
  EXPECT_GT(details.size(), 1u);
}

}  // namespace
}  // namespace qd::test
