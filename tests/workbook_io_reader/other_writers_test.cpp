// Packages as other programs write them, one small package per kind of difference: each either reads
// cell for cell or is refused with the reader's message, never shown as an empty sheet by mistake.
#include <gtest/gtest.h>

#include <fstream>
#include <variant>

#include "support/xlsx_fixture.h"
#include "support/zip_builder.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::workbook_io {
namespace {

using records::Cell;
using test::Parts;
using test::sheet_xml;

// Prefix of package-level failures. Messages about one part begin with that part's path instead.
const std::string kPrefix = "XLSX解析失败（请检查文件是否损坏或加密）：";
// Namespace of the relationship types, used to build the Type attributes below.
const std::string kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Expected cells of number and text kind, with the third field left empty.
Cell number(std::string v) {
  return Cell{std::move(v), "number", std::nullopt};
}
Cell text(std::string v) {
  return Cell{std::move(v), "text", std::nullopt};
}

// The UTF-16 form of a UTF-8 text, little- or big-endian, with or without a byte-order mark.
std::string utf16(const std::string& utf8, bool little, bool bom) {
  // Each lead byte gives the sequence length: below 0x80 one byte, below 0xE0 two, below 0xF0
  // three, otherwise four. The lead's value bits are masked and each continuation byte adds 6 more
  // bits. The input is taken as well-formed UTF-8.
  std::u32string cps;
  for (size_t i = 0; i < utf8.size();) {
    auto c = static_cast<unsigned char>(utf8[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cps.push_back(cp);
    i += len;
  }
  std::string out;
  // Writes one 16-bit unit, low byte first when `little` is set, otherwise high byte first.
  auto unit = [&](uint32_t u) {
    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  };
  if (bom) unit(0xFEFF);
  for (char32_t cp : cps) {
    // A code point above the BMP becomes a surrogate pair. For U+1F600, 0xF600 >> 10 = 0x3D gives
    // 0xD83D, and 0xF600 & 0x3FF = 0x200 gives 0xDE00.
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

// Every part deflated, in order, names as given.
std::vector<test::RawEntry> entries_of(const Parts& parts) {
  std::vector<test::RawEntry> out;
  for (const auto& [name, bytes] : parts) {
    test::RawEntry e;
    e.name = name;
    e.data = bytes;
    out.push_back(std::move(e));
  }
  return out;
}

// Turns every '/' into '\\', so entry names read like Windows paths.
std::string with_backslashes(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// A1 holds an inline string with a character outside the BMP, and B1 holds a number. B2 refers to
// shared string 0, which leaves A2 to be filled as an empty cell.
const std::string kUtf16Rows =
    "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>汇总 😀</t></is></c><c r=\"B1\"><v>12.5</v></c></row>"
    "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c></row>";
// The declaration is switched to UTF-16 before the whole part is re-encoded, so it names the
// encoding the bytes are really in. replace relies on sheet_xml writing exactly the declaration
// `encoding="UTF-8"`.
std::string utf16_sheet(bool little, bool bom) {
  std::string xml = sheet_xml(kUtf16Rows);
  const std::string decl = "encoding=\"UTF-8\"";
  xml.replace(xml.find(decl), decl.size(), "encoding=\"UTF-16\"");
  return utf16(xml, little, bom);
}
// The grid that every UTF-16 and backslashed case must read: A2 is the filler empty cell, and B2
// resolves to the single entry in kStrings.
const std::vector<std::vector<Cell>> kUtf16Grid = {{text("汇总 😀"), number("12.5")},
                                                   {Cell{"", "empty", std::nullopt}, text("共享")}};
const std::string kStrings =
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><t>共享</t></si></sst>";

// The one worksheet's relationship made to point at another part.
Parts sheet_pointing_at(const std::string& target) {
  // Only the workbook relationships part is changed: its Target for sheet1 is replaced by
  // `target`, and every other part stays as built.
  Parts parts = test::minimal_workbook(sheet_xml("<row><c><v>1</v></c></row>"));
  for (auto& [name, bytes] : parts) {
    if (name == "xl/_rels/workbook.xml.rels") {
      const std::string from = "Target=\"worksheets/sheet1.xml\"";
      bytes.replace(bytes.find(from), from.size(), "Target=\"" + target + "\"");
    }
  }
  return parts;
}

// A chart sheet first, then a worksheet.
Parts chart_sheet_first() {
  // The relationships are rewritten so that rId1 is a chartsheet and rId2 is the worksheet at
  // sheet2. The first sheet's worksheet part is then replaced by an empty chartsheet part, in the
  // same position in the list.
  Parts parts = test::workbook({{"Chart1", "", ""}, {"Data", sheet_xml("<row><c><v>7</v></c></row>"), ""}});
  test::set_part(parts, "xl/_rels/workbook.xml.rels",
                 "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                 "<Relationship Id=\"rId1\" Type=\"" +
                     kRel +
                     "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/>"
                     "<Relationship Id=\"rId2\" Type=\"" +
                     kRel +
                     "/worksheet\" Target=\"worksheets/sheet2.xml\"/>"
                     "</Relationships>");
  Parts out;
  for (auto& p : parts) {
    if (p.first == "xl/worksheets/sheet1.xml") {
      out.emplace_back("xl/chartsheets/sheet1.xml",
                       "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"/>");
    } else {
      out.push_back(std::move(p));
    }
  }
  return out;
}

// One row per value, numbered from 1, each holding a single cell with no reference and the value
// written verbatim.
std::string number_rows(const std::vector<std::string>& values) {
  std::string rows;
  for (size_t i = 0; i < values.size(); ++i)
    rows += "<row r=\"" + std::to_string(i + 1) + "\"><c><v>" + values[i] + "</v></c></row>";
  return rows;
}

// What a case expects to read: the active sheet name, all sheet names in order, and the cell grid.
struct Loaded {
  std::string active;
  std::vector<std::string> sheets;
  std::vector<std::vector<Cell>> grid;
};

TEST(OtherWriters, PackagesReadAsTheyHoldOrRefusedWithTheReadersMessage) {
  // `tiny` lies far below the smallest double and must read as 0.
  const std::string tiny = "0." + std::string(400, '0') + "1";
  const std::string smallest = "0." + std::string(323, '0') + "5";  // 4.9E-324, the smallest double
  // Every part of a normal workbook, under names with backslashes.
  Parts backslashed;
  for (auto& [name, bytes] : test::minimal_workbook(sheet_xml(kUtf16Rows), kStrings)) {
    backslashed.emplace_back(with_backslashes(name), bytes);
  }
  // The first package repeats one name exactly. The second repeats it in other case and
  // separators, and is still refused, quoting the later spelling.
  Parts duplicate = test::minimal_workbook(sheet_xml("<row><c><v>1</v></c></row>"));
  duplicate.emplace_back("xl/worksheets/sheet1.xml", sheet_xml("<row><c><v>2</v></c></row>"));
  Parts duplicate_by_spelling = test::minimal_workbook(sheet_xml("<row><c><v>1</v></c></row>"));
  duplicate_by_spelling.emplace_back("XL\\Worksheets\\Sheet1.xml", sheet_xml("<row><c><v>2</v></c></row>"));
  // A well-formed Word package whose officeDocument points at a document part; the reader refuses
  // it as having no workbook part.
  const Parts word_package = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>"},
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"" +
           kRel +
           "/officeDocument\" Target=\"word/document.xml\"/>"
           "</Relationships>"},
      {"word/document.xml",
       "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
       "<w:body><w:p/></w:body></w:document>"},
  };

  struct Case {
    const char* what;
    Parts parts;
    std::optional<std::string> sheet;
    std::variant<Loaded, std::string> want;  // the book, or the message
  };
  // The lone-surrogate case appends bytes 0x00 0xD8, which read little-endian as 0xD800 after the
  // last character. A chart sheet appears in the sheet list, but with no sheet asked for the first
  // worksheet becomes active. The one value just past the largest double is refused with its text
  // quoted.
  const std::vector<Case> cases = {
      {"UTF-16 little-endian with a byte-order mark",
       test::minimal_workbook(utf16_sheet(true, true), kStrings), std::nullopt,
       Loaded{"Sheet1", {"Sheet1"}, kUtf16Grid}},
      {"UTF-16 big-endian with a byte-order mark", test::minimal_workbook(utf16_sheet(false, true), kStrings),
       std::nullopt, Loaded{"Sheet1", {"Sheet1"}, kUtf16Grid}},
      {"UTF-16 with the declaration only", test::minimal_workbook(utf16_sheet(true, false), kStrings),
       std::nullopt, Loaded{"Sheet1", {"Sheet1"}, kUtf16Grid}},
      {"UTF-16 with a lone surrogate",
       test::minimal_workbook(utf16_sheet(true, true) + std::string("\x00\xD8", 2), kStrings), std::nullopt,
       "xl/worksheets/sheet1.xml：UTF-16文本无效"},
      {"a sheet relationship to the workbook part", sheet_pointing_at("workbook.xml"), std::nullopt,
       "xl/workbook.xml：不是工作表部件（根元素为“workbook”）"},
      {"a sheet relationship to a relationships part", sheet_pointing_at("_rels/workbook.xml.rels"),
       std::nullopt, "xl/_rels/workbook.xml.rels：不是工作表部件（根元素为“Relationships”）"},
      {"entry names with backslashes", backslashed, std::nullopt, Loaded{"Sheet1", {"Sheet1"}, kUtf16Grid}},
      {"two entries of one name", duplicate, std::nullopt,
       kPrefix + "ZIP压缩包中有重名的条目“xl/worksheets/sheet1.xml”"},
      {"two entries of one name in other spellings", duplicate_by_spelling, std::nullopt,
       kPrefix + "ZIP压缩包中有重名的条目“XL\\Worksheets\\Sheet1.xml”"},
      {"a chart sheet first, no sheet asked for", chart_sheet_first(), std::nullopt,
       Loaded{"Data", {"Chart1", "Data"}, {{number("7")}}}},
      {"a chart sheet first, asked for by name", chart_sheet_first(), "Chart1", "“Chart1”不是数据工作表"},
      {"the worksheet behind a chart sheet, by name", chart_sheet_first(), "Data",
       Loaded{"Data", {"Chart1", "Data"}, {{number("7")}}}},
      {"numbers below the smallest double",
       test::minimal_workbook(
           sheet_xml(number_rows({"1E-400", "4.9E-324", tiny, "-1e-99999999999999999999"}))),
       std::nullopt,
       Loaded{"Sheet1", {"Sheet1"}, {{number("0")}, {number(smallest)}, {number("0")}, {number("0")}}}},
      {"a number beyond the largest double",
       test::minimal_workbook(sheet_xml(number_rows({"1.797693134862316E+308"}))), std::nullopt,
       "xl/worksheets/sheet1.xml：数值无效“1.797693134862316E+308”"},
      {"a Word package renamed", word_package, std::nullopt,
       kPrefix + "缺少工作簿部件（“word/document.xml”不是工作簿）"},
  };
  // Every case rewrites the same book.xlsx. trunc drops the bytes of the previous case, so a
  // shorter package is not followed by leftovers.
  test::TempDir dir;
  for (const auto& c : cases) {
    const auto path = dir / "book.xlsx";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << test::build_zip(entries_of(c.parts));
    // The optional sheet name is passed through. With none given, the reader picks the sheet
    // itself.
    auto got = load_xlsx_sheet(path.string(), c.sheet);
    // Refusal cases compare only the message and skip the checks on the loaded book.
    if (const auto* message = std::get_if<std::string>(&c.want)) {
      ASSERT_FALSE(got.ok()) << c.what;
      EXPECT_EQ(got.error(), *message) << c.what;
      continue;
    }
    const Loaded& want = std::get<Loaded>(c.want);
    ASSERT_TRUE(got.ok()) << c.what << ": " << got.error();
    EXPECT_EQ(got->active, want.active) << c.what;
    EXPECT_EQ(got->sheets, want.sheets) << c.what;
    std::vector<std::vector<Cell>> grid;
    // Copies each row's cells so the whole grid can be compared at once, including empty filler
    // cells.
    for (size_t r = 0; r < got->sheet.row_count(); ++r) grid.push_back(got->sheet.row(r).cells);
    EXPECT_EQ(grid, want.grid) << c.what;
  }
}

}  // namespace
}  // namespace qd::workbook_io
