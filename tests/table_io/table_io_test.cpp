/*
 * Exercises read_table and export_tables against xlsx files built on disk with the fixture
 * helpers. read_table turns one sheet's header row, and the rows below it, into JSON text, which
 * is in shared form when long texts repeat. export_tables writes sheets to a new xlsx after
 * checking the target, Excel's row, column and text limits, and the fingerprints of the source
 * files. Expected JSON is assembled with cell_json in the writer's member order. Folder listings
 * taken before and after each refused export show that nothing was written.
 */
#include "table_io/table_io.h"

#include <gtest/gtest.h>

#include <fstream>

#include "records/json_writer.h"
#include "support/xlsx_fixture.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::table_io {
namespace {

using records::Cell;
namespace fs = std::filesystem;

// The text is inserted raw, so it must already be valid XML.
std::string istr(const std::string& ref, const std::string& text) {
  return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// value and formula are inserted raw, so a quote in them must be passed already JSON-escaped, as
// x\\\"y is below.
std::string cell_json(const std::string& value, const std::string& kind, const char* formula = nullptr) {
  return "{\"value\":\"" + value + "\",\"kind\":\"" + kind +
         "\",\"formula\":" + (formula ? "\"" + std::string(formula) + "\"" : std::string("null")) + "}";
}

// Maps each file name in dir to its bytes, so two listings are equal only if no file was added,
// removed or changed.
std::map<std::string, std::string> folder_files(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    std::ifstream in(e.path(), std::ios::binary);
    out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// book.xlsx has two sheets. First has headers in A1 and C1 only, a data row with a quoted text, a
// number and a formula with its cached value, and a row holding just spaces. Empty has no rows.
struct Tables : ::testing::Test {
  qd::test::TempDir dir;
  // dir must stay declared before book: members are initialised in declaration order, and book is
  // built from dir's path.
  fs::path book = dir / "book.xlsx";
  void SetUp() override {
    const std::string first = qd::test::sheet_xml(
        "<row r=\"1\">" + istr("A1", "Name") + istr("C1", "Price") + "</row>" + "<row r=\"2\">" +
        istr("A2", "x\"y") + "<c r=\"B2\"><v>3</v></c><c r=\"C2\"><f>B2*2</f><v>6</v></c></row>" +
        "<row r=\"3\">" + istr("A3", "  ") + "</row>");
    const std::string second = qd::test::sheet_xml("");
    qd::test::write_xlsx(book, qd::test::workbook({{"First", first, ""}, {"Empty", second, ""}}));
  }
};

// Long texts that repeat (in shared strings or inline) are written once; the text read plainly is
// the same table, and a table without repeats stays plain JSON.
TEST_F(Tables, RepeatedLongTextsAreWrittenOnceAndExpandToTheSameTable) {
  // In the table, a occurs three times and b four times, counting shared and inline copies, while
  // once occurs a single time.
  const std::string a(100, 'a'), b(70, 'b'), once(65, 'o');
  const std::string sst = "<sst><si><t>" + a + "</t></si><si><t>" + b + "</t></si></sst>";
  auto s = [](int i) { return "<c t=\"s\"><v>" + std::to_string(i) + "</v></c>"; };
  const std::string rows = "<row>" + istr("A1", "H") + istr("B1", "I") + "</row><row>" + s(0) +
                           istr("B2", once) + "</row><row>" + s(1) + s(0) + "</row><row>" + s(0) +
                           istr("B4", b) + "</row><row>" + s(1) + istr("B5", b) + "</row>";
  const auto path = dir / "repeats.xlsx";
  qd::test::write_xlsx(path, qd::test::minimal_workbook(qd::test::sheet_xml(rows), sst));
  auto got = read_table(path.string(), std::nullopt, 1);
  ASSERT_TRUE(got.ok()) << got.error();
  ASSERT_TRUE(json::is_shared_form(got->text));
  // a and b each appear in full once (b once as a shared string, once inline: two places).
  EXPECT_EQ(got->text.find(a), got->text.rfind(a));
  const std::string plain = json::expand_shared_form(got->text);
  const std::string want_rows = "[[" + cell_json(a, "text") + "," + cell_json(once, "text") + "],[" +
                                cell_json(b, "text") + "," + cell_json(a, "text") + "],[" +
                                cell_json(a, "text") + "," + cell_json(b, "text") + "],[" +
                                cell_json(b, "text") + "," + cell_json(b, "text") + "]]";
  // Header row 1 gives the labels H and I, and the four later rows expand to exactly the cells
  // listed in want_rows.
  EXPECT_NE(plain.find("\"headers\":[\"H\",\"I\"],\"rows\":" + want_rows + ",\"header\":1,"),
            std::string::npos)
      << plain;

  // A long text that occurs only once gives nothing to share, so the output stays plain JSON.
  qd::test::write_xlsx(path, qd::test::minimal_workbook(qd::test::sheet_xml(
                                 "<row>" + istr("A1", "H") + "</row><row>" + istr("A2", a) + "</row>")));
  auto single = read_table(path.string(), std::nullopt, 1);
  ASSERT_TRUE(single.ok()) << single.error();
  EXPECT_FALSE(json::is_shared_form(single->text));
}

TEST_F(Tables, ReadTableWritesTheDataTable) {
  auto got = read_table(book.string(), std::nullopt, 1);
  ASSERT_TRUE(got.ok()) << got.error();
  const std::string& json = got->text;
  // B1 is missing, so that header falls back to the letter B. The row of spaces is kept as text,
  // and its absent cells are filled as empty up to the header width.
  const std::string expected_rows = "[[" + cell_json("x\\\"y", "text") + "," + cell_json("3", "number") +
                                    "," + cell_json("6", "number", "B2*2") + "],[" + cell_json("  ", "text") +
                                    "," + cell_json("", "empty") + "," + cell_json("", "empty") + "]]";
  const std::string prefix =
      "{\"path\":\"" + book.string() +
      "\",\"active\":\"First\",\"sheets\":[\"First\",\"Empty\"],\"headers\":[\"Name\",\"B\","
      "\"Price\"],\"rows\":" +
      expected_rows + ",\"header\":1,\"fingerprint\":\"";
  ASSERT_EQ(json.substr(0, prefix.size()), prefix) << json;
  // What is left after the prefix is the 64-character fingerprint plus the closing quote and
  // brace.
  EXPECT_EQ(json.size(), prefix.size() + 64 + 2);
  EXPECT_EQ(json.substr(json.size() - 2), "\"}");
}

TEST_F(Tables, HeaderRowBounds) {
  struct Case {
    std::optional<std::string> sheet;
    size_t header;
    const char* rows;  // null: refused
  };
  // First has three rows. Header 3 leaves no data rows, header 2 makes the spaces row the only
  // data row, and header 4 is past the end. Header 0 is refused with the same message, and Empty
  // has no row to serve as a header.
  const Case cases[] = {
      {"First", 3, "[]"},    {"First", 2, "rows\":[[{\"value\":\"  \""},
      {"First", 4, nullptr}, {"First", 0, nullptr},
      {"Empty", 1, nullptr},
  };
  for (const auto& c : cases) {
    auto got = read_table(book.string(), c.sheet, c.header);
    if (!c.rows) {
      ASSERT_FALSE(got.ok()) << c.header;
      EXPECT_EQ(got.error(), "表头行超出数据范围");
      continue;
    }
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_NE(got->text.find(c.rows), std::string::npos) << got->text;
  }
  // A header of spaces is a label; the row as header row 3.
  auto third = read_table(book.string(), std::string("First"), 3);
  ASSERT_TRUE(third.ok());
  EXPECT_NE(third->text.find("\"headers\":[\"  \",\"B\",\"C\"],\"rows\":[],\"header\":3"), std::string::npos)
      << third->text;
}

TEST_F(Tables, ReadTablePassesTheLoaderMessages) {
  // No book.xls file exists, and the unsupported-type message is what comes back for that path.
  auto wrong_type = read_table((dir / "book.xls").string(), std::nullopt, 1);
  ASSERT_FALSE(wrong_type.ok());
  EXPECT_EQ(wrong_type.error(), "当前版本仅支持未加密 XLSX 文件");
  auto missing_sheet = read_table(book.string(), std::string("Nope"), 1);
  ASSERT_FALSE(missing_sheet.ok());
  EXPECT_FALSE(missing_sheet.error().empty());
}

Cell num(std::string v) {
  return Cell{std::move(v), "number", std::nullopt};
}
Cell txt(std::string v) {
  return Cell{std::move(v), "text", std::nullopt};
}

TEST_F(Tables, ExportWritesEverySheetAndReadsBack) {
  const fs::path out = dir / "out.xlsx";
  // 12.50 reads back as 12.5, while 12,50 comes back as text. The formula is kept with its value,
  // and the short second row is padded with empty cells to four columns.
  std::vector<records::ExportSheet> sheets = {
      {"结果",
       {"A", "B", "C", "D"},
       {{num("12.50"), num("12,50"), Cell{"3", "number", std::string("SUM(1,2)")},
         Cell{"", "empty", std::nullopt}},
        {Cell{"true", "bool", std::nullopt}, txt("t")}}},
      {"规则", {"h"}, {}},
  };
  // One source path does not exist, yet the export succeeds. Afterwards the folder holds only
  // book.xlsx and out.xlsx, so no temporary file is left.
  auto r = export_tables(out.string(), {book.string(), (dir / "gone.xlsx").string()}, sheets);
  ASSERT_TRUE(r.ok()) << r.error();
  auto back = read_table(out.string(), std::nullopt, 1);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_NE(back->text.find("\"sheets\":[\"结果\",\"规则\"],\"headers\":[\"A\",\"B\",\"C\",\"D\"]"),
            std::string::npos)
      << back->text;
  const std::string rows = "[[" + cell_json("12.5", "number") + "," + cell_json("12,50", "text") + "," +
                           cell_json("3", "number", "SUM(1,2)") + "," + cell_json("", "empty") + "],[" +
                           cell_json("true", "bool") + "," + cell_json("t", "text") + "," +
                           cell_json("", "empty") + "," + cell_json("", "empty") + "]]";
  EXPECT_NE(back->text.find("\"rows\":" + rows), std::string::npos) << back->text;
  EXPECT_EQ(folder_files(dir.path()).size(), 2u);
}

TEST_F(Tables, ExportRefusalsLeaveNoFile) {
  // taken.xlsx serves both as an existing target and as a file that a path tries to use as a
  // folder.
  std::ofstream(dir / "taken.xlsx") << "x";
  const records::ExportSheet ok_sheet{"S", {"h"}, {{txt("v")}}};
  struct Case {
    const char* label;
    std::string path;
    std::vector<records::ExportSheet> sheets;
    std::vector<std::string> sources;
    std::string message;  // "" : the system's text
  };
  const std::vector<records::ExportSheet> too_many_headers = {
      {"S", std::vector<std::string>(16385, "h"), {}}};
  // The first case pairs an existing target with too many headers, so the existing-target check
  // must win. 16385 is one column past 16384. 1048576 data rows plus the header row make 1048577
  // rows, one past 1048576. 32768 characters is one past the 32767 cell limit.
  const Case cases[] = {
      {"target exists, checked first",
       (dir / "taken.xlsx").string(),
       too_many_headers,
       {},
       "目标文件已存在，请另选文件名"},
      {"empty path", "", {ok_sheet}, {}, "无效路径"},
      {"bare file name", "no-folder-part.xlsx", {ok_sheet}, {}, ""},
      {"missing folder", (dir / "none" / "out.xlsx").string(), {ok_sheet}, {}, ""},
      {"too many headers",
       (dir / "out.xlsx").string(),
       too_many_headers,
       {},
       "结果超过Excel行列上限，请缩小数据范围"},
      {"row too wide",
       (dir / "out.xlsx").string(),
       {{"S", {}, {std::vector<Cell>(16385, txt(""))}}},
       {},
       "结果超过Excel行列上限，请缩小数据范围"},
      {"too many rows in a later sheet",
       (dir / "out.xlsx").string(),
       {ok_sheet, {"T", {}, std::vector<std::vector<Cell>>(1048576)}},
       {},
       "结果超过Excel行列上限，请缩小数据范围"},
      {"cell text too long",
       (dir / "out.xlsx").string(),
       {{"S", {"h"}, {{txt(std::string(32768, 'a'))}}}},
       {},
       "输出文本超过Excel单元格32767字符限制"},
      {"last component ..", (dir / "taken.xlsx" / "..").string(), {ok_sheet}, {}, "无效文件名"},
      {"last component .", (dir / "taken.xlsx" / ".").string(), {ok_sheet}, {}, "无效文件名"},
      {"sheet name refused", (dir / "out.xlsx").string(), {ok_sheet, {"s", {}, {}}}, {}, ""},
  };
  for (const auto& c : cases) {
    // Every refusal must leave the folder exactly as it was before, with no partial or temporary
    // file.
    auto before = folder_files(dir.path());
    auto r = export_tables(c.path, c.sources, c.sheets);
    ASSERT_FALSE(r.ok()) << c.label;
    if (!c.message.empty()) {
      EXPECT_EQ(r.error(), c.message) << c.label;
    } else {
      EXPECT_FALSE(r.error().empty()) << c.label;
    }
    EXPECT_EQ(folder_files(dir.path()), before) << c.label;
  }
}

// The tables are made from the files' contents: a file changed since it was read refuses the export,
// as the linked copy does, and nothing is written.
TEST_F(Tables, ExportChecksTheFilesItWasMadeFrom) {
  const fs::path other = dir / "other.xlsx";
  fs::copy_file(book, other);
  // other is a byte copy of book, so the same fingerprint fits both files.
  auto read_print = workbook_io::stream_fingerprint(book.string());
  ASSERT_TRUE(read_print.ok()) << read_print.error();
  const std::string print = *read_print;
  const std::string changed = "源文件已修改，请重新加载主表和来源表后再导出";
  const records::ExportSheet sheet{"S", {"h"}, {{txt("v")}}};
  struct Case {
    const char* label;
    std::vector<records::Source> unchanged;
    std::string message;  // "" : written; "system": the system's text
  };
  // A fingerprint that differs, or an empty one, refuses the export with the changed-file message.
  // A file that no longer exists yields a system error instead.
  const Case cases[] = {
      {"none to check", {}, ""},
      {"all as read", {{book.string(), print}, {other.string(), print}}, ""},
      {"a later file changed", {{book.string(), print}, {other.string(), std::string(64, '0')}}, changed},
      {"no fingerprint", {{book.string(), ""}}, changed},
      {"a file gone", {{(dir / "gone.xlsx").string(), print}}, "system"},
  };
  for (const auto& c : cases) {
    const fs::path out = dir / "checked.xlsx";
    auto before = folder_files(dir.path());
    auto r = export_tables(out.string(), {book.string()}, {sheet}, c.unchanged);
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok()) << c.label << ": " << r.error();
      EXPECT_TRUE(fs::exists(out)) << c.label;
      // Removing the written file keeps the target free for the next case.
      fs::remove(out);
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.label;
    if (c.message == "system") {
      EXPECT_FALSE(r.error().empty()) << c.label;
      EXPECT_NE(r.error(), changed) << c.label;
    } else {
      EXPECT_EQ(r.error(), c.message) << c.label;
    }
    EXPECT_EQ(folder_files(dir.path()), before) << c.label;
  }
  // A file changed on disk after it was read.
  std::ofstream(other, std::ios::app) << "x";
  // Appending one byte to other makes its recorded fingerprint stale, so the export is refused and
  // no file is created.
  auto r = export_tables((dir / "late.xlsx").string(), {}, {sheet},
                         {{book.string(), print}, {other.string(), print}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), changed);
  EXPECT_FALSE(fs::exists(dir / "late.xlsx"));
  // An existing target is still named first.
  auto taken = export_tables(book.string(), {}, {sheet}, {{other.string(), print}});
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error(), "目标文件已存在，请另选文件名");
}

TEST_F(Tables, ExportAcceptsTheLargestSheet) {
  const fs::path out = dir / "tall.xlsx";
  // 1048575 data rows plus the header row make exactly 1048576 rows, the limit, which must be
  // accepted.
  auto r =
      export_tables(out.string(), {}, {{"S", {"h"}, std::vector<std::vector<Cell>>(1048575, {txt("")})}});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace
}  // namespace qd::table_io
