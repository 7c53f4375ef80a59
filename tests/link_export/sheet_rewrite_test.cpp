/*
 * Checks rewrite_master_sheet, which appends new columns to an existing worksheet XML. The header
 * texts go into the header row and each data row into the rows after it. The dimension is widened,
 * and rows missing from the sheet are created in order. The cases cover row shapes, namespace
 * prefixes, sheets large enough to be scanned in pieces, and each refusal with its exact message.
 * It also checks write_appended_cell_xml for one cell, qualified_name_prefix, and
 * write_helper_sheet, which writes a whole new sheet starting at column A.
 */
#include "link_export/sheet_rewrite.h"

#include <gtest/gtest.h>

namespace qd::link_export {
namespace {

using records::Cell;

// A number cell with the third member empty; txt below does the same for text.
Cell num(std::string v) {
  return Cell{std::move(v), "number", std::nullopt};
}
Cell txt(std::string v) {
  return Cell{std::move(v), "text", std::nullopt};
}

// A sheet head with an XML declaration and a default namespace; it must come through unchanged.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<worksheet xmlns=\"m\">";

// Expected XML of an appended text cell: always an inline string with space preserved, and an s
// attribute only when a style is given.
std::string text_cell_xml(const std::string& ref, const std::string& value, const std::string& style = "") {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"" + (style.empty() ? "" : " s=\"" + style + "\"") +
         "><is><t xml:space=\"preserve\">" + value + "</t></is></c>";
}
// Expected XML of an appended number cell: the value goes in v, with no type and no style.
std::string number_cell_xml(const std::string& ref, const std::string& value) {
  return "<c r=\"" + ref + "\"><v>" + value + "</v></c>";
}

TEST(RewriteMasterSheet, AppendsToRowsOneToThreeAndWidensTheDimension) {
  const std::string sheet =
      kHead +
      "<dimension ref=\"A1:D3\"/><sheetData>"
      "<row r=\"1\"><c r=\"A1\" s=\"2\"/><c r=\"D1\" s=\"5\"><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>2</v></c></row>"
      "<row r=\"3\"><c r=\"A3\"><v>3</v></c></row>"
      "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>";
  // Header row 1 with a base of 4 columns, so headers E and F& land in E1 and F1, and the two data
  // rows fill rows 2 and 3; the dimension's last column goes from D to F while its last row stays
  // 3.
  auto got =
      rewrite_master_sheet(sheet, 1, {"E", "F&"}, {{num("1e3"), txt("a<b")}, {txt(""), num("-2.5")}}, 4);
  ASSERT_TRUE(got.ok()) << got.error();
  // Only the header cells take a style, 5, copied from D1, the header row's last cell, not 2 from
  // A1. Number text such as 1e3 is kept as written, markup characters are escaped, and the merge
  // list is left as it was.
  const std::string expected =
      kHead + "<dimension ref=\"A1:F3\"/><sheetData>" +
      "<row r=\"1\"><c r=\"A1\" s=\"2\"/><c r=\"D1\" s=\"5\"><v>1</v></c>" + text_cell_xml("E1", "E", "5") +
      text_cell_xml("F1", "F&amp;", "5") + "</row>" + "<row r=\"2\"><c r=\"A2\"><v>2</v></c>" +
      number_cell_xml("E2", "1e3") + text_cell_xml("F2", "a&lt;b") + "</row>" +
      "<row r=\"3\"><c r=\"A3\"><v>3</v></c>" + text_cell_xml("E3", "") + number_cell_xml("F3", "-2.5") +
      "</row></sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>";
  EXPECT_EQ(*got, expected);
}

// One row-shape case: the header row number, how many data rows to append, how many columns the
// caller counts as used, and the whole expected sheet.
struct RewriteCase {
  const char* label;
  std::string sheet;
  size_t header;
  size_t data_rows;
  // Appended columns start after the largest of this count, the last column of any cell, merged
  // range or dimension found in the sheet; for example H2 with a base of 4 puts the new column at
  // I.
  size_t base_columns;
  std::string expected;
};

// One appended column "N"; data row i holds the number i + 1.
TEST(RewriteMasterSheet, RowShapes) {
  const std::string n1 = text_cell_xml("B1", "N");
  // A missing row is created in its place in the sequence. A self-closing row or sheetData is
  // opened and closed again under its own qualified name. A header row other than 1 leaves earlier
  // rows untouched. A dimension with an end tag becomes one self-closing tag, and its last column
  // C moves the new column to D. With no dimension element, none is added, and the byte-order mark
  // is kept.
  const RewriteCase cases[] = {
      {"missing row 2 goes before row 3",
       "<worksheet><sheetData><row r=\"1\"/><row r=\"3\"></row></sheetData></worksheet>", 1, 2, 1,
       "<worksheet><sheetData><row r=\"1\">" + n1 + "</row><row r=\"2\">" + number_cell_xml("B2", "1") +
           "</row><row r=\"3\">" + number_cell_xml("B3", "2") + "</row></sheetData></worksheet>"},
      {"rows past the last go before the sheetData end tag",
       "<worksheet><sheetData><row r=\"1\"></row></sheetData><x/></worksheet>", 1, 2, 1,
       "<worksheet><sheetData><row r=\"1\">" + n1 + "</row><row r=\"2\">" + number_cell_xml("B2", "1") +
           "</row><row r=\"3\">" + number_cell_xml("B3", "2") + "</row></sheetData><x/></worksheet>"},
      {"self-closing sheetData", "<worksheet><sheetData/></worksheet>", 1, 1, 1,
       "<worksheet><sheetData><row r=\"1\">" + n1 + "</row><row r=\"2\">" + number_cell_xml("B2", "1") +
           "</row></sheetData></worksheet>"},
      {"missing row before a self-closing row",
       "<worksheet><sheetData><row r=\"1\"></row><row r=\"3\" ht=\"20\"/></sheetData></worksheet>", 1, 2, 1,
       "<worksheet><sheetData><row r=\"1\">" + n1 + "</row><row r=\"2\">" + number_cell_xml("B2", "1") +
           "</row><row r=\"3\" ht=\"20\">" + number_cell_xml("B3", "2") + "</row></sheetData></worksheet>"},
      {"header below the first row keeps rows above it",
       "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"/></row><row r=\"2\"><c r=\"A2\" s=\"7\"/></row>"
       "</sheetData></worksheet>",
       2, 0, 1,
       "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"/></row><row r=\"2\"><c r=\"A2\" s=\"7\"/>" +
           text_cell_xml("B2", "N", "7") + "</row></sheetData></worksheet>"},
      {"header style from the last cell only",
       "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" s=\"3\"/><c r=\"B1\"/></row></sheetData></worksheet>",
       1, 0, 2,
       "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" s=\"3\"/><c r=\"B1\"/>" + text_cell_xml("C1", "N") +
           "</row></sheetData></worksheet>"},
      {"a styled empty cell beyond the values moves the columns",
       "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"/></row><row r=\"2\"><c r=\"H2\" s=\"4\"/></row>"
       "</sheetData></worksheet>",
       1, 1, 4,
       "<worksheet><sheetData><row r=\"1\"><c r=\"A1\"/>" + text_cell_xml("I1", "N") +
           "</row><row r=\"2\"><c r=\"H2\" s=\"4\"/>" + number_cell_xml("I2", "1") +
           "</row></sheetData></worksheet>"},
      {"a merged range beyond the values moves the columns",
       "<worksheet><sheetData><row r=\"1\"></row></sheetData><mergeCells><mergeCell "
       "ref=\"B1:C1\"/></mergeCells>"
       "</worksheet>",
       1, 0, 1,
       "<worksheet><sheetData><row r=\"1\">" + text_cell_xml("D1", "N") +
           "</row></sheetData><mergeCells><mergeCell ref=\"B1:C1\"/></mergeCells></worksheet>"},
      {"prefix x: on every written element",
       "<x:worksheet xmlns:x=\"m\"><x:dimension ref=\"A1\"/><x:sheetData><x:row r=\"1\"/></x:sheetData>"
       "</x:worksheet>",
       1, 2, 1,
       "<x:worksheet xmlns:x=\"m\"><x:dimension ref=\"A1:B3\"/><x:sheetData><x:row r=\"1\">"
       "<x:c r=\"B1\" t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">N</x:t></x:is></x:c></x:row>"
       "<x:row r=\"2\"><x:c r=\"B2\"><x:v>1</x:v></x:c></x:row><x:row r=\"3\"><x:c "
       "r=\"B3\"><x:v>2</x:v></x:c>"
       "</x:row></x:sheetData></x:worksheet>"},
      {"self-closing prefixed sheetData", "<x:worksheet xmlns:x=\"m\"><x:sheetData/></x:worksheet>", 1, 0, 1,
       "<x:worksheet xmlns:x=\"m\"><x:sheetData><x:row r=\"1\"><x:c r=\"B1\" t=\"inlineStr\"><x:is>"
       "<x:t xml:space=\"preserve\">N</x:t></x:is></x:c></x:row></x:sheetData></x:worksheet>"},
      {"a self-closing row under another prefix is closed under its own name",
       "<x:worksheet xmlns:x=\"m\" xmlns:y=\"m\"><x:sheetData><y:row r=\"1\"/></x:sheetData></x:worksheet>",
       1, 0, 1,
       "<x:worksheet xmlns:x=\"m\" xmlns:y=\"m\"><x:sheetData><y:row r=\"1\"><x:c r=\"B1\" t=\"inlineStr\">"
       "<x:is><x:t xml:space=\"preserve\">N</x:t></x:is></x:c></y:row></x:sheetData></x:worksheet>"},
      {"a dimension written with an end tag is replaced whole",
       "<worksheet><dimension ref=\"A1:C6\"></dimension><sheetData><row "
       "r=\"1\"></row></sheetData></worksheet>",
       1, 1, 1,
       "<worksheet><dimension ref=\"A1:D6\"/><sheetData><row r=\"1\">" + text_cell_xml("D1", "N") +
           "</row><row r=\"2\">" + number_cell_xml("D2", "1") + "</row></sheetData></worksheet>"},
      {"a prefixed dimension with an end tag and white space inside",
       "<x:worksheet xmlns:x=\"m\"><x:dimension ref=\"A1\">\n </x:dimension><x:sheetData/></x:worksheet>", 1,
       0, 1,
       "<x:worksheet xmlns:x=\"m\"><x:dimension ref=\"A1:B1\"/><x:sheetData><x:row r=\"1\"><x:c r=\"B1\" "
       "t=\"inlineStr\"><x:is><x:t xml:space=\"preserve\">N</x:t></x:is></x:c></x:row></x:sheetData>"
       "</x:worksheet>"},
      {"byte-order mark and no dimension",
       "\xEF\xBB\xBF<worksheet><sheetData><row r=\"1\"></row></sheetData></worksheet>", 1, 0, 1,
       "\xEF\xBB\xBF<worksheet><sheetData><row r=\"1\">" + n1 + "</row></sheetData></worksheet>"},
  };
  for (const auto& c : cases) {
    std::vector<std::vector<Cell>> rows;
    for (size_t i = 0; i < c.data_rows; ++i) rows.push_back({num(std::to_string(i + 1))});
    // Each case appends the single header N; the header row and the base column count come from
    // the case.
    auto got = rewrite_master_sheet(c.sheet, c.header, {"N"}, rows, c.base_columns);
    ASSERT_TRUE(got.ok()) << c.label << ": " << got.error();
    EXPECT_EQ(*got, c.expected) << c.label;
  }
}

// Enough rows that the new cells are made in several ranges: rows missing, self-closing and written
// out, rows past the last one, and the first failing row deciding the message.
TEST(RewriteMasterSheet, ManyRowsAcrossRanges) {
  // 40010 data rows plus the header need rows up to 40011, eleven past the 40000 base rows, so
  // some rows must be created after the last one.
  constexpr size_t kBaseRows = 40000, kDataRows = 40010;
  std::string sheet = "<worksheet><dimension ref=\"A1:A40000\"/><sheetData>";
  // Column B for the one new column, and row 40011 for the header plus 40010 data rows.
  std::string expected = "<worksheet><dimension ref=\"A1:B40011\"/><sheetData>";
  for (size_t r = 1; r <= kDataRows + 1; ++r) {
    const std::string n = std::to_string(r);
    const std::string added =
        r == 1 ? text_cell_xml("B1", "N") : number_cell_xml("B" + n, std::to_string(r - 1));
    // Rows past the base and every third row are absent from the input and must be created; every
    // fifth of the others is self-closing; the rest hold one value in A. Row 1 falls in the last
    // group.
    if (r > kBaseRows || r % 3 == 0) {
      expected += "<row r=\"" + n + "\">" + added + "</row>";
    } else if (r % 5 == 0) {
      sheet += "<row r=\"" + n + "\" spans=\"1:1\"/>";
      expected += "<row r=\"" + n + "\" spans=\"1:1\">" + added + "</row>";
    } else {
      sheet += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c></row>";
      expected += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + "</v></c>" + added + "</row>";
    }
  }
  sheet += "</sheetData></worksheet>";
  expected += "</sheetData></worksheet>";
  std::vector<std::vector<Cell>> rows;
  for (size_t i = 0; i < kDataRows; ++i) rows.push_back({num(std::to_string(i + 1))});
  auto got = rewrite_master_sheet(sheet, 1, {"N"}, rows, 1);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got, expected);

  // Two faults in one call: the invalid number at index 30000 comes earlier in the text, so its
  // message wins over the overlong text at 38000. 32768 characters is one over the limit.
  auto bad_number = rows;
  bad_number[30000] = {num("12,5")};
  bad_number[38000] = {txt(std::string(32768, 'a'))};
  EXPECT_EQ(rewrite_master_sheet(sheet, 1, {"N"}, bad_number, 1).error(), "新增列存在无效数字");
  // The order swapped: the overlong text now comes first and decides the message.
  auto long_text = rows;
  long_text[20000] = {txt(std::string(32768, 'a'))};
  long_text[38000] = {num("12,5")};
  EXPECT_EQ(rewrite_master_sheet(sheet, 1, {"N"}, long_text, 1).error(), "新增单元格超过 Excel 文本长度限制");
}

// A sheet large enough to be scanned in pieces on several threads (rows missing, self-closing and
// written out; a styled header; namespace prefix `x`), with what appending column N to `data_rows` rows
// makes of it.
struct LargeSheet {
  std::string sheet, expected;
};
// Builds input and expected output side by side for prefix x, which is empty or ends in a colon.
// Rows past the base and every third row are left out of the input, every fifth of the rest is
// self-closing, and the others hold a long value in A. Rows past data_rows + 1 get nothing
// appended, so a self-closing one stays self-closing and an absent one stays absent.
LargeSheet large_sheet(size_t base_rows, size_t data_rows, const std::string& x) {
  LargeSheet out;
  // Space is reserved up front because both texts reach tens of megabytes.
  out.sheet.reserve(size_t{24} << 20);
  out.expected.reserve(size_t{32} << 20);
  // The prefix without its colon names the namespace declaration: x: gives xmlns:x="m".
  const std::string ns = x.empty() ? "" : " xmlns:" + x.substr(0, x.size() - 1) + "=\"m\"";
  const std::string head = "<?xml version=\"1.0\"?>\n<" + x + "worksheet" + ns + ">";
  out.sheet =
      head + "<" + x + "dimension ref=\"A1:A" + std::to_string(base_rows) + "\"/><" + x + "sheetData>";
  // The last row of the dimension is the larger of the base rows and the header plus the data
  // rows.
  out.expected = head + "<" + x + "dimension ref=\"A1:B" +
                 std::to_string(std::max(base_rows, data_rows + 1)) + "\"/><" + x + "sheetData>";
  const std::string row = "<" + x + "row r=\"", row_end = "</" + x + "row>";
  const std::string c = "<" + x + "c r=\"", c_end = "</" + x + "c>", v = "<" + x + "v>",
                    v_end = "</" + x + "v>";
  for (size_t r = 1; r <= std::max(base_rows, data_rows + 1); ++r) {
    const std::string n = std::to_string(r);
    std::string added;
    // Row 1 is the header; its new text cell takes style 3 from A1, that row's last cell.
    if (r == 1) {
      added = c + "B1\" t=\"inlineStr\" s=\"3\"><" + x + "is><" + x + "t xml:space=\"preserve\">N</" + x +
              "t></" + x + "is>" + c_end;
    } else if (r <= data_rows + 1) {
      added = c + "B" + n + "\">" + v + std::to_string(r - 1) + v_end + c_end;
    }
    // A row left out of the input shows up in the expected text only when something is appended to
    // it.
    if (r > base_rows || (r % 3 == 0 && r != 1)) {
      if (!added.empty()) out.expected += row + n + "\">" + added + row_end;
    } else if (r % 5 == 0) {
      out.sheet += row + n + "\" spans=\"1:1\"/>";
      out.expected += row + n + "\" spans=\"1:1\"" + (added.empty() ? "/>" : ">" + added + row_end);
    } else {
      // The value is long (the scan reads no values) so that the sheet passes 16 MB.
      const std::string cell = c + "A" + n + "\"" + (r == 1 ? " s=\"3\"" : "") + ">" + v + n + "." +
                               std::string(60, '0') + v_end + c_end;
      out.sheet += row + n + "\">" + cell + row_end;
      out.expected += row + n + "\">" + cell + added + row_end;
    }
  }
  // The merged range A1:A2 stays inside column A, so it does not move the new column.
  const std::string tail = "</" + x + "sheetData><" + x + "mergeCells count=\"1\"><" + x +
                           "mergeCell ref=\"A1:A2\"/></" + x + "mergeCells></" + x + "worksheet>";
  out.sheet += tail;
  out.expected += tail;
  return out;
}

// Puts `extra` before the start tag of row `r` (written out in both texts, and so is row r - 1).
void insert_before_row(std::string& text, size_t r, const std::string& extra) {
  // Only the unprefixed row tag is searched for, so this works only on sheets built with an empty
  // prefix.
  size_t at = text.find("<row r=\"" + std::to_string(r) + "\"");
  ASSERT_NE(at, std::string::npos);
  text.insert(at, extra);
}

TEST(RewriteMasterSheet, LargeSheetsScannedInPieces) {
  std::vector<std::vector<Cell>> rows;
  // 300000 data rows need rows up to 300001.
  for (size_t i = 0; i < 300000; ++i) rows.push_back({num(std::to_string(i + 1))});
  auto check = [&](const char* label, const LargeSheet& sheet) {
    // Makes sure each sheet really is above 16 MiB, so the scan in pieces is what gets tested.
    ASSERT_GT(sheet.sheet.size(), size_t{16} << 20) << label;
    auto got = rewrite_master_sheet(sheet.sheet, 1, {"N"}, rows, 1);
    ASSERT_TRUE(got.ok()) << label << ": " << got.error();
    EXPECT_TRUE(*got == sheet.expected) << label;
  };
  // With 250000 base rows, rows 250001 to 300001 must be created after the last one, all under
  // prefix x.
  check("prefixed, fewer base rows than data rows", large_sheet(250000, rows.size(), "x:"));
  const LargeSheet plain = large_sheet(300000, rows.size(), "");
  check("plain", plain);
  // Read in one pass instead: a comment, an element between rows.
  const struct {
    const char* label;
    std::string extra;
  } kept[] = {{"a comment in the middle", "<!-- <row r=\"1\"> -->"},
              {"an element between rows", "<extLst/>"}};
  for (const auto& c : kept) {
    LargeSheet sheet = plain;
    insert_before_row(sheet.sheet, 150002, c.extra);
    insert_before_row(sheet.expected, 150002, c.extra);
    check(c.label, sheet);
  }
  // Faults inserted before chosen rows. Only the start of each message is compared, and for the
  // malformed case the message must also give where the fault is.
  const struct {
    const char* label;
    std::vector<std::pair<size_t, std::string>> extras;
    std::string message;  // the start of the message
  } refused[] = {
      {"a row without its number in the middle", {{200002, "<row/>"}}, "工作表行号缺失"},
      {"two faults: the first one in the text counts",
       {{100001, "<row r=\"x\"/>"}, {250001, "<row/>"}},
       "工作表行号无效"},
      {"a row out of order near the end", {{280001, "<row r=\"5\"/>"}}, "工作表行顺序异常"},
      {"malformed in the middle: the one pass's message with its place", {{150002, "<c>"}}, "XML 格式错误："},
  };
  for (const auto& c : refused) {
    std::string sheet = plain.sheet;
    for (const auto& [r, extra] : c.extras) insert_before_row(sheet, r, extra);
    auto got = rewrite_master_sheet(sheet, 1, {"N"}, rows, 1);
    ASSERT_FALSE(got.ok()) << c.label;
    // rfind at position 0 checks that the error starts with the expected text.
    EXPECT_EQ(got.error().rfind(c.message, 0), 0u) << c.label << ": " << got.error();
    if (c.message == "XML 格式错误：") {
      // The place is given in a bracketed part that starts with （第.
      EXPECT_NE(got.error().find("（第"), std::string::npos) << got.error();
    }
  }
}

TEST(RewriteMasterSheet, Refusals) {
  struct Case {
    const char* label;
    std::string sheet;
    std::vector<Cell> row;
    std::string message;
  };
  const std::string plain_rows = "<row r=\"1\"/><row r=\"2\"/>";
  // Each case gives one data row and expects one exact message. A sheetProtection element is
  // refused even with sheet="0". "+1" is not a plain decimal row number. A repeated or descending
  // row number is refused. XFD is the last column, so adding one after it is refused, and row
  // 1048577 in the dimension is one past the row limit. 1e400 is out of range.
  const Case cases[] = {
      {"protected",
       "<worksheet><sheetData/><sheetProtection sheet=\"0\"/></worksheet>",
       {num("1")},
       "主表 Sheet 已保护，请先在 Excel 中取消保护再导出"},
      {"row without r", "<worksheet><sheetData><row/></sheetData></worksheet>", {num("1")}, "工作表行号缺失"},
      {"row number not decimal",
       "<worksheet><sheetData><row r=\"+1\"/></sheetData></worksheet>",
       {num("1")},
       "工作表行号无效"},
      {"repeated row number",
       "<worksheet><sheetData><row r=\"2\"/><row r=\"2\"/></sheetData></worksheet>",
       {num("1")},
       "工作表行顺序异常"},
      {"descending rows",
       "<worksheet><sheetData><row r=\"3\"/><row r=\"2\"/></sheetData></worksheet>",
       {num("1")},
       "工作表行顺序异常"},
      {"no sheetData", "<worksheet><rows/></worksheet>", {num("1")}, "工作表缺少 sheetData"},
      {"number with a comma",
       "<worksheet><sheetData>" + plain_rows + "</sheetData></worksheet>",
       {num("12,5")},
       "新增列存在无效数字"},
      {"number overflowing",
       "<worksheet><sheetData>" + plain_rows + "</sheetData></worksheet>",
       {num("1e400")},
       "新增列存在无效数字"},
      {"columns past XFD",
       "<worksheet><sheetData><row r=\"1\"><c r=\"XFD1\"/></row></sheetData></worksheet>",
       {num("1")},
       "追加列后超过 Excel 行列上限"},
      {"absurd column reference",
       "<worksheet><sheetData><row r=\"1\"><c r=\"ZZZZZZZZZZZZZZZZZZZZ1\"/></row>"
       "</sheetData></worksheet>",
       {num("1")},
       "追加列后超过 Excel 行列上限"},
      {"rows past the limit",
       "<worksheet><dimension ref=\"A1:B1048577\"/><sheetData/></worksheet>",
       {num("1")},
       "追加列后超过 Excel 行列上限"},
      {"dimension row too large for any number",
       "<worksheet><dimension ref=\"A1:B99999999999999999999999\"/><sheetData/></worksheet>",
       {num("1")},
       "追加列后超过 Excel 行列上限"},
      {"row end tag with no row open",
       "<worksheet><sheetData><row r=\"1\"><row r=\"2\"></row></row></sheetData></worksheet>",
       {num("1")},
       "工作表行结构无效"},
      {"text over the cell limit",
       "<worksheet><sheetData/></worksheet>",
       {txt(std::string(32768, 'a'))},
       "新增单元格超过 Excel 文本长度限制"},
  };
  for (const auto& c : cases) {
    // All cases use header row 1, header N and a base column count of 1.
    auto got = rewrite_master_sheet(c.sheet, 1, {"N"}, {c.row}, 1);
    ASSERT_FALSE(got.ok()) << c.label;
    EXPECT_EQ(got.error(), c.message) << c.label;
  }
  const std::string plain = "<worksheet><sheetData/></worksheet>";
  // Arguments that do not fit together get the same range message: no headers, header row 0, or a
  // data row whose width differs from the headers.
  EXPECT_EQ(rewrite_master_sheet(plain, 1, {}, {}, 1).error(), "追加列的数据范围无效");
  EXPECT_EQ(rewrite_master_sheet(plain, 0, {"N"}, {}, 1).error(), "追加列的数据范围无效");
  EXPECT_EQ(rewrite_master_sheet(plain, 1, {"N", "M"}, {{num("1")}}, 1).error(), "追加列的数据范围无效");
  // A stray row end tag straight inside sheetData makes the XML itself malformed, so only the
  // failure is checked.
  auto broken = rewrite_master_sheet("<worksheet><sheetData></row></sheetData></worksheet>", 1, {"N"}, {}, 1);
  ASSERT_FALSE(broken.ok());
  // No data rows and a self-closing header row still succeed.
  auto unopened =
      rewrite_master_sheet("<worksheet><sheetData><row r=\"1\"/></sheetData></worksheet>", 1, {"N"}, {}, 1);
  EXPECT_TRUE(unopened.ok());
}

TEST(WriteAppendedCellXml, KindsAndText) {
  struct Case {
    Cell cell;
    std::optional<std::string> style;
    std::string expected;
  };
  // Number cells keep their text as written but drop the style. Every other kind, bool and empty
  // included, becomes inline text with the style escaped, and the third member is not written.
  // Control characters other than tab and line feed become _xHHHH_ escapes, and a literal
  // lower-case _xHHHH_ gets its underscore escaped as _x005F_ so it reads back unchanged.
  const Case cases[] = {
      {num("1e3"), "9", "<c r=\"C5\"><v>1e3</v></c>"},
      {num("-.5"), std::nullopt, "<c r=\"C5\"><v>-.5</v></c>"},
      {txt("12,5"), std::nullopt, text_cell_xml("C5", "12,5")},
      {Cell{"true", "bool", std::nullopt}, "a\"b", text_cell_xml("C5", "true", "a&quot;b")},
      {Cell{"", "empty", std::string("SUM(A1)")}, std::nullopt, text_cell_xml("C5", "")},
      {txt(std::string("a\x01"
                       "b\tc\x1f")),
       std::nullopt, text_cell_xml("C5", "a_x0001_b\tc_x001F_")},
      // A carriage return written as it is would read back as a line feed.
      {txt("a\r\nb\rc\nd"), std::nullopt, text_cell_xml("C5", "a_x000D_\nb_x000D_c\nd")},
      {txt("_x0041_ and _X0041_ and _x00zz_"), std::nullopt,
       text_cell_xml("C5", "_x005F_x0041_ and _X0041_ and _x00zz_")},
      {txt("\xEF\xBF\xBE\xEF\xBF\xBF\xEF\xBF\xBD"), std::nullopt,
       text_cell_xml("C5", "_xFFFE__xFFFF_\xEF\xBF\xBD")},
  };
  for (const auto& c : cases) {
    auto got = write_appended_cell_xml(c.cell, "C5", "", c.style);
    ASSERT_TRUE(got.ok()) << c.cell.value << ": " << got.error();
    EXPECT_EQ(*got, c.expected);
  }
  // Each is refused: a comma, a leading or trailing space, empty text, a lone sign or dot, a
  // dangling exponent, inf, nan, hex, and a value out of range.
  for (const char* bad : {"12,5", " 1", "1 ", "", "+", ".", "1e", "1e+", "inf", "nan", "0x10", "1e400"}) {
    auto got = write_appended_cell_xml(num(bad), "A1", "", std::nullopt);
    ASSERT_FALSE(got.ok()) << bad;
    EXPECT_EQ(got.error(), "新增列存在无效数字") << bad;
  }
  // The limit counts characters, not bytes.
  std::string cjk;
  // 32767 copies of a three-byte character pass; one more character fails.
  for (int i = 0; i < 32767; ++i) cjk += "汉";
  EXPECT_TRUE(write_appended_cell_xml(txt(cjk), "A1", "", std::nullopt).ok());
  EXPECT_EQ(write_appended_cell_xml(txt(cjk + "a"), "A1", "", std::nullopt).error(),
            "新增单元格超过 Excel 文本长度限制");
}

TEST(QualifiedNamePrefix, UpToTheFirstColon) {
  // The prefix keeps its colon and stops at the first colon, while tag_local_name takes what
  // follows the last one.
  EXPECT_EQ(qualified_name_prefix("x:worksheet"), "x:");
  EXPECT_EQ(qualified_name_prefix("worksheet"), "");
  EXPECT_EQ(qualified_name_prefix("a:b:c"), "a:");
}

TEST(WriteHelperSheet, WritesEveryRowFromColumnA) {
  // The sheet name is left out, headers fill row 1 from column A, each record follows as one row,
  // and an empty record becomes an empty row; the root uses the spreadsheetml main namespace.
  records::ExportSheet sheet{"ignored", {"H1", "H&2"}, {{num("1"), txt("x")}, {}, {txt("y")}}};
  auto got = write_helper_sheet(sheet);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(*got,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
            "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
            "<row r=\"1\">" +
                text_cell_xml("A1", "H1") + text_cell_xml("B1", "H&amp;2") + "</row>" + "<row r=\"2\">" +
                number_cell_xml("A2", "1") + text_cell_xml("B2", "x") + "</row><row r=\"3\"></row>" +
                "<row r=\"4\">" + text_cell_xml("A4", "y") + "</row></sheetData></worksheet>");
  EXPECT_EQ(got->find("ignored"), std::string::npos);
}

TEST(WriteHelperSheet, Limits) {
  // 16384 headers pass and one more fails, and a row of 16385 cells fails too. 1048576 records
  // fail while 1048575 pass, so the header row counts even with no headers. A bad number fails
  // with the number message.
  records::ExportSheet wide{"w", std::vector<std::string>(16384, "h"), {}};
  EXPECT_TRUE(write_helper_sheet(wide).ok());
  wide.headers.push_back("h");
  EXPECT_EQ(write_helper_sheet(wide).error(), "辅助表超过 Excel 行列上限");
  records::ExportSheet long_row{"r", {}, {std::vector<Cell>(16385, txt(""))}};
  EXPECT_EQ(write_helper_sheet(long_row).error(), "辅助表超过 Excel 行列上限");
  records::ExportSheet tall{"t", {}, std::vector<std::vector<Cell>>(1048576)};
  EXPECT_EQ(write_helper_sheet(tall).error(), "辅助表超过 Excel 行列上限");
  tall.rows.pop_back();
  EXPECT_TRUE(write_helper_sheet(tall).ok());
  records::ExportSheet bad{"b", {"h"}, {{num("12,5")}}};
  EXPECT_EQ(write_helper_sheet(bad).error(), "新增列存在无效数字");
}

}  // namespace
}  // namespace qd::link_export
