/*
 * Writes small XLSX packages into a temporary folder through the test helpers and loads one sheet
 * with load_xlsx_sheet. The tests check the Book's file data, its grid of typed cells, merges and
 * extent, and the exact text of every refusal. The Reader fixture creates the packages. It also
 * clears the global after-read hook and the reader tuning after each test, so settings made by one
 * test never reach the next. Some tests rewrite ZIP headers or build raw entries to reach
 * decompression and checksum failures. Others vary threads, piece sizes and read sizes to show
 * that every setting gives the same grid and reports the same first failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>

#include "platform/sha256.h"
#include "support/xlsx_fixture.h"
#include "support/zip_builder.h"
#include "workbook_io/internal/sheet_reader.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::records {
// GoogleTest looks for PrintTo in the type's own namespace, so failed comparisons of cells print
// value, kind and formula (or null) instead of raw bytes.
void PrintTo(const Cell& c, std::ostream* os) {
  *os << "{" << c.value << ", " << c.kind << ", " << (c.formula ? *c.formula : "null") << "}";
}
}  // namespace qd::records

namespace qd::workbook_io {
namespace {

using records::Cell;
using test::minimal_workbook;
using test::sheet_xml;
using test::TempDir;
using test::write_xlsx;

// Failures of the package and of the parts read whole start with this prefix. Failures met while
// streaming the sheet itself come without it, as several tests below check.
const std::string kPrefix = "XLSX解析失败（请检查文件是否损坏或加密）：";

Cell cell(std::string value, std::string kind, std::optional<std::string> formula = std::nullopt) {
  return Cell{std::move(value), std::move(kind), std::move(formula)};
}

// Copies each row's cells in row order, so a whole sheet can be compared with one EXPECT_EQ and
// printed on failure.
std::vector<std::vector<Cell>> grid_of(const Book& b) {
  std::vector<std::vector<Cell>> out;
  for (size_t r = 0; r < b.sheet.row_count(); ++r) out.push_back(b.sheet.row(r).cells);
  return out;
}

std::string sst(const std::string& items) {
  return "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + items + "</sst>";
}

// Styles whose cellXfs are: 0 general, 1 built-in date 14, 2 custom "0.00", 3 built-in 31 (East-Asian
// date), 4 custom Chinese date code.
const std::string kStyles =
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><numFmts count=\"2\">"
    "<numFmt numFmtId=\"164\" formatCode=\"0.00\"/>"
    "<numFmt numFmtId=\"165\" formatCode=\"yyyy&quot;年&quot;m&quot;月&quot;d&quot;日&quot;\"/></numFmts>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"14\"/></cellStyleXfs>"
    "<cellXfs count=\"5\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf "
    "numFmtId=\"31\"/>"
    "<xf numFmtId=\"165\"/></cellXfs></styleSheet>";

// write builds a package from parts under dir_. load_ok and load_error record a failure when the
// outcome is the wrong one, yet still return a value, so the rest of the test runs.
class Reader : public ::testing::Test {
 protected:
  // Runs even when a test fails early, so a hook that edits the file or a small piece size never
  // affects later tests.
  void TearDown() override {
    internal::set_after_read_hook(nullptr);
    internal::set_reader_tuning(0, 0);
  }

  std::string write(const test::Parts& parts, const std::string& name = "book.xlsx") {
    auto p = dir_ / name;
    write_xlsx(p, parts);
    return p.string();
  }
  Book load_ok(const std::string& path, const std::optional<std::string>& sheet = std::nullopt) {
    auto r = load_xlsx_sheet(path, sheet);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    // On failure an empty Book is returned, so later checks fail on its contents instead of
    // crashing.
    return r.ok() ? std::move(r).value() : Book{};
  }
  std::string load_error(const std::string& path, const std::optional<std::string>& sheet = std::nullopt) {
    auto r = load_xlsx_sheet(path, sheet);
    EXPECT_FALSE(r.ok());
    return r.ok() ? "" : r.error();
  }
  TempDir dir_;
};

// Without a sheet name the first listed sheet is loaded, and name is the file name without its
// folder. The fingerprint must equal the SHA-256 of the whole file. A freshly loaded sheet is at
// version 0 and neither dirty nor edited.
TEST_F(Reader, BookDescribesTheFileAndTheSheet) {
  auto path = write(test::workbook({{"数据", sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"), ""},
                                    {"Other", sheet_xml(""), ""}}));
  Book b = load_ok(path);
  EXPECT_EQ(b.path, path);
  EXPECT_EQ(b.sheets, (std::vector<std::string>{"数据", "Other"}));
  EXPECT_EQ(b.name, "book.xlsx");
  EXPECT_EQ(b.active, "数据");
  EXPECT_EQ(b.fingerprint, platform::sha256_file(path).value());
  EXPECT_EQ(b.size, std::filesystem::file_size(path));
  EXPECT_GT(b.modified, 1600000000u);
  EXPECT_EQ(b.sheet.version(), 0u);
  EXPECT_FALSE(b.sheet.dirty());
  EXPECT_FALSE(b.sheet.edited());
  // Naming a sheet loads that one instead; an empty sheetData gives zero rows.
  Book other = load_ok(path, "Other");
  EXPECT_EQ(other.active, "Other");
  EXPECT_EQ(other.sheet.row_count(), 0u);
}

TEST_F(Reader, CellsOfEveryType) {
  // One row covering each way a cell can be written. The row has plain numbers and booleans, known
  // and unknown error codes, a shared and an inline string, and a formula string. It also has ISO
  // values of type d, formulas with and without values, a styled cell with no value, and a number
  // in exponent form.
  std::string rows =
      "<row r=\"1\">"
      "<c r=\"A1\"><v>-7</v></c>"
      "<c r=\"B1\"><v>2.50</v></c>"
      "<c r=\"C1\" t=\"b\"><v>1</v></c>"
      "<c r=\"D1\" t=\"b\"><v>0</v></c>"
      "<c r=\"E1\" t=\"e\"><v>#N/A</v></c>"
      "<c r=\"F1\" t=\"e\"><v>#GETTING_DATA</v></c>"
      "<c r=\"G1\" t=\"s\"><v>0</v></c>"
      "<c r=\"H1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c>"
      "<c r=\"I1\" t=\"inlineStr\"><is><t>inline</t></is></c>"
      "<c r=\"J1\" t=\"d\"><v>2024-01-31T10:00:00</v></c>"
      "<c r=\"K1\" t=\"d\"><v>PT1H</v></c>"
      "<c r=\"L1\"><f>SUM(A1:B1)</f></c>"
      "<c r=\"M1\"><f></f><v>3</v></c>"
      "<c r=\"N1\" s=\"1\"/>"
      "<c r=\"O1\"><v>1.10101199003077E+17</v></c>"
      "</row>";
  Book b = load_ok(write(minimal_workbook(sheet_xml(rows), sst("<si><t>共享</t></si>"))));
  // Values are normalised as follows. 2.50 becomes 2.5, and 1.10101199003077E+17 becomes its plain
  // digits. 1 and 0 become true and false, and the unknown error code becomes #DATA!. PT1H is not
  // taken as a date and becomes text. A formula without a value gives an empty cell that keeps its
  // formula, while an empty f element gives no formula at all.
  EXPECT_EQ(grid_of(b),
            (std::vector<std::vector<Cell>>{
                {cell("-7", "number"), cell("2.5", "number"), cell("true", "bool"), cell("false", "bool"),
                 cell("#N/A", "error"), cell("#DATA!", "error"), cell("共享", "text"),
                 cell("ab", "text", "\"a\"&\"b\""), cell("inline", "text"),
                 cell("2024-01-31T10:00:00", "date"), cell("PT1H", "text"), cell("", "empty", "SUM(A1:B1)"),
                 cell("3", "number"), cell("", "empty"), cell("110101199003077000", "number")}}));
}

// Shared and inline strings obey the same rules. Rich runs are joined, and phonetic runs (rPh) are
// skipped. _x000D_ and _x000A_ escapes become CR and LF, and an empty t still gives a text cell
// rather than an empty one.
TEST_F(Reader, SharedStringsJoinRichRunsSkipPhoneticRunsAndDecodeEscapes) {
  std::string strings =
      "<si><r><rPr><b/></rPr><t>富</t></r><r><t xml:space=\"preserve\"> text</t></r></si>"
      "<si><t>漢字</t><rPh sb=\"0\" eb=\"2\"><t>かんじ</t></rPh><phoneticPr fontId=\"1\"/></si>"
      "<si><t>line_x000D_break</t></si>"
      "<si><t/></si>";
  std::string rows =
      "<row r=\"1\"><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c><c t=\"s\"><v>2</v></c><c "
      "t=\"s\"><v>3</v></c>"
      "<c t=\"inlineStr\"><is><r><t>in</t></r><r><t>line_x000A_</t></r><rPh><t>skip</t></rPh></is></c></row>";
  Book b = load_ok(write(minimal_workbook(sheet_xml(rows), sst(strings))));
  EXPECT_EQ(grid_of(b), (std::vector<std::vector<Cell>>{{cell("富 text", "text"), cell("漢字", "text"),
                                                         cell("line\rbreak", "text"), cell("", "text"),
                                                         cell("inline\n", "text")}}));
}

// Trace: row 1 has no number and gets A1 and B1. r="3" leaves row 2 blank. C3 is explicit, so the
// next unreferenced cell lands in D3. The unnumbered last row becomes row 4 with B4. Every row is
// padded to the widest column, D.
TEST_F(Reader, MissingReferencesFollowThePreviousCellAndRow) {
  std::string rows =
      "<row><c><v>1</v></c><c><v>2</v></c></row>"
      "<row r=\"3\"><c><v>3</v></c><c r=\"C3\"><v>4</v></c><c><v>5</v></c></row>"
      "<row><c r=\"B4\"><v>6</v></c></row>";
  Book b = load_ok(write(minimal_workbook(sheet_xml(rows))));
  auto n = [](const char* v) { return cell(v, "number"); };
  auto e = records::Cell{"", "empty", std::nullopt};
  EXPECT_EQ(grid_of(b),
            (std::vector<std::vector<Cell>>{
                {n("1"), n("2"), e, e}, {e, e, e, e}, {n("3"), e, n("4"), n("5")}, {e, n("6"), e, e}}));
}

// With kStyles, style 1 (built-in 14) turns 45292.25 into 2024-01-01 06:00:00, since a quarter day
// is six hours. Style 2 ("0.00") keeps a number. Styles 3 and 4 give dates. 1e10 is beyond any
// date, so its digits are kept but its kind stays date. s="99" is past cellXfs and leaves a
// number.
TEST_F(Reader, DatesFollowTheCellStyleAndThe1904Flag) {
  std::string rows =
      "<row r=\"1\"><c s=\"1\"><v>45292.25</v></c><c s=\"2\"><v>45292.25</v></c><c s=\"3\"><v>45292</v></c>"
      "<c s=\"4\"><v>45292.5</v></c><c s=\"1\"><v>1e10</v></c><c s=\"99\"><v>5</v></c></row>";
  Book b = load_ok(write(minimal_workbook(sheet_xml(rows), "", kStyles)));
  EXPECT_EQ(grid_of(b), (std::vector<std::vector<Cell>>{
                            {cell("2024-01-01 06:00:00", "date"), cell("45292.25", "number"),
                             cell("2024-01-01 00:00:00", "date"), cell("2024-01-01 12:00:00", "date"),
                             cell("10000000000", "date"), cell("5", "number")}}));
  // With date1904 set, serial 0 is the first day of 1904 instead of a 1900-based day.
  Book b1904 = load_ok(write(test::workbook({{"S", sheet_xml("<row><c s=\"1\"><v>0</v></c></row>"), ""}}, "",
                                            kStyles, "<workbookPr date1904=\"1\"/>"),
                             "b1904.xlsx"));
  EXPECT_EQ(cell_at(b1904.sheet, 0, 0), cell("1904-01-01 00:00:00", "date"));
}

// The merge alone makes the extent. C3:D4 is zero-based rows and columns 2 to 3, so the sheet is 4
// by 4 and filled with empty cells.
TEST_F(Reader, MergedOnlySheetGivesAGridOfEmptyCells) {
  Book b = load_ok(write(
      minimal_workbook(sheet_xml("", "<mergeCells count=\"1\"><mergeCell ref=\"C3:D4\"/></mergeCells>"))));
  EXPECT_EQ(b.sheet.row_count(), 4u);
  EXPECT_EQ(b.sheet.column_count(), 4u);
  EXPECT_EQ(b.sheet.merges(), (std::vector<records::MergeRange>{{2, 2, 3, 3}}));
  EXPECT_EQ(cell_at(b.sheet, 3, 3), engine::empty_cell());
}

// E9 holds only a formula, yet it still sets the extent to 9 rows and 5 columns. Row 8 keeps 8 as
// its source row, and column 4 is described as Column{4, 4}.
TEST_F(Reader, ExtentTakesRowsAndColumnsFromValuesFormulasAndMerges) {
  std::string rows =
      "<row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"9\"><c r=\"E9\"><f>B2</f></c></row>";
  Book b = load_ok(write(minimal_workbook(sheet_xml(rows))));
  EXPECT_EQ(b.sheet.row_count(), 9u);
  EXPECT_EQ(b.sheet.column_count(), 5u);
  EXPECT_EQ(cell_at(b.sheet, 8, 4), cell("", "empty", "B2"));
  EXPECT_EQ(b.sheet.row_source(8), 8u);
  EXPECT_EQ(b.sheet.columns()[4], (records::Column{4, 4}));
}

// Hidden and very hidden sheets are listed in workbook order and can be loaded by name. An unknown
// name gives its own message.
TEST_F(Reader, HiddenSheetsAreListedAndLoadable) {
  auto path = write(test::workbook({{"Visible", sheet_xml("<row><c><v>1</v></c></row>"), ""},
                                    {"Hidden", sheet_xml("<row><c><v>2</v></c></row>"), "state=\"hidden\""},
                                    {"Very", sheet_xml(""), "state=\"veryHidden\""}}));
  Book b = load_ok(path, "Hidden");
  EXPECT_EQ(b.sheets, (std::vector<std::string>{"Visible", "Hidden", "Very"}));
  EXPECT_EQ(cell_at(b.sheet, 0, 0), cell("2", "number"));
  EXPECT_EQ(load_error(path, "Absent"), "工作簿中没有名为“Absent”的工作表");
}

// Each use of a shared formula shifts the anchor's relative references by its row offset, so A1*2
// becomes A2*2 in B2. $A$1 stays fixed. C3 has no value, so it is an empty cell with the shifted
// formula.
TEST_F(Reader, SharedFormulasExpandToEachCell) {
  std::string rows =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\"><f t=\"shared\" ref=\"B1:B3\" "
      "si=\"0\">A1*2</f><v>2</v></c>"
      "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C3\" si=\"1\">$A$1+A1</f><v>2</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>2</v></c><c r=\"B2\"><f t=\"shared\" si=\"0\"/><v>4</v></c>"
      "<c r=\"C2\"><f t=\"shared\" si=\"1\"/><v>3</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v>3</v></c><c r=\"B3\"><f t=\"shared\" si=\"0\"/><v>6</v></c>"
      "<c r=\"C3\"><f t=\"shared\" si=\"1\"/></c></row>";
  Book b = load_ok(write(minimal_workbook(sheet_xml(rows))));
  EXPECT_EQ(cell_at(b.sheet, 0, 1), cell("2", "number", "A1*2"));
  EXPECT_EQ(cell_at(b.sheet, 1, 1), cell("4", "number", "A2*2"));
  EXPECT_EQ(cell_at(b.sheet, 2, 1), cell("6", "number", "A3*2"));
  EXPECT_EQ(cell_at(b.sheet, 2, 2), cell("", "empty", "$A$1+A3"));
}

// Each use of a shared formula holds its own copy of the anchor's text: a long text with many uses
// (a few bytes of XML each) is refused before any copy is made; the same text with few uses loads.
TEST_F(Reader, SharedFormulaUsesAreRefusedPastTheirTextLimit) {
  // Starts from "1" and adds "+1" until the text reaches 1 MiB; since the length grows from 1 by
  // 2, it ends at 2^20 + 1 bytes.
  const std::string text = [] {
    std::string t = "1";
    while (t.size() < (size_t{1} << 20)) t += "+1";
    return t;
  }();
  // The number of whole copies kSharedFormulaTextLimit can hold; fits + 1 uses need one copy more
  // than that.
  const uint64_t fits = internal::kSharedFormulaTextLimit / text.size();
  struct Case {
    const char* what;
    uint64_t uses;
    bool one_row;  // every use given to the same cell of one row, else one use per row
    bool loads;
  };
  const Case cases[] = {
      {"a few uses", 3, false, true},
      {"one use more than the limit holds", fits + 1, false, false},
      {"one cell given again and again", fits + 1, true, false},
  };
  for (const auto& c : cases) {
    std::string rows =
        "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A9\" si=\"0\">" + text + "</f></c></row>";
    // In the one_row case every use targets A2 of row 2. The test expects refusal, so each
    // repeated use counts even though it writes the same cell.
    if (c.one_row) rows += "<row r=\"2\">";
    for (uint64_t u = 0; u < c.uses; ++u) {
      const std::string r = std::to_string(c.one_row ? 2 : u + 2);
      rows += (c.one_row ? "" : "<row r=\"" + r + "\">") + "<c r=\"A" + r +
              "\"><f t=\"shared\" si=\"0\"/></c>" + (c.one_row ? "" : "</row>");
    }
    if (c.one_row) rows += "</row>";
    const std::string path = write(minimal_workbook(sheet_xml(rows)), "shared.xlsx");
    if (!c.loads) {
      // The refusal comes from the sheet stream, so it carries the part name but not kPrefix.
      EXPECT_EQ(load_error(path),
                std::string("xl/worksheets/sheet1.xml：") + internal::kSharedFormulaTextMessage)
          << c.what;
      continue;
    }
    Book b = load_ok(path);
    // Rows are the anchor row plus one per use, and the last use holds the anchor's full text.
    ASSERT_EQ(b.sheet.row_count(), c.uses + 1) << c.what;
    EXPECT_EQ(cell_at(b.sheet, c.uses, 0), cell("", "empty", text)) << c.what;
  }
}

// An empty sheet has zero rows but still reports one column.
TEST_F(Reader, EmptySheetAndEmptyWorkbook) {
  Book b = load_ok(write(minimal_workbook(sheet_xml(""))));
  EXPECT_EQ(b.sheet.row_count(), 0u);
  EXPECT_EQ(b.sheet.column_count(), 1u);
  // A package with no sheets fails with one message when no name is given and with the named-sheet
  // message when one is.
  auto none = write(test::workbook({}), "none.xlsx");
  EXPECT_EQ(load_error(none), "工作簿没有Sheet");
  EXPECT_EQ(load_error(none, "Sheet1"), "工作簿中没有名为“Sheet1”的工作表");
}

TEST_F(Reader, PathAndFileChecksComeFirst) {
  // The extension check ignores case, so UPPER.XLSX loads and keeps its own spelling as the name.
  auto good = write(minimal_workbook(sheet_xml("<row><c><v>1</v></c></row>")), "UPPER.XLSX");
  EXPECT_EQ(load_ok(good).name, "UPPER.XLSX");
  for (const char* name : {"a.xlsm", "a.xls", "a.xlsx.txt", "xlsx"}) {
    // Refused before the file is touched: these files do not even exist.
    EXPECT_EQ(load_error((dir_ / name).string()), "当前版本仅支持未加密 XLSX 文件") << name;
  }
  // A missing file is reported with its full path after the extension check passes.
  EXPECT_EQ(load_error((dir_ / "missing.xlsx").string()), "找不到文件：" + (dir_ / "missing.xlsx").string());
  // A folder is no regular file: refused before anything is opened.
  std::filesystem::create_directory(dir_ / "folder.xlsx");
  EXPECT_EQ(load_error((dir_ / "folder.xlsx").string()), "无法打开文件：不是普通文件");
}

// Three files fail before any part is read. Plain text is refused as not being a ZIP. A file
// starting with these eight bytes followed by zeros gets its own message. For an empty file only
// the prefix is fixed.
TEST_F(Reader, FilesThatAreNoPackage) {
  auto text = dir_ / "text.xlsx";
  std::ofstream(text) << "just some text, not a workbook\n";
  EXPECT_EQ(load_error(text.string()), kPrefix + "文件不是ZIP压缩包");
  auto cfb = dir_ / "locked.xlsx";
  std::ofstream(cfb, std::ios::binary)
      << std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) << std::string(504, '\0');
  EXPECT_EQ(load_error(cfb.string()), kPrefix + "文件是加密工作簿或旧版复合文档，不是XLSX压缩包");
  auto empty = dir_ / "empty.xlsx";
  std::ofstream(empty).close();
  EXPECT_EQ(load_error(empty.string()).rfind(kPrefix, 0), 0u);
}

// Each case replaces one part of an otherwise good package. Only the start of the message is
// compared, since some messages add detail after it, such as the XML error text seen further down.
TEST_F(Reader, DamagedPartsGiveTheirMessages) {
  struct Case {
    const char* what;
    std::string part;
    std::string bytes;
    std::string want;  // start of the message
  };
  const Case cases[] = {
      {"workbook not XML", "xl/workbook.xml", "<workbook><sheets>", kPrefix + "xl/workbook.xml：XML格式错误"},
      {"DTD in workbook", "xl/workbook.xml",
       "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"b\">]><workbook/>",
       kPrefix + "xl/workbook.xml：不允许文档类型定义（DTD）"},
      {"bad shared strings", "xl/sharedStrings.xml", "<sst><si><t>x</sst>",
       kPrefix + "xl/sharedStrings.xml：XML格式错误"},
      {"DTD in sheet", "xl/worksheets/sheet1.xml", "<!DOCTYPE x><worksheet><sheetData/></worksheet>",
       "xl/worksheets/sheet1.xml：不允许文档类型定义（DTD）"},
      {"bad sheet XML", "xl/worksheets/sheet1.xml", sheet_xml("<row><c><v>1</v></row>"),
       "xl/worksheets/sheet1.xml：XML格式错误"},
      {"string index", "xl/worksheets/sheet1.xml", sheet_xml("<row><c t=\"s\"><v>1</v></c></row>"),
       "xl/worksheets/sheet1.xml：共享字符串索引无效“1”"},
      {"cell reference", "xl/worksheets/sheet1.xml", sheet_xml("<row><c r=\"A0\"><v>1</v></c></row>"),
       "xl/worksheets/sheet1.xml：单元格引用无效“A0”"},
      {"cell beyond XFD", "xl/worksheets/sheet1.xml", sheet_xml("<row><c r=\"XFE1\"><v>1</v></c></row>"),
       "xl/worksheets/sheet1.xml：单元格引用无效“XFE1”"},
      {"row number", "xl/worksheets/sheet1.xml", sheet_xml("<row r=\"0\"/>"),
       "xl/worksheets/sheet1.xml：行号无效“0”"},
      {"row order", "xl/worksheets/sheet1.xml",
       sheet_xml("<row r=\"2\"><c><v>1</v></c></row><row r=\"1\"><c><v>1</v></c></row>"),
       "xl/worksheets/sheet1.xml：行号顺序错误（第1行）"},
      {"number", "xl/worksheets/sheet1.xml", sheet_xml("<row><c><v>12abc</v></c></row>"),
       "xl/worksheets/sheet1.xml：数值无效“12abc”"},
      {"merge", "xl/worksheets/sheet1.xml",
       sheet_xml("", "<mergeCells><mergeCell ref=\"A1:\"/></mergeCells>"),
       "xl/worksheets/sheet1.xml：合并区域无效“A1:”"},
  };
  for (const auto& c : cases) {
    // The base sheet refers to shared string 0, so sharedStrings.xml is always read and its damage
    // surfaces.
    auto parts = minimal_workbook(sheet_xml("<row><c t=\"s\"><v>0</v></c></row>"), sst("<si><t>x</t></si>"));
    test::set_part(parts, c.part, c.bytes);
    std::string msg = load_error(write(parts, "damaged.xlsx"));
    EXPECT_EQ(msg.substr(0, c.want.size()), c.want) << c.what << ": " << msg;
  }
  auto parts = minimal_workbook(sheet_xml(""));
  parts.erase(parts.begin() + 4);  // the worksheet part itself
  // A worksheet listed in the workbook but absent from the package is named by its sheet name,
  // without kPrefix.
  EXPECT_EQ(load_error(write(parts, "nopart.xlsx")), "工作表“Sheet1”的部件缺失");
}

// Rewrites the inflated size one entry declares (local header and central directory).
void set_declared_size(const std::filesystem::path& path, const std::string& entry, uint32_t size) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Copies the four bytes of size in the host's byte order to the given offset.
  auto put32 = [&](size_t at) { std::memcpy(bytes.data() + at, &size, 4); };
  int patched = 0;
  // ZIP local headers (PK\3\4) keep the file name at offset 30 and the uncompressed size at 22.
  // Central directory headers (PK\1\2) keep them at 46 and 24. Every offset is checked for both
  // signatures followed by the entry's name.
  for (size_t i = 0; i + 46 < bytes.size(); ++i) {
    if (bytes.compare(i, 4, "PK\x03\x04") == 0 && bytes.compare(i + 30, entry.size(), entry) == 0) {
      put32(i + 22);
      ++patched;
    } else if (bytes.compare(i, 4, "PK\x01\x02") == 0 && bytes.compare(i + 46, entry.size(), entry) == 0) {
      put32(i + 24);
      ++patched;
    }
  }
  // Exactly one local and one central header must match, or the patched file would not test what
  // it claims.
  ASSERT_EQ(patched, 2);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// 200 rows inflate to far more than 100 bytes. Reading must stop and refuse once the declared size
// is passed, rather than trust the larger data.
TEST_F(Reader, AnEntryThatInflatesPastItsDeclaredSizeIsRefused) {
  std::string rows;
  for (int i = 1; i <= 200; ++i)
    rows += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i) + "</v></c></row>";
  auto path = write(minimal_workbook(sheet_xml(rows)));
  set_declared_size(path, "xl/worksheets/sheet1.xml", 100);
  std::string msg = load_error(path);
  EXPECT_EQ(msg, "ZIP条目“xl/worksheets/sheet1.xml”解压后超过声明的大小");
  EXPECT_EQ(msg.find(kPrefix), std::string::npos) << "the sheet's own failure carries no prefix: " << msg;
}

// Every entry of the package in one layout, or one entry damaged; the sheet's own failures carry no
// prefix, those of the parts read whole do.
TEST_F(Reader, EntryLayoutsReadAndDamagedEntriesAreRefused) {
  // 300 rows, each with a number and a shared string, make the sheet long enough to span many
  // deflate blocks and reads.
  std::string rows;
  for (int i = 1; i <= 300; ++i) {
    rows += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i) +
            "</v></c><c t=\"s\"><v>0</v></c></row>";
  }
  const test::Parts parts = minimal_workbook(sheet_xml(rows), sst("<si><t>共享</t></si>"));
  struct Case {
    const char* what;
    bool deflated, descriptor, zip64;
    std::string damaged;  // entry to damage, "" for none
    bool wrong_crc;       // the damage: a wrong checksum, else a flipped bit in the deflated data
    std::string want;     // "" when the sheet reads
  };
  const std::string sheet = "xl/worksheets/sheet1.xml";
  // The first six layouts must read the same sheet. The last four damage one entry: damage to the
  // sheet gives a bare message, and damage to a part read whole gives kPrefix first.
  const Case cases[] = {
      {"stored", false, false, false, "", false, ""},
      {"deflated", true, false, false, "", false, ""},
      {"deflated, data descriptors", true, true, false, "", false, ""},
      {"stored, data descriptors", false, true, false, "", false, ""},
      {"zip64", true, false, true, "", false, ""},
      {"zip64 and data descriptors", true, true, true, "", false, ""},
      {"a flipped bit in the sheet", true, false, false, sheet, false,
       "ZIP条目数据损坏，无法解压（" + sheet + "）"},
      {"a wrong checksum of the sheet", true, true, false, sheet, true, "ZIP条目校验和错误（" + sheet + "）"},
      {"a wrong checksum of the shared strings", true, false, true, "xl/sharedStrings.xml", true,
       kPrefix + "ZIP条目校验和错误（xl/sharedStrings.xml）"},
      {"a flipped bit in the workbook part", true, false, false, "xl/workbook.xml", false,
       kPrefix + "ZIP条目数据损坏，无法解压（xl/workbook.xml）"},
  };
  for (const auto& c : cases) {
    std::vector<test::RawEntry> entries;
    for (const auto& [name, bytes] : parts) {
      test::RawEntry e;
      e.name = name;
      e.data = bytes;
      e.deflated = c.deflated;
      e.descriptor = c.descriptor;
      e.zip64 = c.zip64;
      // XOR with 1 makes the declared checksum differ from the real one in its lowest bit while
      // the data stays intact.
      if (name == c.damaged && c.wrong_crc) e.declared_crc = test::zlib_crc32(bytes) ^ 1;
      if (name == c.damaged && !c.wrong_crc) {
        // The first block's type made the reserved one.
        e.stored_bytes = test::zlib_deflate(bytes);
        (*e.stored_bytes)[0] = static_cast<char>((*e.stored_bytes)[0] | 0x06);
      }
      entries.push_back(std::move(e));
    }
    auto path = dir_ / "layout.xlsx";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << test::build_zip(entries);
    auto got = load_xlsx_sheet(path.string(), std::nullopt);
    if (!c.want.empty()) {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(got.error(), c.want) << c.what;
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
    // Row 299 is the last one, so a pass here means the whole entry was read in that layout.
    ASSERT_EQ(got->sheet.row_count(), 300u) << c.what;
    EXPECT_EQ(got->sheet.row(299).cells, (std::vector<Cell>{cell("300", "number"), cell("共享", "text")}))
        << c.what;
  }
}

// The real styles part is small, but a declared size of 300 MiB (300u << 20) is refused with the
// part-too-large message before the part is read.
TEST_F(Reader, PartsReadWholeRefuseSizesNoWorkbookNeeds) {
  auto path = write(
      minimal_workbook(sheet_xml("<row><c t=\"s\"><v>0</v></c></row>"), sst("<si><t>x</t></si>"), kStyles));
  EXPECT_EQ(load_ok(path).sheets.size(), 1u);
  set_declared_size(path, "xl/styles.xml", 300u << 20);
  EXPECT_EQ(load_error(path), kPrefix + "部件“xl/styles.xml”过大");
}

TEST_F(Reader, CellLimitCountsTheExtentFromA1) {
  // 3,000 rows x 5,000 columns is exactly the limit.
  std::string at_limit =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3000\"><c r=\"GJH3000\"><v>2</v></c></row>";
  // GJH is column 7*676 + 10*26 + 8 = 5000, so 3000 rows by 5000 columns from A1 loads.
  Book b = load_ok(write(minimal_workbook(sheet_xml(at_limit))));
  EXPECT_EQ(b.sheet.row_count(), 3000u);
  EXPECT_EQ(b.sheet.column_count(), 5000u);
  EXPECT_EQ(cell_at(b.sheet, 2999, 4999), cell("2", "number"));

  std::string over =
      "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"3000\"><c r=\"GJI3000\"><v>2</v></c></row>";
  // GJI is column 5001, which puts the extent one column past the limit.
  EXPECT_EQ(load_error(write(minimal_workbook(sheet_xml(over)), "over.xlsx")), internal::kCellLimitMessage);
  // A merge reaching past the limit counts just as a cell does.
  std::string merge_over = sheet_xml("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>",
                                     "<mergeCells><mergeCell ref=\"A3000:GJI3000\"/></mergeCells>");
  EXPECT_EQ(load_error(write(minimal_workbook(merge_over), "merge.xlsx")), internal::kCellLimitMessage);
  // Past the limit reading stops, so later damage is never seen; damage before it is.
  std::string damaged_after =
      "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row><row r=\"5\"><c><v>oops</v></c></row><row>";
  EXPECT_EQ(load_error(write(minimal_workbook(sheet_xml(damaged_after)), "late.xlsx")),
            internal::kCellLimitMessage);
  // Here the bad number comes first and is reported instead of the limit.
  std::string damaged_before =
      "<row r=\"1\"><c><v>oops</v></c></row><row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>";
  EXPECT_EQ(load_error(write(minimal_workbook(sheet_xml(damaged_before)), "early.xlsx")),
            "xl/worksheets/sheet1.xml：数值无效“oops”");
}

TEST_F(Reader, AFileChangedWhileReadIsRefused) {
  auto path = write(minimal_workbook(sheet_xml("<row><c><v>1</v></c></row>")));
  // The hook runs after the file has been read. Appending a byte makes the loader report that the
  // file changed while it was read.
  internal::set_after_read_hook([&] { std::ofstream(path, std::ios::app) << "x"; });
  EXPECT_EQ(load_error(path), "文件在读取时发生变化，请重新打开");
  // Rewrites the package, since the previous hook left it one byte longer.
  write(minimal_workbook(sheet_xml("<row><c><v>1</v></c></row>")));
  // Removing the file after the read gives the system's missing-file text with no other wording.
  internal::set_after_read_hook([&] { std::filesystem::remove(path); });
  EXPECT_EQ(load_error(path), "没有那个文件或目录");
}

TEST_F(Reader, ModifiedIsZeroBeforeNineteenSeventy) {
  auto path = write(minimal_workbook(sheet_xml("<row><c><v>1</v></c></row>")));
  // Access and modification times are set 400 days before 1970, and modified then reports 0
  // instead of a negative value.
  struct timespec times[2] = {{-86400 * 400, 0}, {-86400 * 400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_EQ(load_ok(path).modified, 0u);
}

TEST(Fingerprint, HashesTheWholeFileInPieces) {
  TempDir dir;
  auto p = dir / "f.bin";
  // 200,004 bytes force several reads; the digest must equal the hash of the same bytes taken at
  // once.
  std::string bytes(200000, 'q');
  bytes += "tail";
  std::ofstream(p, std::ios::binary) << bytes;
  EXPECT_EQ(stream_fingerprint(p.string()).value(), platform::sha256_hex(bytes));
  std::ofstream(dir / "empty").close();
  EXPECT_EQ(stream_fingerprint((dir / "empty").string()).value(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Missing files and folders fail with the same texts the loader uses.
  auto missing = stream_fingerprint((dir / "nope").string());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "没有那个文件或目录");
  auto folder = stream_fingerprint(dir.path().string());
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error(), "不是普通文件");
}

// The parallel road (several threads, small pieces) gives the same copy as the single-threaded one.
TEST_F(Reader, ParallelReadingMatchesSequentialReading) {
  std::string rows;
  // After every 500th row the numbers skip one, which leaves room for the unnumbered row/ that
  // follows. For example, r = 501 gets 502 and the gap at 501 is filled. r = 3000 gets 3005.
  for (int r = 1; r <= 3000; ++r) {
    std::string n = std::to_string(r + (r - 1) / 500);  // leaves room for the unnumbered rows
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(r % 3) + "</v></c>";
    rows += "<c r=\"B" + n + "\"><v>" + n + ".5</v></c>";
    if (r == 1) {
      rows += "<c r=\"C1\"><f t=\"shared\" ref=\"C1:C3000\" si=\"0\">B1*2</f><v>3</v></c>";
    } else {
      rows += "<c r=\"C" + n + "\"><f t=\"shared\" si=\"0\"/></c>";
    }
    // Every seventh row hides a row tag inside a comment and adds a date-styled cell in column E.
    if (r % 7 == 0) rows += "<!-- <row r=\"1\"> --><c r=\"E" + n + "\" s=\"1\"><v>45292</v></c>";
    rows += "</row>";
    if (r % 500 == 0) rows += "<row/>";  // a row without a number follows the previous one
  }
  auto path = write(minimal_workbook(sheet_xml(rows),
                                     sst("<si><t>a</t></si><si><t>b</t></si><si><t>中</t></si>"), kStyles));
  // (1, 0) reads on one thread; (4, 4096) uses four threads with 4096-byte pieces.
  internal::set_reader_tuning(1, 0);
  Book one = load_ok(path);
  internal::set_reader_tuning(4, 4096);
  Book many = load_ok(path);
  internal::set_reader_tuning(0, 0);
  ASSERT_EQ(one.sheet.row_count(), many.sheet.row_count());
  // The last numbered row is 3005. The trailing row/ holds nothing and adds no extent.
  EXPECT_EQ(one.sheet.row_count(), 3005u);
  EXPECT_EQ(grid_of(one), grid_of(many));
  // The shared formula anchored in C1 still shifts for C3005, giving B3005*2.
  EXPECT_EQ(cell_at(many.sheet, 3004, 2), cell("", "empty", "B3005*2"));
  // r = 7 is row 7 (index 6), and its E cell has style 1, so 45292 becomes a date.
  EXPECT_EQ(cell_at(many.sheet, 6, 4), cell("2024-01-01 00:00:00", "date"));
}

}  // namespace
}  // namespace qd::workbook_io

namespace qd::workbook_io {
namespace {

// With many small pieces parsed side by side, failures still count in file order.
TEST_F(Reader, ParallelReadingKeepsTheOrderOfFailures) {
  // 2000 good rows make the damage land in a piece well after the first.
  std::string plain;
  for (int r = 1; r <= 2000; ++r) {
    plain += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) +
             "</v></c><c t=\"inlineStr\"><is><t>文本</t></is></c></row>";
  }
  const std::string huge = "<row r=\"1048576\"><c r=\"XFD1048576\"><v>1</v></c></row>";
  const std::string bad_number = "<row r=\"3000\"><c><v>oops</v></c></row>";
  const std::string bad_xml = "<row r=\"3001\"><c><v>1</v></row>";
  struct Case {
    const char* what;
    std::string rows;
    std::string want;
  };
  // The first failure in file order must win. The cell limit hit by the huge row comes before the
  // broken XML. The bad number comes before the huge row. XML damage late in the part still
  // carries its detail.
  const Case cases[] = {
      {"damage after the limit", plain + huge + bad_xml, internal::kCellLimitMessage},
      {"damage before the limit", plain + bad_number + huge, "xl/worksheets/sheet1.xml：数值无效“oops”"},
      {"broken XML late in the part", plain + bad_xml, "xl/worksheets/sheet1.xml：XML格式错误：标签不匹配"},
  };
  // Four threads and 2048-byte pieces spread the 2000 rows over many pieces parsed side by side.
  internal::set_reader_tuning(4, 2048);
  for (const auto& c : cases) {
    EXPECT_EQ(load_error(write(minimal_workbook(sheet_xml(c.rows)), "order.xlsx")), c.want) << c.what;
  }
  // The same tuning still loads the undamaged rows before the setting is reset.
  Book fine = load_ok(write(minimal_workbook(sheet_xml(plain)), "fine.xlsx"));
  internal::set_reader_tuning(0, 0);
  EXPECT_EQ(fine.sheet.row_count(), 2000u);
  EXPECT_EQ(cell_at(fine.sheet, 1999, 1), cell("文本", "text"));
}

}  // namespace
}  // namespace qd::workbook_io

namespace qd::workbook_io {
namespace {

// Reads cut anywhere (inside tags, comments, CDATA and references) and pieces cut at every row give the
// same copy as one piece read at once.
TEST_F(Reader, CutsAtAnyByteGiveTheSameCopy) {
  std::string rows;
  for (int r = 1; r <= 60; ++r) {
    std::string n = std::to_string(r);
    // Each row mixes prefixed tags, a comment holding a row tag, references, and CDATA holding a
    // row tag. It also ends with an instruction containing "<row", so a cut can fall inside any of
    // them.
    rows += "<x:row r=\"" + n + "\"><!-- a <row> in a comment --><x:c r=\"A" + n +
            "\" t=\"inlineStr\"><x:is><x:t>" +
            "a&amp;b&#x4E2D;<![CDATA[<row r=\"9\">]]></x:t></x:is></x:c><x:c r=\"C" + n + "\"><x:v>" + n +
            ".25</x:v></x:c><?pi <row?></x:row>\n";
  }
  std::string sheet =
      "<?xml version=\"1.0\"?><x:worksheet "
      "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<x:sheetData>" +
      rows + "</x:sheetData><x:mergeCells><x:mergeCell ref=\"A1:B2\"/></x:mergeCells></x:worksheet>";
  auto path = write(minimal_workbook(sheet));
  // One thread with 1 MiB pieces and reads gives the copy every other setting is measured against.
  internal::set_reader_tuning(1, 1 << 20, 1 << 20);
  Book whole = load_ok(path);
  ASSERT_EQ(whole.sheet.row_count(), 60u);
  // CDATA content stays literal while &amp; and the character reference are resolved.
  EXPECT_EQ(cell_at(whole.sheet, 59, 0), cell("a&b中<row r=\"9\">", "text"));
  EXPECT_EQ(cell_at(whole.sheet, 59, 2), cell("60.25", "number"));
  // A1:B2 becomes zero-based 0 to 1 in both directions.
  EXPECT_EQ(whole.sheet.merges(), (std::vector<records::MergeRange>{{0, 0, 1, 1}}));
  // Every mix of thread count, read size down to one byte and piece size must give the same grid
  // and merges.
  for (unsigned threads : {1u, 3u}) {
    for (size_t read : {1, 2, 7, 64, 1000}) {
      for (size_t piece : {1, 300, 5000}) {
        internal::set_reader_tuning(threads, piece, read);
        Book b = load_ok(path);
        EXPECT_EQ(grid_of(b), grid_of(whole)) << threads << " " << read << " " << piece;
        EXPECT_EQ(b.sheet.merges(), whole.sheet.merges());
      }
    }
  }
}

}  // namespace
}  // namespace qd::workbook_io

namespace qd::workbook_io {
namespace {

// A number format of a differential format (conditional formatting, tables) shares the id space of
// the cell formats but never formats a cell.
TEST_F(Reader, DifferentialFormatsLeaveCellFormatsAlone) {
  // The dxf formats reuse ids 164 and 165 with the codes swapped. The cells must follow the
  // numFmts entries: s="1" (0.00) stays a number, and s="2" (yyyy-mm-dd) turns 45292.5 into a date
  // at noon.
  const std::string styles =
      "<styleSheet><numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.00\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd\"/></numFmts>"
      "<cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf numFmtId=\"165\"/></cellXfs>"
      "<dxfs count=\"2\"><dxf><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/></dxf>"
      "<dxf><numFmt numFmtId=\"165\" formatCode=\"0.00\"/></dxf></dxfs></styleSheet>";
  std::string rows = "<row r=\"1\"><c s=\"1\"><v>45292.5</v></c><c s=\"2\"><v>45292.5</v></c></row>";
  Book b = load_ok(write(minimal_workbook(sheet_xml(rows), "", styles)));
  EXPECT_EQ(
      grid_of(b),
      (std::vector<std::vector<Cell>>{{cell("45292.5", "number"), cell("2024-01-01 12:00:00", "date")}}));
}

// A row without its own number lies where its first referenced cell says; unreferenced rows and cells
// still follow the previous ones.
TEST_F(Reader, RowsWithoutNumbersTakeTheRowOfTheirCells) {
  struct Case {
    const char* what;
    std::string rows;
    size_t row_count;
    size_t row;  // where the cell "x" lands
    size_t col;
  };
  // Traces: B3 in an unnumbered first row gives 3 rows with x at (2, 1). C5 after row 2 gives 5
  // rows. In the third case the unreferenced first cell does not fix the row; D7 does, giving 7
  // rows. With no references at all, the second row follows the first.
  const Case cases[] = {
      {"first row", "<row><c r=\"B3\" t=\"inlineStr\"><is><t>x</t></is></c></row>", 3, 2, 1},
      {"after a numbered row",
       "<row r=\"2\"><c><v>1</v></c></row><row><c r=\"C5\" t=\"inlineStr\"><is><t>x</t></is></c></row>", 5, 4,
       2},
      {"unreferenced first cell",
       "<row r=\"1\"><c><v>1</v></c></row><row><c><v>2</v></c><c r=\"D7\" "
       "t=\"inlineStr\"><is><t>x</t></is></c></row>",
       7, 6, 3},
      {"no references at all",
       "<row><c><v>1</v></c></row><row><c/><c t=\"inlineStr\"><is><t>x</t></is></c></row>", 2, 1, 1},
  };
  for (const auto& c : cases) {
    Book b = load_ok(write(minimal_workbook(sheet_xml(c.rows)), std::string("rows.xlsx")));
    EXPECT_EQ(b.sheet.row_count(), c.row_count) << c.what;
    EXPECT_EQ(cell_at(b.sheet, c.row, c.col), cell("x", "text")) << c.what;
  }
  // The unnumbered row takes row 2 from A2, but row 4 came before it, so the order error names row
  // 2.
  std::string backwards = "<row r=\"4\"><c><v>1</v></c></row><row><c r=\"A2\"><v>2</v></c></row>";
  EXPECT_EQ(load_error(write(minimal_workbook(sheet_xml(backwards)), "back.xlsx")),
            "xl/worksheets/sheet1.xml：行号顺序错误（第2行）");
}

// Texts of the file quoted in messages are cut, so a huge value cannot make a huge message.
TEST_F(Reader, MessagesQuoteAtMostSixtyFourCharacters) {
  const std::string part = "xl/worksheets/sheet1.xml：";
  std::string digits(100000, '1');
  std::string wide;
  for (int i = 0; i < 70; ++i) wide += "中";
  struct Case {
    std::string rows;
    std::string want;
  };
  // Quotes are cut to 64 characters followed by an ellipsis. For the CJK value that is 64
  // three-byte characters, so the cut counts characters, not bytes. A short value like yes is
  // quoted whole.
  const Case cases[] = {
      {"<row><c><v>" + digits + "x</v></c></row>", part + "数值无效“" + std::string(64, '1') + "…”"},
      {"<row><c t=\"b\"><v>" + wide + "</v></c></row>", part + "布尔值无效“" + wide.substr(0, 64 * 3) + "…”"},
      {"<row><c t=\"s\"><v>" + digits + "</v></c></row>",
       part + "共享字符串索引无效“" + std::string(64, '1') + "…”"},
      {"<row><c t=\"b\"><v>yes</v></c></row>", part + "布尔值无效“yes”"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(load_error(write(minimal_workbook(sheet_xml(c.rows)), "long.xlsx")), c.want);
  }
}

// Pieces end only at rows: a stretch without a row boundary longer than the limit is refused before it
// is held whole; rows below the limit read as usual.
TEST_F(Reader, OneRowLongerThanTheLimitIsRefused) {
  std::string long_text(20000, 'a');
  std::string rows = "<row r=\"1\"><c t=\"inlineStr\"><is><t>" + long_text +
                     "</t></is></c></row>"
                     "<row r=\"2\"><c><v>2</v></c></row>";
  auto path = write(minimal_workbook(sheet_xml(rows)));
  for (unsigned threads : {1u, 3u}) {
    // The fourth setting bounds a stretch without a row boundary. The 20,000-character row fits
    // under 64 KiB but not under 8 KiB, with one thread or with three.
    internal::set_reader_tuning(threads, 1024, 512, 64 * 1024);
    Book b = load_ok(path);
    EXPECT_EQ(cell_at(b.sheet, 0, 0), cell(long_text, "text"));
    internal::set_reader_tuning(threads, 1024, 512, 8 * 1024);
    EXPECT_EQ(load_error(path), "xl/worksheets/sheet1.xml：单行数据过大，无法读取") << threads;
  }
}

// Pieces parsed ahead of the merge bound the extent by the rows before them: a sheet at the limit
// still loads in many small pieces, one cell over it does not, whether or not its rows are numbered.
TEST_F(Reader, CellLimitHoldsWhenPiecesAreParsedSideBySide) {
  for (bool numbered : {true, false}) {
    for (const char* last : {"GJH", "GJI"}) {  // column 5,000 and 5,001 of row 3,000
      std::string rows;
      for (int r = 1; r <= 3000; ++r) {
        std::string n = std::to_string(r);
        // Unnumbered rows follow the previous one, so row 3000 is reached either way while pieces
        // are parsed ahead of the merge.
        rows += numbered ? "<row r=\"" + n + "\">" : std::string("<row>");
        rows += r == 3000 ? "<c r=\"" + std::string(last) + "3000\"><v>9</v></c>" : "<c><v>" + n + "</v></c>";
        rows += "</row>";
      }
      auto path = write(minimal_workbook(sheet_xml(rows)), "limit.xlsx");
      internal::set_reader_tuning(4, 2048);
      auto r = load_xlsx_sheet(path, std::nullopt);
      if (std::string(last) == "GJH") {
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_EQ(r->sheet.row_count(), 3000u);
        EXPECT_EQ(r->sheet.column_count(), 5000u);
        EXPECT_EQ(cell_at(r->sheet, 2999, 4999), cell("9", "number"));
        // Row index 2998 holding 2999 shows the unnumbered rows still landed in order.
        EXPECT_EQ(cell_at(r->sheet, 2998, 0), cell("2999", "number"));
      } else {
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), internal::kCellLimitMessage) << numbered;
      }
    }
  }
}

}  // namespace
}  // namespace qd::workbook_io

namespace qd::workbook_io {
namespace {

// A shared formula whose anchor cell is missing gives no formula; such a cell counts in the extent only
// when it has a value.
TEST_F(Reader, SharedFormulasWithoutAnchorAddNoFormula) {
  struct Case {
    const char* what;
    std::string rows;
    size_t row_count;
    size_t column_count;
  };
  // si 3 and si 9 never have an anchor. The first case keeps the sheet at 1 by 1, since E1 and B4
  // have no values. The second widens it to 5 columns through E1's value. In the third, C1 adds
  // neither a formula nor a column, while A2 still expands from its anchor.
  const Case cases[] = {
      {"no value",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"E1\"><f t=\"shared\" si=\"3\"/></c></row>"
       "<row r=\"4\"><c r=\"B4\"><f t=\"shared\" si=\"3\"/></c></row>",
       1, 1},
      {"with a value",
       "<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"E1\"><f t=\"shared\" si=\"3\"/><v>5</v></c></row>", 1, 5},
      {"beside an anchored one",
       "<row r=\"1\"><c r=\"A1\"><f t=\"shared\" ref=\"A1:A2\" si=\"0\">B1</f></c><c r=\"C1\"><f "
       "t=\"shared\" si=\"9\"/></c></row>"
       "<row r=\"2\"><c r=\"A2\"><f t=\"shared\" si=\"0\"/></c></row>",
       2, 1},
  };
  for (const auto& c : cases) {
    Book b = load_ok(write(minimal_workbook(sheet_xml(c.rows)), "orphan.xlsx"));
    EXPECT_EQ(b.sheet.row_count(), c.row_count) << c.what;
    EXPECT_EQ(b.sheet.column_count(), c.column_count) << c.what;
    // Column 0 is skipped because the third case anchors real formulas there.
    for (size_t r = 0; r < b.sheet.row_count(); ++r) {
      for (size_t col = 1; col < b.sheet.column_count(); ++col)
        EXPECT_FALSE(cell_at(b.sheet, r, col).formula) << c.what;
    }
  }
  Book anchored = load_ok(write(minimal_workbook(sheet_xml(cases[2].rows)), "anchored.xlsx"));
  // The anchor's B1 shifts one row down for A2.
  EXPECT_EQ(cell_at(anchored.sheet, 1, 0), cell("", "empty", "B2"));
}

}  // namespace
}  // namespace qd::workbook_io

namespace qd::workbook_io {
namespace {

// Tags of cells are passed over many bytes at a time: rows whose tags fall at every offset, with
// comments, CDATA sections and instructions that hold row and sheetData tags, read in pieces cut at
// any byte, give the same copy as one piece read at once.
TEST_F(Reader, TagsInsideCommentsNeverCutTheRows) {
  std::string rows;
  for (int r = 1; r <= 150; ++r) {
    std::string n = std::to_string(r);
    // The filler of r % 67 x characters moves each later tag by one byte per row, so cell tags
    // fall at every alignment. Each row's comment, CDATA and instruction hold row and sheetData
    // tags that must never end a row or the sheet.
    rows += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n +
            "</v></c><!-- <row r=\"1\"></sheetData> -->" + "<c r=\"B" + n + "\" t=\"inlineStr\"><is><t>" +
            std::string(r % 67, 'x') +
            "<![CDATA[</c><row></sheetData>]]></t></is></c><?pi <row></sheetData>?>" + "<c r=\"C" + n +
            "\"><f>A" + n + "*2</f><v>" + std::to_string(2 * r) + "</v></c></row>";
  }
  auto path = write(minimal_workbook(sheet_xml(rows)));
  internal::set_reader_tuning(1, 1 << 20, 1 << 20);
  Book whole = load_ok(path);
  ASSERT_EQ(whole.sheet.row_count(), 150u);
  // Row 150 has 150 % 67 = 16 filler characters before the CDATA text.
  EXPECT_EQ(cell_at(whole.sheet, 149, 1), cell(std::string(150 % 67, 'x') + "</c><row></sheetData>", "text"));
  EXPECT_EQ(cell_at(whole.sheet, 149, 2), cell("300", "number", "A150*2"));
  // Each thread count, read size and piece size must reproduce the single-piece grid exactly.
  for (unsigned threads : {1u, 3u}) {
    for (size_t read : {1, 7, 4096}) {
      for (size_t piece : {1, 100, 3000}) {
        internal::set_reader_tuning(threads, piece, read);
        Book b = load_ok(path);
        EXPECT_EQ(grid_of(b), grid_of(whole)) << threads << " " << read << " " << piece;
      }
    }
  }
}

}  // namespace
}  // namespace qd::workbook_io
