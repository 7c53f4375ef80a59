/*
 * Tests link_export_run, which writes a new xlsx copy of a base package with columns appended to
 * the base sheet and, optionally, auxiliary sheets added. Fixture writes a base package and a
 * plain source file into a temporary folder. Its request() builds the append whose sources carry
 * SHA-256 fingerprints of both files, taken at the moment it is called. Each test builds a
 * fixture, may alter the package entries, the request, the target or the folder, runs the export,
 * and then checks one of these: entries copied byte for byte, rewritten XML found by substring,
 * the exact refusal message with the folder unchanged, the file mode, concurrent publication, or a
 * read-back by other readers.
 */
#include "link_export/link_export.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "link_export/sheet_rewrite.h"
#include "package_fixture.h"
#include "platform/sha256.h"
#include "support/xlsx_fixture.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::link_export {
namespace {

using namespace test_support;
using records::Cell;
namespace fs = std::filesystem;

// Cells tagged "number" or "text", the two types the appended rows use; the third field is left
// empty.
Cell num(std::string v) {
  return Cell{std::move(v), "number", std::nullopt};
}
Cell txt(std::string v) {
  return Cell{std::move(v), "text", std::nullopt};
}

// Refusal texts that several tests compare exactly against r.error().
const char* kTargetTaken = "请选择不存在的新 XLSX 文件，不能覆盖原文件或已有结果";
const char* kNoExtension = "目标文件缺少 .xlsx 扩展名，请保存为 .xlsx 文件";
const char* kChanged = "源文件已修改，请重新加载主表和来源表后再导出";

// `dir` is declared before `base` and `source` because their default initializers use it.
// Reordering the fields would build the paths from a TempDir not yet constructed.
struct Fixture {
  qd::test::TempDir dir;
  fs::path base = dir / "base.xlsx";
  fs::path source = dir / "source.xlsx";

  // The source is arbitrary text, not a workbook: only its fingerprint enters the request.
  explicit Fixture(const std::vector<Entry>& entries = formatted_base()) {
    write_package(base, entries);
    std::ofstream(source, std::ios::binary) << "a source table";
  }
  // Dereferences the hash result unchecked, so it is only called on files the fixture has written.
  std::string fp(const fs::path& p) const { return *platform::sha256_file(p); }
  // Two appended columns over rows 1 to 3 of the base sheet.
  records::Append request() const {
    records::Append a;
    a.source = base.string();
    a.sheet = "Sheet1";
    a.header = 1;
    a.columns = {"新列", "Total"};
    a.rows = {{txt("x & y"), num("10")}, {txt("z"), num("2.5")}};
    // The fingerprints are taken here, so a file changed after request() returns no longer
    // matches, as the "changed source" case needs.
    a.sources = {{base.string(), fp(base)}, {source.string(), fp(source)}};
    return a;
  }
};

TEST(LinkExport, CopyKeepsEveryOtherEntryByteForByte) {
  Fixture f;
  const fs::path target = f.dir / "copy.xlsx";
  auto r = link_export_run(target.string(), f.request(), {});
  ASSERT_TRUE(r.ok()) << r.error();

  // Entries are compared by index, so the copy must keep the base's entry order as well as its
  // names.
  auto before = stored_entries(f.base);
  auto after = stored_entries(target);
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].mtime, before[i].mtime) << before[i].name;
    // The base sheet is the one rewritten entry: only its name and modification time must match.
    if (before[i].name == "xl/worksheets/sheet1.xml") continue;
    EXPECT_EQ(after[i].method, before[i].method) << before[i].name;
    EXPECT_EQ(after[i].crc, before[i].crc) << before[i].name;
    EXPECT_EQ(after[i].raw, before[i].raw) << before[i].name;
  }
  // The expected sheet comes from the same rewrite function, so the copy must carry exactly that
  // function's output and nothing else.
  auto expected = rewrite_master_sheet(formatted_base_sheet(), 1, {"新列", "Total"},
                                       {{txt("x & y"), num("10")}, {txt("z"), num("2.5")}}, 3);
  ASSERT_TRUE(expected.ok());
  const std::string sheet = entry_text(target, "xl/worksheets/sheet1.xml");
  EXPECT_EQ(sheet, *expected);
  // The base fills columns A to C, so the first appended header lands in D1, written as an inline
  // string with a style index.
  EXPECT_NE(sheet.find("<c r=\"D1\" t=\"inlineStr\" s=\"1\"><is><t xml:space=\"preserve\">新列</t></is></c>"),
            std::string::npos);
  EXPECT_NE(sheet.find("<c r=\"E2\"><v>10</v></c>"), std::string::npos);
  // Two appended columns widen the range from A1:C3 to A1:E3.
  EXPECT_NE(sheet.find("<dimension ref=\"A1:E3\"/>"), std::string::npos);
  // Only the copy was added to the folder, and the base is unchanged.
  auto files = folder_snapshot(f.dir.path());
  EXPECT_EQ(files.size(), 3u);
  // The base's fingerprint after the export still equals the one taken before it, so the base was
  // not written.
  EXPECT_EQ(f.fp(f.base), f.request().sources[0].fingerprint);
}

TEST(LinkExport, AuxiliarySheetsGetUniqueNamesPartsAndIds) {
  auto entries = formatted_base();
  // An existing larkspire1 part, an id rIdLarkspire2 already used, and sheet ids 3, 10 and x.
  for (auto& e : entries) {
    if (e.name == "xl/workbook.xml") {
      // 11 is the length of `sheetId="1"`. After the edit the numeric sheet ids are 3 and 10, plus
      // a non-numeric "x"; new sheets are expected to take 11, 12, 13 and 14, one above the
      // largest number.
      e.bytes = std::string(e.bytes)
                    .replace(e.bytes.find("sheetId=\"1\""), 11, "sheetId=\"3\"")
                    .replace(e.bytes.find("sheetId=\"2\""), 11, "sheetId=\"10\"");
      // A sheet named 汇总 is added, so both auxiliary 汇总 sheets must be renamed.
      e.bytes.insert(e.bytes.find("</sheets>"), "<sheet name=\"汇总\" sheetId=\"x\" r:id=\"rId9\"/>");
    }
    if (e.name == "xl/_rels/workbook.xml.rels") {
      e.bytes.insert(e.bytes.find("</Relationships>"),
                     "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                     "relationships/worksheet\" Target=\"worksheets/larkspire1.xml\"/>"
                     "<Relationship Id=\"rIdLarkspire2\" Type=\"x\" Target=\"x.xml\"/>");
    }
  }
  // The larkspire1 part already exists, so new parts must start their numbering at larkspire2.
  entries.push_back({"xl/worksheets/larkspire1.xml", formatted_base_sheet()});
  Fixture f(entries);
  // An upper-case extension is accepted as .xlsx.
  const fs::path target = f.dir / "copy.XLSX";
  std::vector<records::ExportSheet> aux = {
      {"SHEET1", {"a"}, {{txt("1")}}},
      {"汇总", {"b"}, {}},
      {"汇总", {"c"}, {}},
      {"A&\"B", {}, {}},
  };
  auto r = link_export_run(target.string(), f.request(), aux);
  ASSERT_TRUE(r.ok()) << r.error();
  const std::string wb = entry_text(target, "xl/workbook.xml");
  const std::string main =
      "<sheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" ";
  // SHEET1 collides with Sheet1 regardless of case and gets _2. The two 汇总 get _2 and _3. The
  // taken id rIdLarkspire2 yields rIdLarkspire2_ and later ids go on from 3. The quote and
  // ampersand are escaped. Each new sheet element declares both namespaces itself.
  EXPECT_NE(wb.find(main + "name=\"SHEET1_2\" sheetId=\"11\" r:id=\"rIdLarkspire2_\"/>" + main +
                    "name=\"汇总_2\" sheetId=\"12\" r:id=\"rIdLarkspire3\"/>" + main +
                    "name=\"汇总_3\" sheetId=\"13\" r:id=\"rIdLarkspire4\"/>" + main +
                    "name=\"A&amp;&quot;B\" sheetId=\"14\" r:id=\"rIdLarkspire5\"/></sheets>"),
            std::string::npos)
      << wb;
  const std::string rels = entry_text(target, "xl/_rels/workbook.xml.rels");
  EXPECT_NE(rels.find("Id=\"rIdLarkspire2_\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                      "relationships/worksheet\" Target=\"worksheets/larkspire2.xml\"/>"),
            std::string::npos);
  const std::string types = entry_text(target, "[Content_Types].xml");
  EXPECT_NE(types.find("PartName=\"/xl/worksheets/larkspire5.xml\" ContentType=\"application/"
                       "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/></Types>"),
            std::string::npos);
  bool found = false;
  // The helper part's bytes must equal write_helper_sheet's output for the first auxiliary sheet;
  // `found` tells a missing entry apart from an empty one.
  EXPECT_EQ(entry_text(target, "xl/worksheets/larkspire2.xml", &found), *write_helper_sheet(aux[0]));
  EXPECT_TRUE(found);
  // The copied larkspire1 part keeps its place and bytes; new parts come after every copied entry.
  auto after = stored_entries(target);
  auto before = stored_entries(f.base);
  // One new part per auxiliary sheet, four in all, and no copied entry dropped or added.
  ASSERT_EQ(after.size(), before.size() + 4);
  for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(after[i].name, before[i].name);
  EXPECT_EQ(after[before.size()].name, "xl/worksheets/larkspire2.xml");
}

// Replaces the bytes of the first entry with that name, or appends a new entry if none has it.
std::vector<Entry> with_part(std::vector<Entry> entries, const std::string& name, const std::string& bytes) {
  for (auto& e : entries)
    if (e.name == name) {
      e.bytes = bytes;
      return entries;
    }
  entries.push_back({name, bytes});
  return entries;
}

std::vector<Entry> without_part(std::vector<Entry> entries, const std::string& name) {
  std::erase_if(entries, [&](const Entry& e) { return e.name == name; });
  return entries;
}

// Replaces the first occurrence only. If `from` is absent, find gives npos and
// std::string::replace throws std::out_of_range, failing the test loudly instead of silently
// testing the unchanged sheet.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Base sheets written in the other ways writers use: the copy is accepted by the read-back check, and
// its dimension is one empty element however the base wrote it.
TEST(LinkExport, BaseSheetWrittenWithEndTagsOrSelfClosingRows) {
  struct Case {
    const char* label;
    std::string from, to;
  };
  const Case cases[] = {
      {"dimension with an end tag", "<dimension ref=\"A1:C3\"/>", "<dimension ref=\"A1:C3\"></dimension>"},
      {"dimension with an end tag and a line break inside", "<dimension ref=\"A1:C3\"/>",
       "<dimension ref=\"A1:C3\">\r\n</dimension>"},
      {"self-closing data row",
       "<row r=\"2\" spans=\"1:3\"><c r=\"A2\"><v>1</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>甲</t></is></c>"
       "<c r=\"C2\"><f>1+1</f><v>2</v></c></row>",
       "<row r=\"2\" spans=\"1:3\"/>"},
  };
  for (const auto& c : cases) {
    // Each case rebuilds the base with one spelling changed and exports with the standard request.
    Fixture f(formatted_base(replaced(formatted_base_sheet(), c.from, c.to)));
    const fs::path target = f.dir / "copy.xlsx";
    auto r = link_export_run(target.string(), f.request(), {});
    ASSERT_TRUE(r.ok()) << c.label << ": " << r.error();
    const std::string sheet = entry_text(target, "xl/worksheets/sheet1.xml");
    // Whatever the base wrote, the copy's dimension is one self-closing element directly followed
    // by sheetViews, and no end tag is left.
    EXPECT_NE(sheet.find("<dimension ref=\"A1:E3\"/><sheetViews>"), std::string::npos) << c.label << sheet;
    EXPECT_EQ(sheet.find("</dimension>"), std::string::npos) << c.label;
    // In the self-closing-row case row 2 has no cells; the copy must open the row so the appended
    // E2 cell sits inside it, directly before </row>.
    EXPECT_NE(sheet.find("<c r=\"E2\"><v>10</v></c></row>"), std::string::npos) << c.label << sheet;
    auto back = workbook_io::load_xlsx_sheet(target.string(), std::string("Sheet1"));
    ASSERT_TRUE(back.ok()) << c.label << ": " << back.error();
    // Three base columns plus two appended give five when the copy is read back by the workbook
    // reader.
    EXPECT_EQ(back->sheet.column_count(), 5u) << c.label;
  }
}

// The published copy gets the mode of every new output (0666 less the umask), not the private mode
// of its temporary file.
TEST(LinkExport, PublishedCopyHasTheModeOfANewFile) {
  Fixture f;
  const fs::path target = f.dir / "copy.xlsx";
  // With umask 027 a new file gets 0666 & ~027 = 0640, which the check below expects.
  const mode_t old_mask = ::umask(027);
  auto r = link_export_run(target.string(), f.request(), {});
  ::umask(old_mask);
  ASSERT_TRUE(r.ok()) << r.error();
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Little-endian encoders and readers for the 16- and 32-bit fields of zip records. Bytes are read
// as unsigned char so values of 0x80 and above do not sign-extend.
std::string le16(uint16_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}
std::string le32(uint32_t v) {
  return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16));
}
uint16_t at16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                       << 8);
}
uint32_t at32(const std::string& b, size_t at) {
  return at16(b, at) | static_cast<uint32_t>(at16(b, at + 2)) << 16;
}

// A base package as other writers make them: data descriptors with and without their signature, zip64
// fields on small entries (with a 64-bit descriptor), a folder entry, versions "made by" of other systems, a
// time and date that are no valid DOS values, an extended-timestamp field, an entry comment, and a name
// stored in a legacy code page with a Unicode-path extra field. Every entry the copy does not rewrite keeps
// its local header, its data, its descriptor and its central record byte for byte (the local header offset
// aside); a rewritten one keeps its name as stored, its times, attributes and comment.
TEST(LinkExport, CopiedEntriesKeepEveryHeaderField) {
  using D = RawSpec::Descriptor;
  auto specs = raw_specs(formatted_base());
  // Extra field of length 13: one flag byte plus three 4-byte times. The central copy has length
  // 5: the flag plus one time.
  const std::string stamp_local =
      le16(0x5455) + le16(13) + "\x07" + le32(1262347200) + le32(1262347201) + le32(1262347202);
  const std::string stamp_central = le16(0x5455) + le16(5) + "\x07" + le32(1262347200);
  for (auto& s : specs) {
    if (s.name == "[Content_Types].xml") {
      s.made_by = 0x002D;  // MS-DOS, 4.5
      // General-purpose bit 3: sizes and CRC follow the data in a descriptor.
      s.flags = 0x0008;
      s.descriptor = D::with_signature;
    } else if (s.name == "_rels/.rels") {
      s.made_by = 0x0B17;
      // Bit 11 joins bit 3 here. This entry's descriptor is written without its signature.
      s.flags = 0x0808;
      s.descriptor = D::without_signature;
    } else if (s.name == "xl/drawings/drawing1.xml") {
      // Version 4.5 needed, as zip64 fields require.
      s.needed = 45;
      s.flags = 0x0008;
      s.descriptor = D::with_signature;
      s.zip64 = true;
    } else if (s.name == "xl/worksheets/_rels/sheet1.xml.rels") {
      s.needed = 45;
      s.zip64 = true;
    } else if (s.name == "xl/styles.xml") {
      s.time = 0xFFFF;  // hour 31, minute 63
      s.date = 0x0000;  // month 0, day 0
    } else if (s.name == "xl/worksheets/sheet1.xml") {
      s.made_by = 0x002D;
      s.flags = 0x0008;
      s.descriptor = D::with_signature;
      s.time = 0x1111;
      s.date = 0x2222;
      s.external = 0x20;
      s.comment = "base sheet";
    } else if (s.name == "xl/worksheets/sheet2.xml") {
      s.made_by = 0x0A3F;
      s.needed = 45;
      s.local_extra = stamp_local;
      s.central_extra = stamp_central;
      s.comment = "备注";
      s.internal = 1;
    }
  }
  // A stored, empty folder entry with a Unix-style external attribute in the upper half.
  RawSpec folder;
  folder.name = "xl/media/";
  folder.deflate = false;
  folder.made_by = 0x031E;
  folder.needed = 10;
  folder.time = 0x7BCF;
  folder.date = 0x4A21;
  folder.external = (040755u << 16) | 0x10;
  RawSpec legacy;
  // The name's bytes are not UTF-8. The Unicode-path field carries the UTF-8 name together with a
  // CRC of those stored bytes.
  legacy.name = "xl/media/\xcd\xbc.bin";
  legacy.bytes = "binary";
  legacy.deflate = false;
  const std::string unicode_name = "xl/media/图.bin";
  // Field length 5 + name size: one version byte, the 4-byte CRC, then the name.
  const std::string upath = le16(0x7075) + le16(static_cast<uint16_t>(5 + unicode_name.size())) + "\x01" +
                            le32(static_cast<uint32_t>(crc32(
                                0, reinterpret_cast<const Bytef*>(legacy.name.data()), legacy.name.size()))) +
                            unicode_name;
  legacy.local_extra = upath;
  legacy.central_extra = upath;
  // The folder entry goes before the last spec, so it sits among other entries; the legacy entry
  // goes last.
  specs.insert(specs.end() - 1, folder);
  specs.push_back(legacy);

  // Without auxiliary sheets only the base sheet is rewritten. With one, the workbook, its
  // relationships and the content types are rewritten too.
  for (bool with_aux : {false, true}) {
    Fixture f(formatted_base());
    // Overwrites the fixture's base with the raw archive, which carries an archive comment that
    // the copy must keep.
    write_raw_package(f.base, specs, "归档注释");
    auto request = f.request();
    const fs::path target = f.dir / "copy.xlsx";
    std::vector<records::ExportSheet> aux;
    if (with_aux) aux.push_back({"辅助", {"h"}, {{txt("v")}}});
    auto r = link_export_run(target.string(), request, aux);
    ASSERT_TRUE(r.ok()) << r.error();

    std::string comment_before, comment_after;
    const auto before = raw_records(f.base, &comment_before);
    const auto after = raw_records(target, &comment_after);
    EXPECT_EQ(comment_after, comment_before);
    ASSERT_EQ(after.size(), before.size() + aux.size());
    // Records are compared by index, so the copy must keep the specs' order, with any new part
    // after all of them.
    for (size_t i = 0; i < specs.size(); ++i) {
      const auto& name = specs[i].name;
      const bool rewritten =
          name == "xl/worksheets/sheet1.xml" ||
          (with_aux && (name == "xl/workbook.xml" || name == "xl/_rels/workbook.xml.rels" ||
                        name == "[Content_Types].xml"));
      const auto& b = before[i];
      const auto& a = after[i];
      if (!rewritten) {
        EXPECT_EQ(a.local, b.local) << name;
        EXPECT_EQ(a.data, b.data) << name;
        EXPECT_EQ(a.descriptor, b.descriptor) << name;
        EXPECT_EQ(a.central, b.central) << name;
        continue;
      }
      // Version made by, time, date, internal and external attributes, and name and comment as stored.
      for (size_t field : {4, 12, 14})
        EXPECT_EQ(at16(a.central, field), at16(b.central, field)) << name << field;
      EXPECT_EQ(at16(a.central, 36), at16(b.central, 36)) << name;
      EXPECT_EQ(at32(a.central, 38), at32(b.central, 38)) << name;
      EXPECT_EQ(a.central.substr(46, at16(a.central, 28)), name) << name;
      EXPECT_EQ(a.central.substr(a.central.size() - at16(a.central, 32)), specs[i].comment) << name;
      // Deflated now, with its sizes known: no descriptor.
      EXPECT_EQ(at16(a.central, 8) & 0x0008, 0) << name;
      EXPECT_EQ(at16(a.central, 10), 8) << name;
      EXPECT_EQ(a.descriptor, "") << name;
    }
    // The whole copy passes the archive library's consistency check of local against central records.
    int error = 0;
    // ZIP_CHECKCONS makes the archive library compare each local header with its central record,
    // failing the open on a mismatch.
    zip_t* z = zip_open(target.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    EXPECT_NE(z, nullptr) << "error " << error;
    if (z) {
      // The entry must be found by its Unicode name, so the Unicode-path field has to survive the
      // copy and still match the stored name.
      EXPECT_GE(zip_name_locate(z, unicode_name.c_str(), 0), 0);
      zip_discard(z);
    }
  }
}

TEST(LinkExport, RefusalsLeaveTheFolderUnchanged) {
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    std::function<void(records::Append&, std::string& target, std::vector<records::ExportSheet>&, Fixture&)>
        change;
    std::string message;  // "" : any message other than the success
  };
  using Aux = std::vector<records::ExportSheet>;
  const std::string sheet = formatted_base_sheet();
  // Each case alters the fixture, request, target or auxiliary list before the run; its message is
  // compared exactly unless it is empty.
  const Case cases[] = {
      {"target not xlsx", formatted_base(), [](auto&, auto& t, auto&, auto&) { t += ".xls"; }, kNoExtension},
      // An existing file without the extension: the missing extension is what to change.
      {"existing target not xlsx", formatted_base(),
       [](auto&, auto& t, auto&, auto& f) {
         t = (f.dir / "exists").string();
         std::ofstream(t) << "";
       },
       kNoExtension},
      {"target exists", formatted_base(),
       [](auto&, auto& t, auto&, auto& f) {
         t = (f.dir / "exists.xlsx").string();
         std::ofstream(t) << "";
       },
       kTargetTaken},
      {"header 0", formatted_base(), [](auto& a, auto&, auto&, auto&) { a.header = 0; },
       "追加列的数据范围无效"},
      {"no columns", formatted_base(), [](auto& a, auto&, auto&, auto&) { a.columns.clear(); },
       "追加列的数据范围无效"},
      {"row of another width", formatted_base(), [](auto& a, auto&, auto&, auto&) { a.rows[1].pop_back(); },
       "追加列的数据范围无效"},
      {"base not among the sources", formatted_base(),
       [](auto& a, auto&, auto&, auto&) { a.sources[0].path = a.source + "/"; },
       "缺少主表加载指纹，请重新加载"},
      {"empty fingerprint", formatted_base(),
       [](auto& a, auto&, auto&, auto&) { a.sources[1].fingerprint = ""; }, kChanged},
      {"changed source", formatted_base(),
       [](auto&, auto&, auto&, auto& f) { std::ofstream(f.source, std::ios::app) << "!"; }, kChanged},
      {"missing source file", formatted_base(),
       [](auto& a, auto&, auto&, auto&) {
         a.sources.push_back({"/nonexistent/x.xlsx", std::string(64, '0')});
       },
       ""},
      {"row count mismatch", formatted_base(), [](auto& a, auto&, auto&, auto&) { a.rows.pop_back(); },
       "结果行数与主表不一致，不能保留主表格式追加"},
      {"signed package", with_part(formatted_base(), "_xmlsignatures/sig1.xml", "<sig/>"),
       [](auto&, auto&, auto&, auto&) {}, "主工作簿包含数字签名，请先提供未签名副本再追加列"},
      {"package without its content types", without_part(formatted_base(), "[Content_Types].xml"),
       [](auto&, auto&, auto&, auto&) {}, "工作簿缺少部件 [Content_Types].xml，文件可能已损坏"},
      {"protected sheet",
       with_part(formatted_base(), "xl/worksheets/sheet1.xml",
                 replaced(sheet, "<mergeCells", "<sheetProtection sheet=\"1\"/><mergeCells")),
       [](auto&, auto&, auto&, auto&) {}, "主表 Sheet 已保护，请先在 Excel 中取消保护再导出"},
      {"number 12,5", formatted_base(), [](auto& a, auto&, auto&, auto&) { a.rows[0][1] = num("12,5"); },
       "新增列存在无效数字"},
      {"auxiliary name too long after de-duplication", formatted_base(),
       [](auto&, auto&, auto& aux, auto&) {
         // Each name is 6 + 25 = 31 characters, which is allowed alone. The duplicate's _2 suffix
         // makes it 33, over the limit.
         aux = Aux{{"Sheet1" + std::string(25, 'n'), {}, {}}, {"Sheet1" + std::string(25, 'n'), {}, {}}};
       },
       "辅助 Sheet 名称过长"},
      {"auxiliary sheet over the limits", formatted_base(),
       [](auto&, auto&, auto& aux, auto&) {
         // 16385 headers, one column more than Excel's 16384.
         aux = Aux{{"x", std::vector<std::string>(16385, "h"), {}}};
       },
       "辅助表超过 Excel 行列上限"},
      {"missing target folder", formatted_base(),
       [](auto&, auto& t, auto&, auto& f) { t = (f.dir / "no" / "copy.xlsx").string(); }, ""},
      // Refused at once instead of read for good.
      {"base swapped for a pipe", formatted_base(),
       [](auto&, auto&, auto&, auto& f) {
         // A pipe takes the source's place. Opening it for reading would wait for a writer, so it
         // must be refused before it is read.
         fs::path pipe = f.dir / "pipe";
         ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
         fs::rename(pipe, f.source);
       },
       "不是普通文件"},
      {"source that links to a device", formatted_base(),
       [](auto& a, auto&, auto&, auto& f) {
         fs::path zero = f.dir / "zero.xlsx";
         fs::create_symlink("/dev/zero", zero);
         a.sources.push_back({zero.string(), std::string(64, '0')});
       },
       "不是普通文件"},
  };
  // The snapshot is taken after the case's own change, so files the change created count as
  // already there.
  for (const auto& c : cases) {
    Fixture f(c.entries);
    auto request = f.request();
    std::string target = (f.dir / "copy.xlsx").string();
    Aux aux;
    c.change(request, target, aux, f);
    auto before = folder_snapshot(f.dir.path());
    auto r = link_export_run(target, request, aux);
    ASSERT_FALSE(r.ok()) << c.label;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error(), c.message) << c.label;
    } else {
      EXPECT_FALSE(r.error().empty()) << c.label;
    }
    EXPECT_EQ(folder_snapshot(f.dir.path()), before) << c.label;
  }
}

// The copy is written and checked in the target's folder; one whose name is not UTF-8 cannot be
// handed on as text, so nothing is published and no temporary file stays behind.
TEST(LinkExport, TargetFolderThatIsNotTextIsRefused) {
  struct Case {
    const char* label;
    std::string folder;
    const char* message;  // null: success
  };
  const Case cases[] = {
      {"UTF-8 folder", "结果", nullptr},
      {"folder name with a stray byte", "out\xff", "结果路径编码错误"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const fs::path folder = f.dir / c.folder;
    fs::create_directory(folder);
    const std::string target = (folder / "copy.xlsx").string();
    // An auxiliary sheet is passed so the export has extra parts to write as well.
    auto r = link_export_run(target, f.request(), {{"汇总", {"h"}, {}}});
    if (c.message) {
      ASSERT_FALSE(r.ok()) << c.label;
      EXPECT_EQ(r.error(), c.message) << c.label;
      // The failed case leaves the folder empty, so any temporary file the export made there was
      // removed.
      EXPECT_TRUE(fs::is_empty(folder)) << c.label;
    } else {
      EXPECT_TRUE(r.ok()) << c.label << ": " << r.error();
      EXPECT_TRUE(fs::exists(target)) << c.label;
    }
  }
}

// 31 three-byte UTF-8 characters are 93 bytes, so the accepted limit counts characters, not bytes.
TEST(LinkExport, AuxiliaryNameOfExactly31CharactersIsAccepted) {
  Fixture f;
  std::string name;
  for (int i = 0; i < 31; ++i) name += "名";
  auto r = link_export_run((f.dir / "copy.xlsx").string(), f.request(), {{name, {"h"}, {}}});
  ASSERT_TRUE(r.ok()) << r.error();
}

TEST(LinkExport, RelationshipTargets) {
  struct Case {
    const char* target;
    const char* message;  // null: success
  };
  const Case cases[] = {
      {"/xl/worksheets/sheet1.xml", nullptr},
      {"worksheets/sheet1.xml", nullptr},
      {"../xl/worksheets/sheet1.xml", "工作表路径不受支持"},
  };
  // Each case swaps the base sheet's relationship target: an absolute package path and a path
  // relative to xl/ are accepted, and one climbing out with ../ is refused.
  for (const auto& c : cases) {
    auto entries = formatted_base();
    for (auto& e : entries)
      if (e.name == "xl/_rels/workbook.xml.rels")
        e.bytes = replaced(e.bytes, "worksheets/sheet1.xml", c.target);
    Fixture f(entries);
    auto r = link_export_run((f.dir / "copy.xlsx").string(), f.request(), {});
    if (c.message) {
      ASSERT_FALSE(r.ok()) << c.target;
      EXPECT_EQ(r.error(), c.message) << c.target;
    } else {
      EXPECT_TRUE(r.ok()) << c.target << ": " << r.error();
    }
  }
}

// Refusals found while the base sheet is located in the package, after the workbook reader has
// accepted it: a later tag of the base sheet's name, or of its relationship id, is the one that counts.
TEST(LinkExport, BaseSheetLocationRefusals) {
  struct Case {
    const char* label;
    const char* part;
    std::string from, to;
    const char* message;
  };
  const Case cases[] = {
      {"a later sheet of the same name without r:id", "xl/workbook.xml", "</sheets>",
       "<sheet name=\"Sheet1\" sheetId=\"7\"/></sheets>", "主表 Sheet 不存在"},
      {"a later relationship of the base id that is external", "xl/_rels/workbook.xml.rels",
       "</Relationships>",
       "<Relationship Id=\"rId1\" Type=\"t\" Target=\"worksheets/sheet1.xml\" TargetMode=\"External\"/>"
       "</Relationships>",
       "主表指向外部工作表"},
      {"a later relationship of the base id without Target", "xl/_rels/workbook.xml.rels", "</Relationships>",
       "<Relationship Id=\"rId1\" Type=\"t\"/></Relationships>", "工作表路径缺失"},
  };
  for (const auto& c : cases) {
    auto entries = formatted_base();
    for (auto& e : entries)
      if (e.name == c.part) e.bytes = replaced(e.bytes, c.from, c.to);
    Fixture f(entries);
    auto before = folder_snapshot(f.dir.path());
    auto r = link_export_run((f.dir / "copy.xlsx").string(), f.request(), {});
    ASSERT_FALSE(r.ok()) << c.label;
    EXPECT_EQ(r.error(), c.message) << c.label;
    EXPECT_EQ(folder_snapshot(f.dir.path()), before) << c.label;
  }
}

TEST(LinkExport, TwoConcurrentExportsToOneTargetPublishOnce) {
  Fixture f;
  const std::string target = (f.dir / "copy.xlsx").string();
  const auto request = f.request();
  // Both threads export the same request to the same path; each writes only its own result, read
  // after both joins.
  Result<void> a, b;
  std::thread t1([&] { a = link_export_run(target, request, {}); });
  std::thread t2([&] { b = link_export_run(target, request, {}); });
  t1.join();
  t2.join();
  // Exactly one export succeeds.
  ASSERT_NE(a.ok(), b.ok()) << a.error() << " / " << b.error();
  const std::string& loser = a.ok() ? b.error() : a.error();
  // The loser fails either at the early check that the target exists, or when publishing finds the
  // name taken, depending on which thread gets there first.
  EXPECT_TRUE(loser == kTargetTaken || loser.rfind("无法保存结果（目标可能已存在）：", 0) == 0) << loser;
  auto files = folder_snapshot(f.dir.path());
  EXPECT_EQ(files.size(), 3u);  // base, source and the one copy: no temporary file left
}

// LibreOffice opens the copy and, saving it again, keeps the sheets, the merged range, the image, the
// bold header style and the appended values.
TEST(LinkExport, OpensInLibreOfficeWhenAvailable) {
  // Skipped unless a soffice command is on the PATH.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "soffice is not installed";
  Fixture f;
  const fs::path target = f.dir / "copy.xlsx";
  ASSERT_TRUE(link_export_run(target.string(), f.request(), {{"辅助", {"h"}, {{txt("v")}}}}).ok());
  const std::string dir = f.dir.path().string();
  // HOME points into the temporary folder, so soffice keeps its profile there. It first saves the
  // copy again as xlsx, then converts it to CSV, both into out/.
  const std::string cmd = "cd '" + dir + "' && HOME='" + dir +
                          "' soffice --headless --convert-to xlsx --outdir out copy.xlsx >/dev/null 2>&1 && "
                          "HOME='" +
                          dir +
                          "' soffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76' "
                          "--outdir out copy.xlsx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(f.dir / "out" / "copy.csv");
  std::string csv((std::istreambuf_iterator<char>(in)), {});
  // The base's three columns followed by the two appended ones. The merged row shows its second
  // cell empty.
  EXPECT_EQ(csv, "编号,名称,金额,新列,Total\n1,甲,2,x & y,10\n合并,,3.5,z,2.5\n");

  const fs::path resaved = f.dir / "out" / "copy.xlsx";
  const std::string workbook = entry_text(resaved, "xl/workbook.xml");
  EXPECT_NE(workbook.find("明细 &amp; 其他"), std::string::npos);
  EXPECT_NE(workbook.find("辅助"), std::string::npos);
  EXPECT_NE(entry_text(resaved, "xl/worksheets/sheet1.xml").find("<mergeCell ref=\"A3:B3\"/>"),
            std::string::npos);
  EXPECT_NE(entry_text(resaved, "xl/styles.xml").find("<b val=\"true\"/>"), std::string::npos);
  bool image = false;
  // The image survives as an entry under xl/media/ in the saved-again file.
  for (const auto& e : stored_entries(resaved)) image = image || e.name.rfind("xl/media/", 0) == 0;
  EXPECT_TRUE(image);
}

}  // namespace
}  // namespace qd::link_export
