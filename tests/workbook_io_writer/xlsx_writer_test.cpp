/*
 * These tests build workbooks in memory, save them with save_workbook_atomic, and read the package
 * back through read_part and sheet_data to compare exact XML. The add and save helpers throw on
 * any error result, so a failing setup stops the test at that point. The cases cover the part list
 * and name escaping, cell order and overwrites, a sheet large enough to need several spool
 * flushes, and the limits on names, positions, text and merges. Merge overlaps and empty workbooks
 * fail at save time, and they must leave the target folder empty.
 */
#include "workbook_io/xlsx_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <string>

#include "package_reader.h"
#include "support/xlsx_fixture.h"
#include "workbook_io/save.h"

namespace qd::workbook_io {
namespace {

using test::read_part;
using test::sheet_data;

// Saves a workbook into a fresh folder and returns the file's path.
std::filesystem::path save(Workbook& book, const test::TempDir& dir, const std::string& name = "out.xlsx") {
  // The flag stays false, so nothing asks the save to stop partway.
  std::atomic<bool> cancel{false};
  auto path = dir / name;
  auto saved = save_workbook_atomic(book, path, cancel);
  // Turning the error into an exception lets a test call save inline and still fail with the
  // writer's own message.
  if (!saved) throw std::runtime_error(saved.error());
  return path;
}

Worksheet& add(Workbook& book, const std::string& name) {
  auto sheet = book.add_worksheet(name);
  if (!sheet) throw std::runtime_error(sheet.error());
  // add_worksheet returns a result around a pointer-like value, and the two dereferences yield the
  // sheet itself.
  return **sheet;
}

TEST(XlsxWriter, PackageHasEveryPartAndNamesTheSheets) {
  test::TempDir dir;
  Workbook book;
  add(book, "数据");
  add(book, "R&D \"1\"");
  auto path = save(book, dir);

  // Two sheets give seven parts: five fixed ones plus one worksheet part per sheet, in the order
  // listed.
  EXPECT_EQ(test::part_names(path),
            (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                      "xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml"}));
  std::string workbook = read_part(path, "xl/workbook.xml");
  // The '&' and the quotes are escaped in the name attribute, while non-ASCII text is written as
  // is. sheetId and rId count up from 1 in the order the sheets were added.
  EXPECT_NE(workbook.find("<sheets><sheet name=\"数据\" sheetId=\"1\" r:id=\"rId1\"/>"
                          "<sheet name=\"R&amp;D &quot;1&quot;\" sheetId=\"2\" r:id=\"rId2\"/></sheets>"),
            std::string::npos);
  std::string rels = read_part(path, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(
      rels.find("Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "worksheet\" Target=\"worksheets/sheet2.xml\""),
      std::string::npos);
  // The styles relationship takes the id after the last sheet: with two sheets that is rId3.
  EXPECT_NE(
      rels.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "styles\" Target=\"styles.xml\""),
      std::string::npos);
  std::string types = read_part(path, "[Content_Types].xml");
  EXPECT_NE(types.find("PartName=\"/xl/worksheets/sheet2.xml\""), std::string::npos);
  // A sheet with no cells has empty sheetData but still reports dimension A1.
  EXPECT_EQ(sheet_data(path, 1), "");
  EXPECT_NE(read_part(path, "xl/worksheets/sheet1.xml").find("<dimension ref=\"A1\"/>"), std::string::npos);
}

TEST(XlsxWriter, WritesTextNumberFormulaAndMergesInRowOrder) {
  test::TempDir dir;
  Workbook book;
  Worksheet& s = add(book, "Sheet1");
  ASSERT_TRUE(s.write_text(0, 0, "名称"));
  ASSERT_TRUE(s.write_number(0, 1, 12.5));
  ASSERT_TRUE(s.write_formula(0, 2, "=SUM(B1:B2)"));
  // Row 2, column 27 (0-based) becomes AB3. The spaces at both ends require xml:space="preserve".
  ASSERT_TRUE(s.write_text(2, 27, " edge "));
  ASSERT_TRUE(s.write_formula(2, 28, "A1&\"<x>\""));
  ASSERT_TRUE(s.merge_range(3, 0, 4, 1));
  // The single-cell merge is accepted but not written, so the count below is 1.
  ASSERT_TRUE(s.merge_range(5, 5, 5, 5));  // a single cell: nothing to merge
  auto path = save(book, dir);

  // The leading '=' is dropped from the formula. In element text '&', '<' and '>' are escaped but
  // '"' is not.
  EXPECT_EQ(sheet_data(path),
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>名称</t></is></c><c r=\"B1\"><v>12.5</v></c>"
            "<c r=\"C1\"><f>SUM(B1:B2)</f></c></row>\n"
            "<row r=\"3\"><c r=\"AB3\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> edge </t></is></c>"
            "<c r=\"AC3\"><f>A1&amp;\"&lt;x&gt;\"</f></c></row>\n");
  std::string xml = read_part(path, "xl/worksheets/sheet1.xml");
  // The dimension covers merges as well as cells: the last cell is AC3, but the merge reaches row
  // 5, giving A1:AC5.
  EXPECT_NE(xml.find("<dimension ref=\"A1:AC5\"/>"), std::string::npos);
  EXPECT_NE(
      xml.find("</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A4:B5\"/></mergeCells></worksheet>"),
      std::string::npos);
  // Formulas are written with an <f> and no <v>, and the workbook asks for a full calculation on
  // load.
  EXPECT_NE(read_part(path, "xl/workbook.xml").find("<calcPr fullCalcOnLoad=\"1\"/>"), std::string::npos);
}

TEST(XlsxWriter, CellsOutOfOrderAreSortedAndTheLaterWriteWins) {
  test::TempDir dir;
  Workbook book;
  Worksheet& s = add(book, "S");
  // Columns of the open row in any order, one position twice.
  ASSERT_TRUE(s.write_number(0, 2, 3));
  ASSERT_TRUE(s.write_number(0, 0, 1));
  ASSERT_TRUE(s.write_number(0, 2, 33));
  ASSERT_TRUE(s.write_number(0, 1, 2));
  // Writing row 5 moves past row 0. Every later write to rows 0 and 2 goes to rows already passed.
  ASSERT_TRUE(s.write_number(5, 0, 50));
  // Rows already passed: replacing a cell, adding to a row, and a row never written.
  ASSERT_TRUE(s.write_text(0, 1, "two"));
  ASSERT_TRUE(s.write_number(0, 3, 4));
  ASSERT_TRUE(s.write_number(2, 0, 20));
  ASSERT_TRUE(s.write_number(5, 1, 51));  // the open row still takes cells
  ASSERT_TRUE(s.write_number(6, 0, 60));
  auto path = save(book, dir);

  // Rows and columns come out sorted. C1 keeps 33, the later of its two writes.
  EXPECT_EQ(sheet_data(path),
            "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"><is><t>two</t></is></c>"
            "<c r=\"C1\"><v>33</v></c><c r=\"D1\"><v>4</v></c></row>\n"
            "<row r=\"3\"><c r=\"A3\"><v>20</v></c></row>\n"
            "<row r=\"6\"><c r=\"A6\"><v>50</v></c><c r=\"B6\"><v>51</v></c></row>\n"
            "<row r=\"7\"><c r=\"A7\"><v>60</v></c></row>\n");
}

TEST(XlsxWriter, ManyRowsStreamThroughTheSpoolInOrder) {
  test::TempDir dir;
  Workbook book;
  Worksheet& s = add(book, "Big");
  // 60000 rows of two cells each.
  const uint32_t rows = 60000;  // several spool flushes
  for (uint32_t r = 0; r < rows; ++r) {
    ASSERT_TRUE(s.write_number(r, 0, r));
    ASSERT_TRUE(s.write_text(r, 1, "row text " + std::to_string(r)));
  }
  // Row 0 is touched after every other row, so its new cell must be merged back into the spooled
  // data.
  ASSERT_TRUE(s.write_text(0, 2, "late"));  // forces the merge pass over the whole spool
  auto path = save(book, dir);
  std::string data = sheet_data(path);
  // Each line must start with the next row number in turn, so any lost, doubled or reordered row
  // fails the test.
  size_t lines = 0, pos = 0, expected_row = 1;
  while (pos < data.size()) {
    size_t nl = data.find('\n', pos);
    ASSERT_NE(nl, std::string::npos);
    std::string head = "<row r=\"" + std::to_string(expected_row) + "\">";
    ASSERT_EQ(data.compare(pos, head.size(), head), 0) << "row " << expected_row;
    ++expected_row, ++lines;
    pos = nl + 1;
  }
  EXPECT_EQ(lines, rows);
  // The late cell lands at the end of row 1, directly before row 2.
  EXPECT_NE(data.find("<c r=\"C1\" t=\"inlineStr\"><is><t>late</t></is></c></row>\n<row r=\"2\">"),
            std::string::npos);
  EXPECT_NE(data.find("<c r=\"B60000\" t=\"inlineStr\"><is><t>row text 59999</t></is></c></row>\n"),
            std::string::npos);
}

TEST(XlsxWriter, SheetNameRules) {
  struct Case {
    std::string name;
    std::string message;  // empty: accepted
  };
  std::string han31, han32;
  // 31 copies of a three-byte UTF-8 character are accepted, so the limit counts characters, not
  // bytes.
  for (int i = 0; i < 31; ++i) han31 += "表";
  han32 = han31 + "表";
  // An empty message means the name is accepted. Most messages end with the rejected name; the
  // empty-name and control-character cases do not.
  const Case cases[] = {
      {"Sheet1", ""},
      {han31, ""},
      {"it's", ""},
      {"", "工作表名称不能为空"},
      {han32, "工作表名称超过31个字符：" + han32},
      {std::string(32, 'a'), "工作表名称超过31个字符：" + std::string(32, 'a')},
      {"a:b", "工作表名称不能包含字符 : \\ / ? * [ ]：a:b"},
      {"a\\b", "工作表名称不能包含字符 : \\ / ? * [ ]：a\\b"},
      {"a/b", "工作表名称不能包含字符 : \\ / ? * [ ]：a/b"},
      {"a?b", "工作表名称不能包含字符 : \\ / ? * [ ]：a?b"},
      {"a*b", "工作表名称不能包含字符 : \\ / ? * [ ]：a*b"},
      {"[a", "工作表名称不能包含字符 : \\ / ? * [ ]：[a"},
      {"a]", "工作表名称不能包含字符 : \\ / ? * [ ]：a]"},
      {"'a", "工作表名称不能以单引号开头或结尾：'a"},
      {"a'", "工作表名称不能以单引号开头或结尾：a'"},
      {"a\tb", "工作表名称不能包含控制字符"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Workbook book;
    auto sheet = book.add_worksheet(c.name);
    if (c.message.empty()) {
      EXPECT_TRUE(sheet.ok()) << sheet.error();
    } else {
      ASSERT_FALSE(sheet.ok());
      EXPECT_EQ(sheet.error(), c.message);
      // A rejected name adds no sheet.
      EXPECT_EQ(book.sheet_count(), 0u);
    }
  }
}

TEST(XlsxWriter, DuplicateSheetNamesIgnoringCase) {
  Workbook book;
  ASSERT_TRUE(book.add_worksheet("Sheet1").ok());
  ASSERT_TRUE(book.add_worksheet("Ärger").ok());
  auto dup = book.add_worksheet("SHEET1");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error(), "工作表名称重复（不区分大小写）：SHEET1");
  // The case-insensitive check also covers non-ASCII letters: "äRGER" collides with "Ärger".
  auto umlaut = book.add_worksheet("äRGER");
  ASSERT_FALSE(umlaut.ok());
  EXPECT_EQ(umlaut.error(), "工作表名称重复（不区分大小写）：äRGER");
  EXPECT_TRUE(book.add_worksheet("Sheet2").ok());
  // Only the three accepted names count; the two rejected attempts add nothing.
  EXPECT_EQ(book.sheet_count(), 3u);
}

TEST(XlsxWriter, RefusesWhatAWorksheetCannotHold) {
  Workbook book;
  Worksheet& s = add(book, "S");
  // This is the last valid cell, at 0-based row 1048575, column 16383.
  EXPECT_TRUE(s.write_number(1048575, 16383, 1).ok());
  auto row = s.write_number(1048576, 0, 1);
  ASSERT_FALSE(row.ok());
  // The message gives 1-based positions, so row index 1048576 is reported as row 1048577.
  EXPECT_EQ(row.error(), "单元格位置超出工作表范围（最多1048576行、16384列）：第1048577行第1列");
  auto col = s.write_text(0, 16384, "x");
  ASSERT_FALSE(col.ok());
  EXPECT_EQ(col.error(), "单元格位置超出工作表范围（最多1048576行、16384列）：第1行第16385列");
  // NaN and infinity are refused.
  EXPECT_FALSE(s.write_number(0, 0, std::nan("")).ok());
  EXPECT_FALSE(s.write_number(0, 0, HUGE_VAL).ok());

  std::string longest;
  // 32767 multi-byte characters are accepted, so this limit also counts characters.
  for (int i = 0; i < 32767; ++i) longest += "中";
  EXPECT_TRUE(s.write_text(1, 0, longest).ok());
  auto too_long = s.write_text(1, 1, longest + "a");
  ASSERT_FALSE(too_long.ok());
  // The message names the sheet and the cell in A1 form: (1,1) becomes B2.
  EXPECT_EQ(too_long.error(), "单元格文本超过32767个字符：S!B2");

  auto reversed = s.merge_range(5, 3, 4, 3);
  ASSERT_FALSE(reversed.ok());
  // A first row greater than the last row is refused at merge_range itself, and the message shows
  // the range as given, D6:D5.
  EXPECT_EQ(reversed.error(), "合并区域无效：D6:D5");
  EXPECT_FALSE(s.merge_range(0, 0, 1048576, 0).ok());
}

TEST(XlsxWriter, OverlappingMergesFailTheSave) {
  struct Case {
    std::vector<std::array<uint32_t, 4>> ranges;
    std::string message;  // empty: saved
  };
  // Case 1: A11:C12 and C12:D13 share C12, and the later range is named first. Case 2: H8:I8 lies
  // inside F6:J10, while the range at A1 overlaps neither. Case 3: the ranges touch only at edges,
  // so the save succeeds.
  const Case cases[] = {
      {{{10, 0, 11, 2}, {11, 2, 12, 3}}, "合并区域重叠：C12:D13 与 A11:C12"},
      {{{5, 5, 9, 9}, {0, 0, 1, 1}, {7, 7, 7, 8}}, "合并区域重叠：H8:I8 与 F6:J10"},
      {{{0, 0, 0, 1}, {1, 0, 1, 1}, {0, 2, 1, 2}, {2, 0, 100, 0}, {50, 1, 60, 1}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    test::TempDir dir;
    Workbook book;
    Worksheet& s = add(book, "S");
    // merge_range accepts overlapping ranges; overlaps are only detected when the workbook is
    // saved.
    for (const auto& r : c.ranges) ASSERT_TRUE(s.merge_range(r[0], r[1], r[2], r[3]));
    std::atomic<bool> cancel{false};
    auto saved = save_workbook_atomic(book, dir / "m.xlsx", cancel);
    if (c.message.empty()) {
      EXPECT_TRUE(saved.ok()) << saved.error();
      EXPECT_NE(read_part(dir / "m.xlsx", "xl/worksheets/sheet1.xml").find("<mergeCells count=\"5\">"),
                std::string::npos);
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), c.message);
      // A failed save leaves no file behind in the folder.
      EXPECT_TRUE(test::folder_entries(dir.path()).empty());
    }
  }
}

TEST(XlsxWriter, WorkbookWithoutSheetsIsNotSaved) {
  test::TempDir dir;
  Workbook book;
  std::atomic<bool> cancel{false};
  auto saved = save_workbook_atomic(book, dir / "none.xlsx", cancel);
  ASSERT_FALSE(saved.ok());
  // A workbook with zero sheets is refused at save, not when it is built.
  EXPECT_EQ(saved.error(), "工作簿至少需要一个工作表");
  EXPECT_TRUE(test::folder_entries(dir.path()).empty());
}

}  // namespace
}  // namespace qd::workbook_io
