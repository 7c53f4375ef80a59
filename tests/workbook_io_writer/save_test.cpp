/*
 * Checks how single cells are written into a worksheet, and how whole workbooks are saved so that
 * an existing file is never overwritten. written_cell writes one cell at B2, saves the workbook
 * into a fresh temporary folder and returns that sheet's XML. It can also load the cell back, so
 * each case checks both the exact XML and the round trip. The save tests cover refusal of a taken
 * or dangling-symlink target, cancellation before publication, two saves racing for one name, bad
 * paths and long names. After each save, folder_entries confirms that no temporary file is left in
 * the folder.
 */
#include "workbook_io/save.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "package_reader.h"
#include "support/xlsx_fixture.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::workbook_io {
namespace {

using records::Cell;
using test::folder_entries;
using test::sheet_data;

// Reads the file in binary mode, so the comparison sees the exact bytes left on disk.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void put_file(const std::filesystem::path& path, const std::string& bytes) {
  // The unnamed ofstream is destroyed at the end of the statement, so the bytes are flushed and
  // the file closed before the next line runs.
  std::ofstream(path, std::ios::binary) << bytes;
}

// The sheet data of a workbook holding one cell written at B2 by write_output_cell, and that cell as
// the workbook loader reads it back.
std::string written_cell(const Cell& cell, Cell* read_back = nullptr) {
  // A fresh folder per call lets every case reuse the fixed name c.xlsx without hitting the
  // existing-target refusal.
  test::TempDir dir;
  Workbook book;
  Worksheet* sheet = *book.add_worksheet("S");
  // Row and column are zero-based, which is why every expected fragment is row 2, cell B2.
  auto wrote = write_output_cell(*sheet, 1, 1, cell);
  if (!wrote) throw std::runtime_error(wrote.error());
  // Never set here; the flag exists only because save_workbook_atomic requires one.
  std::atomic<bool> cancel{false};
  auto saved = save_workbook_atomic(book, dir / "c.xlsx", cancel);
  // Failures are thrown so that the writer's own message appears in the failing test case.
  if (!saved) throw std::runtime_error(saved.error());
  if (read_back) {
    auto loaded = load_xlsx_sheet((dir / "c.xlsx").string(), std::nullopt);
    if (!loaded) throw std::runtime_error(loaded.error());
    *read_back = engine::cell_at(loaded->sheet, 1, 1);
  }
  // The XML is read from the same saved file after the optional reload.
  return sheet_data(dir / "c.xlsx");
}

std::string row2(const std::string& cell) {
  // The writer ends each row element with a newline, so the expected fragments carry one too.
  return "<row r=\"2\">" + cell + "</row>\n";
}
std::string number(const std::string& v) {
  return row2("<c r=\"B2\"><v>" + v + "</v></c>");
}
std::string text(const std::string& v) {
  // Inline strings rather than shared strings; the plain form has no xml:space attribute, which
  // the writer adds only for text with edge spaces (see the " 5" case).
  return row2("<c r=\"B2\" t=\"inlineStr\"><is><t>" + v + "</t></is></c>");
}
std::string formula(const std::string& f, const std::string& attributes = "",
                    const std::string& result = "") {
  // attributes must begin with a space, e.g. " t=\"str\""; the cached value element is left out
  // when result is empty, as for a formula over an empty value.
  return row2("<c r=\"B2\"" + attributes + "><f>" + f + "</f>" +
              (result.empty() ? "" : "<v>" + result + "</v>") + "</c>");
}

TEST(WriteOutputCell, KindsAndTheNumberGrammar) {
  struct Case {
    Cell cell;
    std::string sheet_data;
  };
  // Number text that fails the grammar ("12,50", "1e400", "inf") is written as inline text.
  // Accepted numbers are rewritten in shortest form, so "-0.000" becomes -0. Dates become serials:
  // 2024-01-01 is 45292, and 8.640 s adds 8.64/86400 = 0.0001 under style 2. The expected serials
  // jump from 59 to 61 across 1900-02-28 and 1900-03-01.
  const Case cases[] = {
      {{"12.50", "number", std::nullopt}, number("12.5")},
      {{"12,50", "number", std::nullopt}, text("12,50")},
      {{"1e400", "number", std::nullopt}, text("1e400")},
      {{"0.30000000000000004", "number", std::nullopt}, number("0.30000000000000004")},
      {{"+5", "number", std::nullopt}, number("5")},
      {{"+7", "number", std::nullopt}, number("7")},
      {{".5", "number", std::nullopt}, number("0.5")},
      {{"5.", "number", std::nullopt}, number("5")},
      {{" 5", "number", std::nullopt},
       row2("<c r=\"B2\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> 5</t></is></c>")},
      {{"inf", "number", std::nullopt}, text("inf")},
      {{"NaN", "number", std::nullopt}, text("NaN")},
      {{"-0.000", "number", std::nullopt}, number("-0")},
      {{"3", "number", "SUM(A1:A2)"}, formula("SUM(A1:A2)", "", "3")},
      {{"", "empty", "A1*2"}, formula("A1*2")},
      {{"true", "text", "TRUE()"}, formula("TRUE()", " t=\"str\"", "true")},
      {{"true", "bool", "TRUE()"}, formula("TRUE()", " t=\"b\"", "1")},
      {{"#N/A", "error", "NA()"}, formula("NA()", " t=\"e\"", "#N/A")},
      {{"1900-01-01 12:00:00", "date", "A1"}, formula("A1", " s=\"1\"", "1.5")},
      {{"x1", "number", "A1"}, formula("A1", " t=\"str\"", "x1")},
      // An empty formula is none: the value is written by its kind.
      {{"5", "number", ""}, number("5")},
      {{"", "empty", ""}, ""},
      {{"x", "text", ""}, text("x")},
      {{"", "empty", std::nullopt}, ""},
      {{"ignored", "empty", std::nullopt}, ""},
      {{"true", "bool", std::nullopt}, row2("<c r=\"B2\" t=\"b\"><v>1</v></c>")},
      {{"False", "bool", std::nullopt}, row2("<c r=\"B2\" t=\"b\"><v>0</v></c>")},
      {{"yes", "bool", std::nullopt}, text("yes")},
      {{"2024-01-01 00:00:00", "date", std::nullopt}, row2("<c r=\"B2\" s=\"1\"><v>45292</v></c>")},
      {{"2024-01-01 00:00:08.640", "date", std::nullopt}, row2("<c r=\"B2\" s=\"2\"><v>45292.0001</v></c>")},
      {{"1900-02-28 00:00:00", "date", std::nullopt}, row2("<c r=\"B2\" s=\"1\"><v>59</v></c>")},
      {{"1900-03-01 00:00:00", "date", std::nullopt}, row2("<c r=\"B2\" s=\"1\"><v>61</v></c>")},
      {{"1899-12-31 00:00:00", "date", std::nullopt}, row2("<c r=\"B2\" s=\"1\"><v>0</v></c>")},
      {{"2024-01-31 8:00", "date", std::nullopt}, row2("<c r=\"B2\" s=\"1\"><v>45322.333333333336</v></c>")},
      {{"31/01/2024", "date", std::nullopt}, text("31/01/2024")},
      {{"2024-01-31T08:00:00Z", "date", std::nullopt},
       row2("<c r=\"B2\" s=\"1\" t=\"d\"><v>2024-01-31T08:00:00Z</v></c>")},
      {{"#DIV/0!", "error", std::nullopt}, row2("<c r=\"B2\" t=\"e\"><v>#DIV/0!</v></c>")},
      {{"#DATA!", "error", std::nullopt}, row2("<c r=\"B2\" t=\"e\"><v>#GETTING_DATA</v></c>")},
      {{"#SPILL!", "error", std::nullopt}, text("#SPILL!")},
      {{"42", "text", std::nullopt}, text("42")},
      {{"42", "currency", std::nullopt}, text("42")},
      {{"", "text", std::nullopt}, text("")},
      {{"a<b>&_x0001_\x01", "text", std::nullopt}, text("a&lt;b&gt;&amp;_x005F_x0001__x0001_")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell.value + " / " + c.cell.kind);
    Cell back;
    EXPECT_EQ(written_cell(c.cell, &back), c.sheet_data);
    // True when the XML neither fell back to an inline string nor stored a formula result as
    // t="str", so the loaded kind should equal the written one.
    const bool kept_kind = c.sheet_data.find("inlineStr") == std::string::npos &&
                           c.sheet_data.find("t=\"str\"") == std::string::npos;
    // A non-empty formula returns with the original value text; the kind turns to text when the
    // result was stored as a string, as with "x1" under kind number.
    if (c.cell.formula && !c.cell.formula->empty()) {
      EXPECT_EQ(back.formula, c.cell.formula);
      EXPECT_EQ(back.value, c.cell.value);
      EXPECT_EQ(back.kind, kept_kind ? c.cell.kind : "text");
    } else if (c.sheet_data.empty()) {
      EXPECT_EQ(back.kind, "empty");
    } else if (c.cell.kind == "number" && kept_kind) {
      EXPECT_EQ(back.kind, "number");
      EXPECT_EQ(std::stod(back.value), std::stod(c.cell.value));
    } else if (kept_kind) {
      EXPECT_EQ(back.kind, c.cell.kind);
    } else {
      EXPECT_EQ(back.kind, "text");
      EXPECT_EQ(back.value, c.cell.value);
    }
  }
}

// The limit is counted in code points: each "文" takes three UTF-8 bytes, so at_limit is 98301
// bytes and is still accepted. An over-long value is rejected even when a formula accompanies it.
TEST(WriteOutputCell, TextLimitCountsCodePointsAndComesBeforeTheFormula) {
  std::string at_limit;
  for (int i = 0; i < 32767; ++i) at_limit += "文";
  const std::string over = at_limit + "x";
  struct Case {
    std::string value;
    std::optional<std::string> formula;
    bool ok;
  };
  const Case cases[] = {
      {at_limit, std::nullopt, true},
      {at_limit, "A1", true},
      {over, std::nullopt, false},
      {over, "A1", false},
      // Each invalid byte is written as U+FFFD, one character each.
      {std::string(32767, '\x80'), std::nullopt, true},
      {std::string(32768, '\x80'), std::nullopt, false},
      {std::string(16384, '\xC3') + "\xC3\xA9" + std::string(16382, '\x80'), std::nullopt, true},
      {std::string(16384, '\xC3') + "\xC3\xA9" + std::string(16383, '\x80'), std::nullopt, false}};
  for (const auto& c : cases) {
    Workbook book;
    Worksheet* sheet = *book.add_worksheet("S");
    // Every case is a text cell at A1, with or without a formula.
    auto wrote = write_output_cell(*sheet, 0, 0, Cell{c.value, "text", c.formula});
    if (c.ok) {
      EXPECT_TRUE(wrote.ok()) << wrote.error();
    } else {
      ASSERT_FALSE(wrote.ok());
      EXPECT_EQ(wrote.error(), "输出文本超过Excel单元格32767字符限制");
    }
  }
}

TEST(WriteOutputCell, ReadsTheModelsCellViewsToo) {
  test::TempDir dir;
  Workbook book;
  Worksheet* sheet = *book.add_worksheet("S");
  // One row of two cells. The second cell has formula B1 and a text value, so it is written with
  // t="str" and a cached value.
  auto model = engine::new_sheet_model({{Cell{"1.50", "number", std::nullopt}, Cell{"x", "text", "B1"}}});
  ASSERT_TRUE(write_output_cell(*sheet, 0, 0, model.view(0, 0)));
  ASSERT_TRUE(write_output_cell(*sheet, 0, 1, model.view(0, 1)));
  ASSERT_TRUE(write_output_cell(*sheet, 0, 2, model.view(0, 9)));  // outside: empty, nothing written
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(save_workbook_atomic(book, dir / "v.xlsx", cancel));
  // The number view is normalised like a Cell value, "1.50" to 1.5, and column C is absent.
  EXPECT_EQ(sheet_data(dir / "v.xlsx"),
            "<row r=\"1\"><c r=\"A1\"><v>1.5</v></c><c r=\"B1\" t=\"str\"><f>B1</f><v>x</v></c></row>\n");
}

// A small finished workbook.
Workbook small_book(const std::string& value = "v") {
  // The write result is not checked; tests that rely on the text look for it in the saved XML.
  Workbook book;
  Worksheet* sheet = *book.add_worksheet("S");
  (void)sheet->write_text(0, 0, value);
  return book;
}

TEST(SaveWorkbookAtomic, PublishesTheWholeWorkbookAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  Workbook book = small_book("saved");
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(save_workbook_atomic(book, dir / "result.xlsx", cancel));
  // The folder holds only the target, so no intermediate file outlives a successful save.
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"result.xlsx"});
  EXPECT_NE(sheet_data(dir / "result.xlsx").find("<t>saved</t>"), std::string::npos);
}

TEST(SaveWorkbookAtomic, RefusesAnExistingTargetAndLeavesItAsItWas) {
  test::TempDir dir;
  put_file(dir / "taken.xlsx", "precious");
  // A symlink to a missing file still counts as an existing target; the check on nowhere shows
  // that the save did not follow the link to create it.
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.xlsx");
  for (const char* name : {"taken.xlsx", "dangling.xlsx"}) {
    Workbook book = small_book();
    std::atomic<bool> cancel{false};
    auto saved = save_workbook_atomic(book, dir / name, cancel);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "目标文件已存在，请另选文件名（保护已有结果）");
  }
  EXPECT_EQ(file_bytes(dir / "taken.xlsx"), "precious");
  // Both the refused regular file and the symlink stay exactly as they were.
  EXPECT_EQ(folder_entries(dir.path()), (std::vector<std::string>{"dangling.xlsx", "taken.xlsx"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(SaveWorkbookAtomic, ARefusedWorkbookCanStillBeSavedElsewhere) {
  test::TempDir dir;
  put_file(dir / "taken.xlsx", "precious");
  Workbook book = small_book("kept");
  std::atomic<bool> cancel{false};
  // The refusal leaves the workbook usable: a sheet can still be added and the book saved under
  // another name with both sheets' data.
  ASSERT_FALSE(save_workbook_atomic(book, dir / "taken.xlsx", cancel).ok());
  Worksheet* more = *book.add_worksheet("More");
  ASSERT_TRUE(more->write_text(3, 0, "after"));
  ASSERT_TRUE(save_workbook_atomic(book, dir / "other.xlsx", cancel));
  EXPECT_EQ(sheet_data(dir / "other.xlsx", 1),
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>kept</t></is></c></row>\n");
  EXPECT_EQ(sheet_data(dir / "other.xlsx", 2),
            "<row r=\"4\"><c r=\"A4\" t=\"inlineStr\"><is><t>after</t></is></c></row>\n");
  EXPECT_EQ(file_bytes(dir / "taken.xlsx"), "precious");
}

TEST(SaveWorkbookAtomic, CancelSeenAfterWritingStopsPublication) {
  test::TempDir dir;
  Workbook book = small_book();
  // Cancellation is already requested, yet the writer runs first; the flag only stops the finished
  // file from being published.
  std::atomic<bool> cancel{true};
  auto saved = save_workbook_atomic(book, dir / "c.xlsx", cancel);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "导出已取消");
  EXPECT_TRUE(folder_entries(dir.path()).empty());

  // The writer's own failure comes first: the flag is looked at only once the file is complete.
  Workbook empty;
  auto failed = save_workbook_atomic(empty, dir / "c.xlsx", cancel);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "工作簿至少需要一个工作表");
  // The failed writer also leaves the folder empty.
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

// Calls commit_saved_workbook directly on an output file created both unnamed and named, and
// checks that cancelling removes the written data in both modes.
TEST(SaveWorkbookAtomic, CancelBetweenWritingAndMovingRemovesTheWrittenFile) {
  test::TempDir dir;
  Workbook book = small_book();
  for (bool unnamed : {true, false}) {
    platform::set_unnamed_files_for_testing(unnamed);
    auto temp = platform::OutputFile::create(dir / "c.xlsx", ".c.xlsx.", ".tmp.xlsx");
    // The switch is set back to true right after create, before any ASSERT can return early and
    // leave the other mode in force.
    platform::set_unnamed_files_for_testing(true);
    ASSERT_TRUE(temp.ok());
    EXPECT_EQ(temp->unnamed(), unnamed);
    std::atomic<bool> cancel{true};
    auto saved = commit_saved_workbook(book, *temp, cancel);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "导出已取消");
    EXPECT_TRUE(folder_entries(dir.path()).empty());
  }
}

TEST(SaveWorkbookAtomic, TwoSavesToOneNewTargetPublishExactlyOne) {
  // Each of twenty rounds races two saves to the same new name; exactly one may publish, and the
  // file must hold the winner's text.
  for (int round = 0; round < 20; ++round) {
    test::TempDir dir;
    Workbook first = small_book("first"), second = small_book("second");
    std::atomic<bool> cancel{false};
    std::atomic<int> ready{0};
    Result<void> a, b;
    auto run = [&](Workbook& book, Result<void>& out) {
      ready.fetch_add(1);
      // A busy-wait barrier, so that neither thread starts saving before both have arrived.
      while (ready.load() < 2) {
      }
      out = save_workbook_atomic(book, dir / "same.xlsx", cancel);
    };
    std::thread ta(run, std::ref(first), std::ref(a));
    std::thread tb(run, std::ref(second), std::ref(b));
    ta.join();
    tb.join();
    // Comparing the ok flags fails the round if both saves succeed or both fail.
    ASSERT_NE(a.ok(), b.ok()) << a.error() << " / " << b.error();
    const Result<void>& loser = a.ok() ? b : a;
    EXPECT_EQ(loser.error(), "目标文件已存在，请另选文件名（保护已有结果）");
    EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"same.xlsx"});
    EXPECT_NE(sheet_data(dir / "same.xlsx").find(a.ok() ? "<t>first</t>" : "<t>second</t>"),
              std::string::npos);
  }
}

TEST(SaveWorkbookAtomic, PathsWithoutAFileNameOrFolder) {
  test::TempDir dir;
  std::atomic<bool> cancel{false};
  // An empty path, a path ending in a slash and ".." name no file, and all three get the same
  // invalid-path error.
  for (std::string target : {std::string(""), (dir.path() / "sub/").string(), (dir.path() / "..").string()}) {
    Workbook book = small_book();
    auto saved = save_workbook_atomic(book, target, cancel);
    ASSERT_FALSE(saved.ok()) << target;
    EXPECT_EQ(saved.error(), "输出路径无效");
  }
  Workbook book = small_book();
  // A missing parent folder fails differently: the error names the full target path followed by a
  // system message.
  auto missing = save_workbook_atomic(book, dir / "no-such-folder" / "x.xlsx", cancel);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(),
            "无法写入" + (dir / "no-such-folder" / "x.xlsx").string() + "：没有那个文件或目录");
  // Nothing was created in the folder, not even the missing subfolder.
  EXPECT_TRUE(folder_entries(dir.path()).empty());
}

TEST(SaveWorkbookAtomic, BareFileNameSavesInTheCurrentFolder) {
  test::TempDir dir;
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Workbook book = small_book("here");
  std::atomic<bool> cancel{false};
  auto saved = save_workbook_atomic(book, "bare.xlsx", cancel);
  // The old folder is restored before the assertion, so a failed save cannot leave the process
  // inside the temporary folder.
  std::filesystem::current_path(old);
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{"bare.xlsx"});
}

TEST(SaveWorkbookAtomic, LongTargetNamesStillGetATemporaryFile) {
  test::TempDir dir;
  std::string name;
  // 240 bytes plus ".xlsx" makes a 245-byte name, close to the common 255-byte file-name limit;
  // the save must still succeed and leave only the target.
  for (int i = 0; i < 80; ++i) name += "长";  // 240 bytes
  name += ".xlsx";
  Workbook book = small_book();
  std::atomic<bool> cancel{false};
  ASSERT_TRUE(save_workbook_atomic(book, dir / name, cancel));
  EXPECT_EQ(folder_entries(dir.path()), std::vector<std::string>{name});
}

}  // namespace
}  // namespace qd::workbook_io
