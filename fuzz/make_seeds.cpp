// Writes the seed inputs of every harness into fuzz/corpus/<harness>/seed-*: small files, one case of
// what each parser reads (the usual form and the edge forms its tests know). Run by fuzz/make-corpus;
// the seeds are committed with the corpora, and the inputs that found faults live beside them.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/xlsx_fixture.h"
#include "support/zip_builder.h"
#include "word_compare/docx_fixture.h"
#include "workbook_io/save.h"
#include "workbook_io/xlsx_writer.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using qd::test::Parts;

// Root of the corpus folders. main sets it from its only argument before any seed is written, and
// seed puts every harness folder under it.
fs::path g_root;

// Creates the harness folder if needed and writes the bytes as seed-<name>, truncating any file of
// that name, so a second run replaces seeds instead of growing them. The bytes are written with an
// explicit size, so embedded NUL bytes are kept.
void seed(const std::string& harness, const std::string& name, const std::string& bytes) {
  fs::create_directories(g_root / harness);
  std::ofstream f(g_root / harness / ("seed-" + name), std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check after the write covers both a failed open and a failed write, because writing to a
  // stream that never opened also leaves it failed. The exception reaches main, which stops there
  // and exits with 1.
  if (!f) throw std::runtime_error("cannot write seed " + harness + "/" + name);
}

// Sets only the name and data, so every other field keeps RawEntry's default; callers then change
// one field to get one zip layout.
qd::test::RawEntry raw_entry(const std::string& name, const std::string& data) {
  qd::test::RawEntry e;
  e.name = name;
  e.data = data;
  return e;
}

// Reads the file as raw bytes; a file that cannot be opened gives an empty string, not an error.
std::string read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A package of parts, as the tests' fixture writer zips it.
std::string zipped(const Parts& parts) {
  // The process id in the name keeps two runs at once from sharing the temporary file, which is
  // deleted as soon as its bytes are read.
  const fs::path p = fs::temp_directory_path() / ("qd-seed-" + std::to_string(::getpid()) + ".xlsx");
  qd::test::write_xlsx(p, parts);
  std::string bytes = read_all(p);
  fs::remove(p);
  return bytes;
}

// Puts one NUL byte between parts and none after the last, the separator the harnesses split their
// input on. For example, {"a", "", "b"} gives "a\0\0b", three parts with an empty middle one, and
// a single part comes back unchanged.
std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\0';
    out += parts[i];
  }
  return out;
}

// SpreadsheetML main namespace, shared by the strings, styles and sheet parts below.
const std::string kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// ---- sheet parts ---------------------------------------------------------------------------------

std::map<std::string, std::string> sheet_rows() {
  // Builds a fresh map on each call, so callers index a temporary with operator[]. sheet_xml wraps
  // each row fragment in a worksheet.
  return {
      {"values",
       R"(<row r="1"><c r="A1" t="inlineStr"><is><t>名称</t></is></c><c r="B1" t="s"><v>0</v></c></row>)"
       R"(<row r="2"><c r="A2"><v>-42</v></c><c r="B2"><v>0.1</v></c><c r="C2" t="b"><v>1</v></c>)"
       R"(<c r="D2" t="e"><v>#N/A</v></c><c r="E2" t="str"><f>A2&amp;"x"</f><v>-42x</v></c></row>)"},
      {"shared-formula",
       R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f t="shared" ref="B1:B3" si="0">A1*2</f><v>2</v></c></row>)"
       R"(<row r="2"><c r="A2"><v>2</v></c><c r="B2"><f t="shared" si="0"/><v>4</v></c></row>)"
       R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3"><f t="shared" si="0"/></c></row>)"},
      {"no-references",
       R"(<row><c><v>1</v></c><c t="inlineStr"><is><t xml:space="preserve"> a </t></is></c></row><row><c><v>2</v></c></row>)"},
      {"gaps-and-dates",
       R"(<row r="2"><c r="C2" s="1"><v>45292.25</v></c></row><row r="9" spans="1:5"><c r="E9"><f>SUM(C2:C3)</f></c></row>)"},
      {"rich-text",
       R"(<row r="1"><c r="A1" t="inlineStr"><is><r><t>甲</t></r><r><rPr><b/></rPr><t>乙_x000D_</t></r><rPh><t>ピ</t></rPh></is></c></row>)"},
  };
}

// Two shared strings; the second is rich text with a phonetic run. The "values" row's B1 points at
// index 0.
const std::string kStrings =
    "<sst xmlns=\"" + kMain +
    "\" count=\"2\" uniqueCount=\"2\"><si><t>数量</t></si>"
    "<si><r><t>富</t></r><r><t>文本</t></r><rPh sb=\"0\" eb=\"1\"><t>フ</t></rPh></si></sst>";
// Three cell formats: index 1 uses the custom format 164 declared here and index 2 the built-in id
// 14. The "gaps-and-dates" cell C2 uses s="1".
const std::string kStyles =
    "<styleSheet xmlns=\"" + kMain +
    "\"><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm\"/>"
    "</numFmts><cellXfs count=\"3\"><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf "
    "numFmtId=\"14\"/></cellXfs></styleSheet>";
// Used by the per-row-case xlsx_parts seeds and by the "fixture" package, not by the other sheets.
const std::string kMerges = R"(<mergeCells count="1"><mergeCell ref="A5:B6"/></mergeCells>)";

// Seeds for xlsx_parts, xlsx_package, zip_readers, table_read and xml_stream. An xlsx_parts input
// is NUL-joined parts in the order sheet, shared strings, styles, then an optional second sheet
// and workbook.
void xlsx_seeds() {
  // Each row case becomes one seed named after its key, with the same merges, strings and styles
  // added.
  for (const auto& [name, rows] : sheet_rows()) {
    seed("xlsx_parts", name, joined({qd::test::sheet_xml(rows, kMerges), kStrings, kStyles}));
  }
  // Five parts: the "values" sheet, strings, styles, a second sheet, and a workbook that names
  // both sheets and turns on the 1904 date base.
  seed("xlsx_parts", "two-sheets-1904",
       joined({qd::test::sheet_xml(sheet_rows()["values"]), kStrings, kStyles,
               qd::test::sheet_xml(sheet_rows()["gaps-and-dates"]),
               "<workbook xmlns=\"" + kMain +
                   "\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                   "<workbookPr date1904=\"1\"/><sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"
                   "<sheet name=\"第二页\" sheetId=\"2\" r:id=\"rId2\"/></sheets></workbook>"}));
  // A single part, so no NUL at all: a sheet with a dimension and an empty sheetData.
  seed("xlsx_parts", "dimension-only",
       joined({"<worksheet xmlns=\"" + kMain + "\"><dimension ref=\"A1:C3\"/><sheetData/></worksheet>"}));

  // xlsx_package seeds are whole zip files. These two come from minimal_workbook's parts, zipped
  // by the test fixture writer.
  seed("xlsx_package", "fixture",
       zipped(qd::test::minimal_workbook(qd::test::sheet_xml(sheet_rows()["values"], kMerges), kStrings,
                                         kStyles)));
  seed("xlsx_package", "shared-formula",
       zipped(qd::test::minimal_workbook(qd::test::sheet_xml(sheet_rows()["shared-formula"]))));
  // A package written by the program's own writer.
  {
    // The cell write results are discarded; only add_worksheet and the save stop the run on
    // failure.
    qd::workbook_io::Workbook wb;
    auto sheet = wb.add_worksheet("结果");
    if (!sheet) throw std::runtime_error(sheet.error());
    (void)(*sheet)->write_text(0, 0, "名称");
    (void)(*sheet)->write_number(0, 1, 12.5);
    (void)(*sheet)->write_formula(1, 0, "B1*2");
    (void)(*sheet)->write_boolean(1, 1, true);
    (void)(*sheet)->write_date(2, 0, 45292.5, false);
    (void)(*sheet)->merge_range(3, 0, 3, 1);
    // Same temporary naming as zipped, with a prefix of its own. One saved file seeds both
    // xlsx_package and zip_readers.
    const fs::path p = fs::temp_directory_path() / ("qd-seed-writer-" + std::to_string(::getpid()) + ".xlsx");
    // The flag is never set, so the save is never cancelled.
    std::atomic<bool> cancel{false};
    auto saved = qd::workbook_io::save_workbook_atomic(wb, p, cancel);
    if (!saved) throw std::runtime_error(saved.error());
    seed("xlsx_package", "own-writer", read_all(p));
    seed("zip_readers", "own-writer", read_all(p));
    fs::remove(p);
  }
  // Layouts the library writer does not choose: sizes after the data, zip64 records, stored entries.
  Parts parts = qd::test::minimal_workbook(qd::test::sheet_xml(sheet_rows()["no-references"]));
  // Three copies of the same parts, each differing from the defaults in one field: trailing data
  // descriptors, zip64 records, or stored entries without deflate.
  std::vector<qd::test::RawEntry> descriptor, zip64, stored;
  for (const auto& [name, bytes] : parts) {
    descriptor.push_back(raw_entry(name, bytes));
    descriptor.back().descriptor = true;
    zip64.push_back(raw_entry(name, bytes));
    zip64.back().zip64 = true;
    stored.push_back(raw_entry(name, bytes));
    stored.back().deflated = false;
  }
  seed("xlsx_package", "descriptors", qd::test::build_zip(descriptor));
  seed("xlsx_package", "zip64", qd::test::build_zip(zip64));
  seed("xlsx_package", "stored", qd::test::build_zip(stored));
  // A 64-byte input: an 8-byte signature followed by 56 zero bytes.
  seed("xlsx_package", "compound-file",
       std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(56, '\0'));

  // zip_readers gets the same three layouts as xlsx_package.
  seed("zip_readers", "descriptors", qd::test::build_zip(descriptor));
  seed("zip_readers", "zip64", qd::test::build_zip(zip64));
  seed("zip_readers", "stored", qd::test::build_zip(stored));
  // The declared size is 3 and the declared checksum is fixed, while the data is the 11 bytes of
  // "<workbook/>". A well-formed entry follows, so a reader that copes with the mismatch still has
  // an entry to read.
  qd::test::RawEntry lying = raw_entry("xl/workbook.xml", "<workbook/>");
  lying.declared_size = 3;
  lying.declared_crc = 0x12345678;
  seed("zip_readers", "lying-sizes", qd::test::build_zip({lying, raw_entry("a.xml", "<a/>")}));
  // A zip archive with no entries.
  seed("zip_readers", "empty", qd::test::build_zip({}));

  // Table reader: header row, named flag, then the sheet and its shared strings.
  seed("table_read", "header-1",
       std::string("\x01\x00", 2) + joined({qd::test::sheet_xml(sheet_rows()["values"]), kStrings}));
  // Only one part follows the two leading bytes, so this input has no shared strings part.
  seed("table_read", "header-2-named",
       std::string("\x02\x01", 2) + joined({qd::test::sheet_xml(sheet_rows()["gaps-and-dates"])}));
  // sheet_xml with no rows gives a sheet whose data is empty.
  seed("table_read", "empty-sheet", std::string("\x01\x01", 2) + joined({qd::test::sheet_xml("")}));

  // Streaming part reader: piece size, what the receiver asks for, when it is done; then the part.
  const std::string decl = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  // Three control bytes and then the part. This part is preceded by a UTF-8 byte-order mark, an
  // XML declaration and CRLF.
  seed("xml_stream", "shared-strings", std::string("\x06\x02\x00", 3) + decl + kStrings);
  seed("xml_stream", "styles", std::string("\x0b\x01\x00", 3) + kStyles);
  seed("xml_stream", "done-early", std::string("\x02\x00\x05", 3) + kStrings);
  // Mixes a comment, a processing instruction, entity and character references, CDATA, carriage
  // returns, and a namespaced extension element with a single-quoted attribute.
  seed("xml_stream", "text-forms",
       std::string("\x03\x01\x00", 3) +
           "<!-- c --><sst><?pi x?><si><t xml:space=\"preserve\"> "
           "a&amp;&#x4E00;&#20013;\r\n<![CDATA[<b>\r]]>\n</t></si>"
           "<extLst><ext uri=\"x\"><x:y xmlns:x=\"u\" a='1&lt;'/></ext></extLst></sst>");
  // A DOCTYPE that declares an entity, which the body then uses.
  seed("xml_stream", "doctype",
       std::string("\x04\x00\x00", 3) + "<!DOCTYPE sst [<!ENTITY a \"b\">]><sst>&a;</sst>");
}

// ---- Word ----------------------------------------------------------------------------------------

const std::string kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";

// Seeds for docx_parts, docx_package and zip_readers. They share one body: a styled heading, a
// table cell spanning two columns and merged down, a tracked insert and delete, a hyperlink, and a
// run with a drawing, tab and break.
void docx_seeds() {
  using qd::word_compare::testing::document_xml;
  using qd::word_compare::testing::paragraph;
  const std::string body =
      R"(<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>标题</w:t></w:r></w:p>)" +
      paragraph("正文 &amp; 更多") +
      R"(<w:tbl><w:tr><w:tc><w:tcPr><w:gridSpan w:val="2"/><w:vMerge w:val="restart"/></w:tcPr>)"
      R"(<w:p><w:r><w:t>格</w:t></w:r></w:p></w:tc></w:tr><w:tr><w:tc><w:tcPr><w:vMerge/></w:tcPr><w:p/></w:tc></w:tr></w:tbl>)"
      R"(<w:p><w:ins><w:r><w:t>插入</w:t></w:r></w:ins><w:del><w:r><w:delText>删除</w:delText></w:r></w:del>)"
      R"(<w:hyperlink r:id="rId5"><w:r><w:t>链接</w:t></w:r></w:hyperlink><w:r><w:drawing/><w:tab/><w:br/></w:r></w:p>)";
  // The one relationship behind the body's hyperlink r:id="rId5", with an external target.
  const std::string rels =
      "<Relationships xmlns=\"" + kRelsNs +
      "\"><Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
      "2006/relationships/hyperlink\" Target=\"https://example.org/\" TargetMode=\"External\"/>"
      "</Relationships>";
  // A header part and a footnotes part, one paragraph each, both using the Word namespace
  // declaration from the test fixture.
  const std::string header =
      "<w:hdr " + std::string(qd::word_compare::testing::kWordNs) + ">" + paragraph("页眉") + "</w:hdr>";
  const std::string notes = "<w:footnotes " + std::string(qd::word_compare::testing::kWordNs) +
                            "><w:footnote w:id=\"1\">" + paragraph("脚注") + "</w:footnote></w:footnotes>";
  // docx_parts input: document, header, footnotes and relationships, joined by NUL bytes.
  seed("docx_parts", "full", joined({document_xml(body), header, notes, rels}));
  // A single part with no NUL, so only the document is present.
  seed("docx_parts", "body-only", document_xml(paragraph("一段")));
  // CDATA inside a text element, and a comment and a processing instruction between runs.
  seed("docx_parts", "cdata-comment",
       document_xml("<w:p><w:r><w:t><![CDATA[a<b]]></w:t></w:r><!-- c --><?pi x?></w:p>"));
  using qd::word_compare::testing::build_zip;
  // A package holding content types, the body and its relationships, the header, the footnotes, a
  // media file and styles.
  seed("docx_package", "full",
       build_zip({{"[Content_Types].xml", "<Types/>"},
                  {"word/document.xml", document_xml(body)},
                  {"word/_rels/document.xml.rels", rels},
                  {"word/header1.xml", header},
                  {"word/footnotes.xml", notes},
                  {"word/media/image1.png", "\x89PNG\r\n", true},
                  {"word/styles.xml", "<w:styles/>"}}));
  // A package that has a header but no word/document.xml.
  seed("docx_package", "no-body", build_zip({{"word/header1.xml", header}}));
  // A docx package for the zip readers, with an entry whose name ends in a slash and has no data.
  seed("zip_readers", "docx",
       build_zip({{"word/document.xml", document_xml(paragraph("x"))}, {"word/media/", "", true}}));
}

// ---- text ----------------------------------------------------------------------------------------

void text_seeds() {
  // Decoder: the requested encoding (0 none, 1 UTF-8, 2 UTF-16LE, 3 UTF-16BE, 4 GBK, 5 unknown), then
  // the file's bytes.
  const std::string utf8 = "第一行\r\n第二行\n€ 😀\r";
  // Requested-encoding byte 0, so the decoder gets no hint; line ends mix CRLF, LF and a lone CR.
  seed("text_decode", "utf8", std::string("\x00", 1) + utf8);
  // The same text behind a UTF-8 byte-order mark.
  seed("text_decode", "utf8-bom", std::string("\x00\xEF\xBB\xBF", 4) + utf8);
  // Byte strings with embedded NULs take an explicit length, because a bare literal would stop at
  // the first NUL.
  seed("text_decode", "utf16le-bom", std::string("\x00\xFF\xFE\x2C\x7B\x0A\x00\x3D\xD8\x00\xDE", 11));
  seed("text_decode", "utf16be-asked", std::string("\x03\x7B\x2C\x00\x0A\xD8\x3D\xDE\x00", 9));
  // Requested encoding 2 followed by three bytes, an odd count for a two-byte encoding.
  seed("text_decode", "utf16-odd", std::string("\x02\x41\x00\x42", 4));
  seed("text_decode", "gbk-fallback",
       std::string("\x00\xB5\xDA\xD2\xBB\xD0\xD0\r\n\x80\x81\x30\x81\x30", 14));
  seed("text_decode", "gbk-asked-bom", std::string("\x04\xEF\xBB\xBF\xC4\xE3", 6));
  seed("text_decode", "invalid-utf8-asked", std::string("\x01\xC0\xAF\xED\xA0\x80", 6));
  // The literal is split after each escape, because "a" and "b" are hex digits and would otherwise
  // be read as part of the escape.
  seed("text_decode", "binary",
       std::string("\x00"
                   "a\x00"
                   "b",
                   4));
  // Split for the same reason: without the break, "abc" would extend the escape.
  seed("text_decode", "unknown-name",
       std::string("\x05"
                   "abc",
                   4));
  // Encoder: the byte-order mark flag, then the text.
  seed("text_encode", "chinese", "\x01" + utf8);
  // The split keeps "abc" out of the last hex escape.
  seed("text_encode", "leading-feff",
       std::string("\x00\xEF\xBB\xBF"
                   "abc",
                   7));
  // The NUL byte is built as a one-character string; a "\0" literal added to the text would be
  // read as an empty C string and the byte would be lost.
  seed("text_encode", "not-in-gbk", std::string(1, '\0') + "한국어 ♫ 𠀀");
  seed("text_encode", "euro-and-ascii", std::string("\x01") + "€ 1,000\n");
}

// ---- commands ------------------------------------------------------------------------------------

const std::string kRules =
    R"({"mode":"key","headerLeft":1,"headerRight":1,"startLeft":2,"startRight":2,"endLeft":null,"endRight":4,)"
    R"("mappings":[{"left":0,"right":0,"key":true,"enabled":true,"kind":"auto"},[2,2,false,true,"number"]],)"
    R"("columnLeft":0,"columnRight":0,"trim":true,"ignoreCase":false,"emptyEqual":true,"ignoreEmpty":false,)"
    R"("tolerance":"0.01","formula":false})";

// command_args takes one JSON object of arguments. dispatcher takes lines of command name, tab and
// JSON. Both use kRules, which gives one mapping as an object and one as an array.
void command_seeds() {
  // Every argument key once, with edge values: the largest unsigned 64-bit version, a null sheet,
  // and a surrogate-pair escape.
  seed(
      "command_args", "every-key",
      R"({"path":"a.xlsx","sheet":null,"header":1,"frozenRows":2,"version":18446744073709551615,"current":-1,)"
      R"("aligned":true,"sides":["left","right"],"sources":[{"path":"a.xlsx","fingerprint":"00"}],)"
      R"("sheets":[{"name":"S","headers":["a","b"],"rows":[[{"value":"1","kind":"number"}],[]]}],)"
      R"("append":{"source":"a.xlsx","sheet":"S","header":1,"columns":["新"],"rows":[[["x","text",null]]],)"
      R"("sources":[["a.xlsx","ff"]]},"rules":)" +
          kRules +
          R"(,"request":{"action":"cells","row":0,"col":1,"count":0,"values":[[{"value":"\u00e9\ud83d\ude00","kind":"text","formula":"A1"}]],"version":3}})");
  // The array forms of rules and request, and a header number beyond the 64-bit range.
  seed("command_args", "array-forms",
       R"({"rules":["set",1,1,2,2,null,null,[],0,1,true,true,false,true,"0",true],)"
       R"("request":["insertRows",1,0,2,[],0],"header":123456789012345678901})");
  // A duplicate key, negative and fractional numbers, a string where a boolean goes, and values of
  // the wrong type.
  seed(
      "command_args", "faults",
      R"({"path":"a","path":"b","header":-1,"current":1.5,"aligned":"true","request":{"values":[[{"value":1}]],"action":2}})");
  // A top-level array where an object is expected.
  seed("command_args", "not-an-object", R"(["path"])");

  // Dispatcher: one call per line against both sides loaded (left.xlsx, right.xlsx; a.txt).
  const std::string compare = R"({"rules":)" + kRules + "}";
  // A comparison, then paging, detail and navigation over its result.
  seed("dispatcher", "compare-and-browse",
       "get_meta\t{\"side\":\"left\",\"header\":1}\n"
       "run_compare\t" +
           compare +
           "\n"
           "page\t{\"side\":\"left\",\"start\":0,\"count\":10,\"columnStart\":0,\"columnCount\":5,"
           "\"aligned\":true,"
           "\"filter\":\"diff\",\"search\":\"甲\",\"frozenRows\":1}\n"
           "detail\t{\"index\":1}\n"
           "navigate\t{\"current\":-1,\"direction\":\"next\",\"filter\":\"all\",\"search\":\"\"}\n"
           "read_row\t{\"side\":\"right\",\"row\":2,\"version\":0}\n"
           "changed_sources\t{}\n");
  // Edits on both sides with rising versions, an undo, a swap and a save, then a second comparison
  // by position, a report and a reload.
  seed("dispatcher", "edit-and-save",
       "edit\t{\"side\":\"left\",\"request\":{\"action\":\"cells\",\"row\":1,\"col\":1,\"count\":0,"
       "\"values\":[[{\"value\":\"丁\",\"kind\":\"text\",\"formula\":null}]],\"version\":0}}\n"
       "edit\t{\"side\":\"right\",\"request\":{\"action\":\"insertCols\",\"row\":0,\"col\":1,\"count\":2,"
       "\"values\":[],\"version\":0}}\n"
       "edit\t{\"side\":\"right\",\"request\":{\"action\":\"deleteRows\",\"row\":2,\"col\":0,\"count\":1,"
       "\"values\":[],\"version\":1}}\n"
       "edit\t{\"side\":\"left\",\"request\":{\"action\":\"undo\",\"row\":0,\"col\":0,\"count\":0,\"values\":"
       "[],\"version\":1}}\n"
       "swap\t{}\n"
       "save_data\t{\"side\":\"right\",\"path\":\"saved.xlsx\"}\n"
       "run_compare\t{\"rules\":{\"mode\":\"position\",\"headerLeft\":1,\"headerRight\":1,\"startLeft\":2,"
       "\"startRight\":2,"
       "\"mappings\":[],\"columnLeft\":0,\"columnRight\":0,\"trim\":false,\"ignoreCase\":true,\"emptyEqual\":"
       "false,"
       "\"ignoreEmpty\":false,\"tolerance\":\"0\",\"formula\":true}}\n"
       "export_report\t{\"path\":\"report.xlsx\",\"filter\":\"all\",\"search\":\"\"}\n"
       "reload_sources\t{\"sides\":[\"left\"]}\n");
  // File commands, cancellations and, last, an unknown command name.
  seed("dispatcher", "files",
       "read_table\t{\"path\":\"left.xlsx\",\"sheet\":null,\"header\":1}\n"
       "text_read\t{\"path\":\"a.txt\",\"encoding\":null}\n"
       "text_write\t{\"path\":\"b.txt\",\"text\":\"一\\r\\n二\",\"encoding\":\"GBK\",\"bom\":false,"
       "\"fingerprint\":null}\n"
       "export_tables\t{\"path\":\"$Dt.xlsx\",\"sources\":[\"$Dleft.xlsx\"],\"sheets\":[{\"name\":\"表\","
       "\"headers\":[\"a\"],"
       "\"rows\":[[{\"value\":\"1\",\"kind\":\"number\",\"formula\":null}]]}]}\n"
       "word_read\t{\"path\":\"none.docx\"}\n"
       "example_paths\t{\"tool\":\"compare\"}\n"
       "cancel\t{}\n"
       "word_cancel\t{}\n"
       "no_such_command\t{}\n");
  // A linked copy through the dispatcher, followed by load_demo.
  seed(
      "dispatcher", "linked-copy",
      "export_linked_copy\t{\"path\":\"$Dcopy.xlsx\",\"request\":{\"source\":\"left.xlsx\",\"sheet\":"
      "\"Sheet1\",\"header\":1,"
      "\"columns\":[\"新\"],\"rows\":[[{\"value\":\"1\",\"kind\":\"number\"}],[{\"value\":\"b\",\"kind\":"
      "\"text\"}],"
      "[{\"value\":\"\",\"kind\":\"empty\"}]],\"sources\":[{\"path\":\"left.xlsx\",\"fingerprint\":\"$L\"}]},"
      "\"sheets\":[{\"name\":\"比对\",\"headers\":[\"a\"],\"rows\":[]}]}\n"
      "load_demo\t{}\n");
}

// ---- linked copy ---------------------------------------------------------------------------------

void link_seeds() {
  // Header row, appended columns and extra sheets, then base sheet, workbook, relationships, content
  // types and the appended values (empty parts keep the fixture's own).
  seed("linked_copy", "fixture",
       std::string("\x00\x01\x01", 3) + joined({"", "", "", "",
                                                "\x01\x03"
                                                "abc\x00\x02"
                                                "12"s}));
  // In linked_copy the three leading bytes give header 1+0%4=1, one appended column (1+0%3) and
  // two extra sheets (2%3). The three empty parts keep the fixture's workbook, relationships and
  // content types.
  seed("linked_copy", "own-sheet",
       std::string("\x00\x00\x02", 3) +
           joined({"<x:worksheet xmlns:x=\"" + kMain +
                       "\"><x:dimension ref=\"A1:B2\"/><x:sheetData><x:row r=\"1\">"
                       "<x:c r=\"A1\" s=\"1\" t=\"inlineStr\"><x:is><x:t>键</x:t></x:is></x:c></x:row><x:row "
                       "r=\"3\"/>"
                       "</x:sheetData></x:worksheet>",
                   "", "", "",
                   "\x01\x02"
                   "1e3\x81\x01"
                   "x"s}));

  // Sheet rewrite: header, columns, rows, base columns, arrival step, values, NUL, sheet text.
  const std::vector<std::pair<std::string, std::string>> sheets = {
      {"rows-and-dimension",
       "<worksheet xmlns=\"" + kMain +
           "\"><dimension ref=\"A1:D3\"/><sheetData><row r=\"1\"><c r=\"A1\" s=\"2\"/>"
           "<c r=\"D1\" s=\"3\"><v>1</v></c></row><row r=\"3\"><c r=\"B3\"><v>2</v></c></row></sheetData>"
           "<mergeCells><mergeCell ref=\"F1:G1\"/></mergeCells></worksheet>"},
      {"self-closing", "\xEF\xBB\xBF<x:worksheet xmlns:x=\"" + kMain + "\"><x:sheetData/></x:worksheet>"},
      {"protected",
       "<worksheet><sheetProtection sheet=\"1\"/><sheetData><row r=\"2\"/></sheetData></worksheet>"},
      {"rows-out-of-order", "<worksheet><sheetData><row r=\"3\"/><row r=\"2\"/></sheetData></worksheet>"},
  };
  // In sheet_rewrite the five control bytes give header 1+0%8=1, columns 1+1%3=2, rows 2%6=2, base
  // columns 3%20=3 and step 1+5%16=6. Every sheet text gets the same values.
  for (const auto& [name, xml] : sheets) {
    // Two parts: the appended values, then the sheet text after one NUL.
    seed("sheet_rewrite", name,
         std::string("\x00\x01\x02\x03\x05", 5) + joined({"\x02"
                                                          "ab\x01"
                                                          "c\x01\x02"
                                                          "12\x00\x01"
                                                          "x"s,
                                                          xml}));
  }

  // Tag tools: element name, attribute, then text, fragment and edits.
  const std::string workbook =
      "<workbook xmlns:r=\"r\"><sheets><sheet name=\"A &amp; B\" sheetId=\"1\" r:id=\"rId1\"/>"
      "</sheets></workbook>";
  // The sheet name holds an escaped ampersand, and the fragment adds a non-ASCII name.
  seed("xml_tools", "workbook",
       std::string("\x00\x00", 2) + joined({workbook, "<sheet name=\"新\"/>",
                                            "\x05\x00\x01"
                                            "x\x06\x02\x00"s}));
  // The fragment is the five XML-special characters, unescaped.
  seed("xml_tools", "self-closing",
       std::string("\x07\x01", 2) + joined({"<x:sheets xmlns:x=\"s\"/>", "&\"<>'", "\x00\x00\x00"s}));
  // The last part is empty.
  seed("xml_tools", "relationships",
       std::string("\x02\x02", 2) +
           joined({"<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/>"
                   "</Relationships>",
                   "<Relationship Id=\"rId2\"/>", ""}));
}

}  // namespace

// Exactly one argument, the corpus folder, is accepted; any other count prints usage and returns
// 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER\n", argv[0]);
    return 2;
  }
  g_root = argv[1];
  // The groups run in order, and the first exception stops the rest, prints its message and
  // returns 1, so seeds already written stay.
  try {
    xlsx_seeds();
    docx_seeds();
    text_seeds();
    command_seeds();
    link_seeds();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
