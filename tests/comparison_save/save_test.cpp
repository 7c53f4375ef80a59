// Saving a working copy through the real dispatcher: the target rule, the saved sheet read back, the
// saved state of a side, cancellation.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "comparison/commands.h"
#include "comparison/harness.h"
#include "comparison/save.h"
#include "engine/normalize.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;

// Builds the save_data argument for one side and target path.
std::string save(const std::string& side, const fs::path& path) {
  return "{\"side\":" + q(side) + ",\"path\":" + q(path.string()) + "}";
}

// On failure records the error and returns an empty Book, so later checks fail without
// dereferencing.
workbook_io::Book read_back(const fs::path& path, const std::optional<std::string>& sheet = std::nullopt) {
  auto book = workbook_io::load_xlsx_sheet(path.string(), sheet);
  EXPECT_TRUE(book.ok()) << (book.ok() ? "" : book.error());
  return book.ok() ? std::move(*book) : workbook_io::Book{};
}

// Every file of a folder, to show that a refused save left nothing behind.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Sorted, so before and after listings compare equal whatever order the folder yields.
  std::sort(names.begin(), names.end());
  return names;
}

class SaveTest : public CommandTest {
 protected:
  void SetUp() override {
    // A1:B2 merged with the anchor "x"; C1 a formula; a number and a date-like text below.
    write_sheet(dir / "left.xlsx", {{"x", "", "=1+2", "12.50"}, {"", "", "t", ""}, {"a", "7", "", "b"}},
                "<mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells>");
    // The right side is a small key/value sheet, enough for the edit and save checks.
    write_sheet(dir / "right.xlsx", {{"k", "v"}, {"1", "2"}});
    ASSERT_EQ(load("left", dir / "left.xlsx").substr(0, 3), "ok:");
    ASSERT_EQ(load("right", dir / "right.xlsx").substr(0, 3), "ok:");
  }
  std::string meta(const std::string& side) {
    return run("get_meta", "{\"side\":" + q(side) + ",\"header\":1}");
  }
};

TEST_F(SaveTest, TargetRule) {
  fs::create_directories(dir / "sub");
  std::ofstream(dir / "taken.xlsx") << "x";
  struct Case {
    const char* name;
    std::string side;
    fs::path path;
    std::string answer;
  } cases[] = {
      {"upper-case ending", "left", dir / "out.XLSX", "ok:null"},
      {".xls", "left", dir / "out.xls", "err:请保存为 .xlsx"},
      {".csv", "left", dir / "out.csv", "err:请保存为 .xlsx"},
      {"no ending", "left", dir / "xlsx", "err:请保存为 .xlsx"},
      {"existing file", "left", dir / "taken.xlsx", "err:目标文件已存在，请另选新文件名，以保护已有数据"},
      {"the loaded file itself", "left", dir / "left.xlsx",
       "err:目标文件已存在，请另选新文件名，以保护已有数据"},
      {"case variant of the left file", "left", dir / "LEFT.xlsx", "err:不能覆盖输入源文件，请另选路径"},
      {"relative steps to a case variant", "left", dir / "sub" / ".." / "Left.XLSX",
       "err:不能覆盖输入源文件，请另选路径"},
      {"the right file's variant when saving the left", "left", dir / "RIGHT.xlsx",
       "err:不能覆盖输入源文件，请另选路径"},
      {"missing folder", "left", dir / "nowhere" / "out.xlsx", "err:没有那个文件或目录"},
      {"side not loaded", "middle", dir / "m.xlsx", "err:请先打开文件"},
  };
  for (const auto& c : cases) {
    auto before = listing(dir.path());
    EXPECT_EQ(run("save_data", save(c.side, c.path)), c.answer) << c.name;
    // A refused save leaves the folder exactly as it was.
    if (c.answer != "ok:null") {
      EXPECT_EQ(listing(dir.path()), before) << c.name;
    }
  }
  EXPECT_TRUE(fs::exists(dir / "out.XLSX"));
}

TEST_F(SaveTest, SourceRemovedAfterLoading) {
  // A deleted source still guards its path; a source whose folder is gone does not block saving.
  fs::create_directories(dir / "gone");
  write_sheet(dir / "gone" / "src.xlsx", {{"a"}});
  write_sheet(dir / "other.xlsx", {{"b"}});
  ASSERT_EQ(load("right", dir / "gone" / "src.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(load("left", dir / "other.xlsx").substr(0, 3), "ok:");
  // The left source is deleted after loading, yet a "." spelling of its path is still refused.
  fs::remove(dir / "other.xlsx");
  EXPECT_EQ(run("save_data", save("left", dir / "." / "other.xlsx")), "err:不能覆盖输入源文件，请另选路径");
  // With the right source's folder gone, its path no longer blocks a save to a different name.
  fs::remove_all(dir / "gone");
  EXPECT_EQ(run("save_data", save("left", dir / "kept.xlsx")), "ok:null");
}

TEST_F(SaveTest, BareFileNameIsSavedInTheCurrentFolder) {
  fs::path before = fs::current_path();
  fs::current_path(dir.path());
  std::string answer = run("save_data", save("right", "bare.xlsx"));
  // The working folder is restored before any check, so a failure cannot leave it changed for
  // later tests.
  fs::current_path(before);
  EXPECT_EQ(answer, "ok:null");
  EXPECT_TRUE(fs::exists(dir / "bare.xlsx"));
  // B2 of the right sheet is "2", so the saved file holds the loaded data.
  EXPECT_EQ(engine::cell_at(read_back(dir / "bare.xlsx").sheet, 1, 1).value, "2");
}

TEST_F(SaveTest, SavedSheetReadsBack) {
  // Edits: a date text in D2, a new value in the merged range's lower-right cell (goes to the anchor).
  ASSERT_EQ(run("edit", edit_request("left", "cells", 1, 3, 1,
                                     "[[" + cell_json("2024-01-02 00:00:00", "date") + "]]", 0))
                .substr(0, 3),
            "ok:");
  // B2 is the lower-right cell of the A1:B2 merge; its new value lands on the anchor A1.
  ASSERT_EQ(
      run("edit", edit_request("left", "cells", 1, 1, 1, "[[" + cell_json("merged") + "]]", 1)).substr(0, 3),
      "ok:");
  ASSERT_EQ(run("save_data", save("left", dir / "saved.xlsx")), "ok:null");

  workbook_io::Book book = read_back(dir / "saved.xlsx");
  EXPECT_EQ(book.sheets, std::vector<std::string>{"Sheet1"});
  const auto& s = book.sheet;
  ASSERT_EQ(s.row_count(), 3u);
  ASSERT_EQ(s.column_count(), 4u);
  struct Expect {
    size_t row, col;
    const char* value;
    const char* kind;
    std::optional<std::string> formula;
  } cells[] = {
      {0, 0, "merged", "text", std::nullopt},
      {0, 1, "", "empty", std::nullopt},
      {0, 2, "", "empty", "1+2"},  // no cached result is written
      {0, 3, "12.5", "number", std::nullopt},
      {1, 2, "t", "text", std::nullopt},
      {1, 3, "2024-01-02 00:00:00", "date", std::nullopt},
      {2, 1, "7", "number", std::nullopt},
      {2, 2, "", "empty", std::nullopt},
  };
  for (const auto& e : cells) {
    records::Cell got = engine::cell_at(s, e.row, e.col);
    EXPECT_EQ(got.value, e.value) << e.row << "," << e.col;
    EXPECT_EQ(got.kind, e.kind) << e.row << "," << e.col;
    EXPECT_EQ(got.formula, e.formula) << e.row << "," << e.col;
  }
  // The merge A1:B2 survives as rows 0-1 and columns 0-1.
  ASSERT_EQ(s.merges().size(), 1u);
  EXPECT_EQ(s.merges()[0], (records::MergeRange{0, 0, 1, 1}));
}

// A workbook of every kind of cell, from another program: saved without edits, loaded again and
// compared with its source by position, it shows no difference.
TEST_F(SaveTest, SavedWithoutEditsComparesEqualToItsSource) {
  // Style 1 uses the built-in date format 14 and style 2 a custom date format, so numbers in those
  // cells read as dates.
  const std::string styles =
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"1\"><numFmt numFmtId=\"170\" formatCode=\"d mmm yyyy\"/></numFmts>"
      "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf "
      "numFmtId=\"170\"/></cellXfs></styleSheet>";
  // Rows mix inline text (one with spaces), dates, booleans, error cells, formulas with cached
  // numbers, text, booleans and errors, and a t="d" ISO date.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>日期</t></is></c><c r=\"B1\" "
      "t=\"inlineStr\"><is><t>值</t></is></c></row>"
      "<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45293</v></c><c r=\"B2\" t=\"b\"><v>1</v></c>"
      "<c r=\"C2\" t=\"e\"><v>#N/A</v></c><c r=\"D2\"><f>A2+1</f><v>45294</v></c></row>"
      "<row r=\"3\"><c r=\"A3\" s=\"2\"><v>45293.50001157</v></c><c r=\"B3\" t=\"b\"><v>0</v></c>"
      "<c r=\"C3\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D3\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>"
      "<row r=\"4\"><c r=\"A4\"><v>0.1</v></c><c r=\"B4\"><v>1.0000000000000002</v></c>"
      "<c r=\"C4\" t=\"inlineStr\"><is><t> 007 </t></is></c><c r=\"D4\" t=\"b\"><f>B2</f><v>1</v></c></row>"
      "<row r=\"5\"><c r=\"A5\" s=\"1\"><f>A2</f><v>45293</v></c><c r=\"B5\" "
      "t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c r=\"C5\" s=\"1\"><v>1</v></c><c r=\"D5\" t=\"d\"><v>2024-01-05T10:00:00</v></c></row>";
  write_xlsx(dir / "kinds.xlsx", minimal_workbook(sheet_xml(rows), "", styles));
  ASSERT_EQ(load("left", dir / "kinds.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(run("save_data", save("left", dir / "kinds-saved.xlsx")), "ok:null");
  ASSERT_EQ(load("right", dir / "kinds-saved.xlsx").substr(0, 3), "ok:");

  // Source and saved copy must agree cell by cell in value, kind and formula.
  workbook_io::Book source = read_back(dir / "kinds.xlsx");
  workbook_io::Book saved = read_back(dir / "kinds-saved.xlsx");
  ASSERT_EQ(saved.sheet.row_count(), source.sheet.row_count());
  ASSERT_EQ(saved.sheet.column_count(), source.sheet.column_count());
  for (size_t r = 0; r < source.sheet.row_count(); ++r) {
    for (size_t c = 0; c < source.sheet.column_count(); ++c) {
      records::Cell want = engine::cell_at(source.sheet, r, c), got = engine::cell_at(saved.sheet, r, c);
      EXPECT_EQ(got.value, want.value) << r << "," << c;
      EXPECT_EQ(got.kind, want.kind) << r << "," << c;
      EXPECT_EQ(got.formula, want.formula) << r << "," << c;
    }
  }
  // The source against itself and against its saved copy: the same result (error cells are never
  // equal, so their rows are errors either way), and no row differs.
  auto counts = [&] {
    std::string summary = run("run_compare", compare_rules("position"));
    EXPECT_EQ(summary.substr(0, 3), "ok:");
    return summary.substr(0, summary.find(",\"total\""));
  };
  // First comparison: the source on the left against the saved copy on the right.
  std::string saved_counts = counts();
  // A byte copy of the source on the right gives the source-against-itself result.
  fs::copy_file(dir / "kinds.xlsx", dir / "kinds-copy.xlsx");
  ASSERT_EQ(load("right", dir / "kinds-copy.xlsx").substr(0, 3), "ok:");
  EXPECT_EQ(saved_counts, counts());
  // The counts are pinned too, so both comparisons cannot agree by failing the same way.
  EXPECT_EQ(saved_counts, "ok:{\"counts\":{\"cells\":3,\"error\":3,\"same\":2}");
}

TEST_F(SaveTest, StructuralEditsSaveAtCurrentPositions) {
  // A column and then a row inserted before the data move "k" from A1 to B2 and "2" from B2 to C3.
  ASSERT_EQ(run("edit", edit_request("right", "insertCols", 0, 0, 1, "[]", 0)).substr(0, 3), "ok:");
  ASSERT_EQ(run("edit", edit_request("right", "insertRows", 0, 0, 1, "[]", 1)).substr(0, 3), "ok:");
  ASSERT_EQ(
      run("edit", edit_request("right", "cells", 0, 0, 1, "[[" + cell_json("new") + "]]", 2)).substr(0, 3),
      "ok:");
  ASSERT_EQ(run("save_data", save("right", dir / "s.xlsx")), "ok:null");
  const auto& s = read_back(dir / "s.xlsx").sheet;
  EXPECT_EQ(engine::cell_at(s, 0, 0).value, "new");
  EXPECT_EQ(engine::cell_at(s, 1, 1).value, "k");
  EXPECT_EQ(engine::cell_at(s, 2, 2).value, "2");
}

TEST_F(SaveTest, DirtyStateAndCurrentResult) {
  ASSERT_EQ(run("edit", edit_request("right", "cells", 1, 0, 1, "[[" + cell_json("9", "number") + "]]", 0))
                .substr(0, 3),
            "ok:");
  // An edit marks the side dirty.
  EXPECT_EQ(meta_field(meta("right"), "dirty"), "true");
  std::string rules =
      R"({"rules":{"mode":"position","headerLeft":1,"headerRight":1,"startLeft":2,"startRight":2,)"
      R"("endLeft":null,"endRight":null,"mappings":[],"columnLeft":0,"columnRight":0,"trim":true,)"
      R"("ignoreCase":false,"emptyEqual":true,"ignoreEmpty":true,"tolerance":"0","formula":false}})";
  ASSERT_EQ(run("run_compare", rules).substr(0, 3), "ok:");
  ASSERT_EQ(run("save_data", save("right", dir / "a.xlsx")), "ok:null");
  std::string m = meta("right");
  // The save clears dirty but keeps the version and the undo history.
  EXPECT_EQ(meta_field(m, "dirty"), "false");
  EXPECT_EQ(meta_field(m, "version"), "1");
  EXPECT_EQ(meta_field(m, "undo"), "1");
  // Saving does not make the comparison result stale.
  EXPECT_EQ(run("detail", R"({"index":0})").substr(0, 3), "ok:") << "the result stays current";
  // The side still belongs to its loaded file.
  EXPECT_EQ(meta_field(m, "name"), "\"right.xlsx\"");

  ASSERT_EQ(run("edit", edit_request("right", "cells", 1, 0, 1, "[[" + cell_json("8", "number") + "]]", 1))
                .substr(0, 3),
            "ok:");
  EXPECT_EQ(meta_field(meta("right"), "dirty"), "true");
  // Undoing back to the saved contents still raises the version to 3 and leaves the side dirty.
  ASSERT_EQ(run("edit", edit_request("right", "undo", 0, 0, 0, "[]", 2)).substr(0, 3), "ok:");
  EXPECT_EQ(meta_field(meta("right"), "version"), "3");
  EXPECT_EQ(meta_field(meta("right"), "dirty"), "true");
}

TEST_F(SaveTest, Cancellation) {
  // Set before the first row: the row loop stops.
  state->cancel_requested.store(true);
  auto before = listing(dir.path());
  auto answer = comparison::save_data(*state, "left", (dir / "c.xlsx").string());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "另存已取消");
  EXPECT_EQ(listing(dir.path()), before);

  // A copy without rows reaches the save itself, which sees the flag after writing.
  state->cancel_requested.store(false);
  // deleteRows with count 2 removes both rows of the right copy.
  ASSERT_EQ(run("edit", edit_request("right", "deleteRows", 0, 0, 2, "[]", 0)).substr(0, 3), "ok:");
  state->cancel_requested.store(true);
  answer = comparison::save_data(*state, "right", (dir / "c.xlsx").string());
  ASSERT_FALSE(answer.ok());
  // With no rows to walk, the save step sees the flag and answers with the export's cancellation
  // text.
  EXPECT_EQ(answer.error(), "导出已取消");
  EXPECT_EQ(listing(dir.path()), before);
  // A cancelled save leaves the side dirty.
  EXPECT_EQ(meta_field(meta("right"), "dirty"), "true");

  // The dispatcher clears a flag left from before.
  EXPECT_EQ(run("save_data", save("right", dir / "c.xlsx")), "ok:null");
  // The empty copy is saved as a sheet with no rows.
  EXPECT_EQ(read_back(dir / "c.xlsx").sheet.row_count(), 0u);
}

TEST(NormalizePath, TwoSpellingsOfOneFileCompareEqual) {
  TempDir dir;
  fs::create_directories(dir / "a");
  std::ofstream(dir / "a" / "f.xlsx") << "x";
  // A symlinked folder gives a second spelling of the same file.
  fs::create_symlink(dir / "a", dir / "link");
  auto canonical = comparison::normalize_path((dir / "a" / "f.xlsx").string());
  ASSERT_TRUE(canonical.ok());
  for (fs::path p :
       {dir / "a" / "." / "f.xlsx", dir / "link" / "f.xlsx", dir / "A" / ".." / "a" / "F.XLSX"}) {
    auto other = comparison::normalize_path(p.string());
    // The capitalised folder does not exist on a case-sensitive file system, so that spelling does
    // not resolve.
    if (p.string().find("/A/") != std::string::npos) {
      EXPECT_FALSE(other.ok()) << "a folder that does not exist does not resolve";
      continue;
    }
    ASSERT_TRUE(other.ok()) << p;
    EXPECT_EQ(*other, *canonical) << p;
  }
  // A file that does not exist still normalises: its folder is resolved through the link and the
  // whole path lowercased.
  auto missing = comparison::normalize_path((dir / "link" / "New.xlsx").string());
  ASSERT_TRUE(missing.ok());
  EXPECT_EQ(*missing, engine::to_lower(fs::canonical(dir / "a").string()) + "/new.xlsx");
}

}  // namespace
}  // namespace qd::test
