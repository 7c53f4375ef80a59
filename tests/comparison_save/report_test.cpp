// The report workbook through the real dispatcher: the summary sheet, the detail lines of each mode,
// the filter and search, the sheet cut, and every refusal.
#include <filesystem>
#include <fstream>

#include "comparison/commands.h"
#include "comparison/harness.h"
#include "comparison/save.h"
#include "engine/compare_result.h"
#include "records/records_json.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::vector<std::string>>;

// Builds the export_report argument; the defaults ask for every line with no search.
std::string report(const fs::path& path, const std::string& filter = "all", const std::string& search = "") {
  return "{\"path\":" + q(path.string()) + ",\"filter\":" + q(filter) + ",\"search\":" + q(search) + "}";
}

// One text cell at 0-based row and column; version is the side's version the edit is based on,
// rising by one per edit in these tests.
std::string edit_cell(const std::string& side, size_t row, size_t col, const std::string& value,
                      uint64_t version) {
  return "{\"side\":" + q(side) + ",\"request\":{\"action\":\"cells\",\"row\":" + std::to_string(row) +
         ",\"col\":" + std::to_string(col) + ",\"count\":0,\"values\":[[{\"value\":" + q(value) +
         ",\"kind\":\"text\"}]],\"version\":" + std::to_string(version) + "}}";
}

// On failure this records the error and returns an empty Book, so the caller's later checks fail
// instead of dereferencing a failed result.
workbook_io::Book read_sheet(const fs::path& path, const std::string& sheet) {
  auto book = workbook_io::load_xlsx_sheet(path.string(), sheet);
  EXPECT_TRUE(book.ok()) << sheet << ": " << (book.ok() ? "" : book.error());
  return book.ok() ? std::move(*book) : workbook_io::Book{};
}

// Reads the first `columns` cells of a row as plain text through cell_at.
std::vector<std::string> row_values(const engine::SheetModel& s, size_t row, size_t columns) {
  std::vector<std::string> out;
  for (size_t c = 0; c < columns; ++c) out.push_back(engine::cell_at(s, row, c).value);
  return out;
}

// The detail lines of one sheet (below its header row), each of 18 texts.
Lines detail_lines(const fs::path& path, const std::string& sheet) {
  // r starts at 1 to skip the kHeaders row that heads every detail sheet.
  workbook_io::Book book = read_sheet(path, sheet);
  Lines lines;
  for (size_t r = 1; r < book.sheet.row_count(); ++r) lines.push_back(row_values(book.sheet, r, 18));
  return lines;
}

// Every loaded Book lists all sheet names, and the summary sheet is present in every report, so
// loading it yields the names.
std::vector<std::string> sheet_names(const fs::path& path) {
  return read_sheet(path, "比较汇总").sheets;
}

// The 18 detail columns; the tests index them: 0 type, 1 key or row label, 2 field, 3-6 current
// and original rows, 7-8 columns, 9-10 values, 11-12 kinds, 13-14 record presence, 15 reason or
// count, 16-17 all occurrence rows.
const std::vector<std::string> kHeaders = {
    "类型",     "主键/值",    "字段",       "左当前行",  "右当前行",     "左原始行",
    "右原始行", "左列",       "右列",       "左值",      "右值",         "左类型",
    "右类型",   "左记录存在", "右记录存在", "原因/次数", "左全部出现行", "右全部出现行"};

class ReportTest : public CommandTest {
 protected:
  void load_sides(const std::vector<std::vector<std::string>>& left,
                  const std::vector<std::vector<std::string>>& right) {
    write_sheet(dir / "left.xlsx", left);
    write_sheet(dir / "right.xlsx", right);
    ASSERT_EQ(load("left", dir / "left.xlsx").substr(0, 3), "ok:");
    ASSERT_EQ(load("right", dir / "right.xlsx").substr(0, 3), "ok:");
  }
  // Returns a bool so callers can ASSERT_TRUE on it; a failed answer is printed beside the check.
  bool compared(const std::string& args) {
    std::string answer = run("run_compare", args);
    EXPECT_EQ(answer.substr(0, 3), "ok:") << answer;
    return answer.starts_with("ok:");
  }
  std::string export_to(const std::string& name, const std::string& filter = "all",
                        const std::string& search = "") {
    return run("export_report", report(dir / name, filter, search));
  }
};

// Left 3 columns, right 5: rows 1 and 2 the same, row 3 differs in B and has D and E only on the right.
class PositionReport : public ReportTest {
 protected:
  // Row 3 is 3 cells long on the left and 5 on the right, so column pairs D and E exist only on
  // the right.
  void SetUp() override {
    load_sides({{"h1", "h2", "h3"}, {"a", "b", "c"}, {"d", "e", "f"}},
               {{"h1", "h2", "h3"}, {"a", "b", "c"}, {"d", "E", "f", "x", "y"}});
  }
};

TEST_F(PositionReport, SummarySheet) {
  // One edit before the comparison, so the versions differ.
  ASSERT_EQ(run("edit", edit_cell("left", 2, 0, "d", 0)).substr(0, 3), "ok:");
  ASSERT_TRUE(compared(compare_rules("position")));
  ASSERT_EQ(export_to("r.xlsx", "diff", "E"), "ok:null");
  workbook_io::Book book = read_sheet(dir / "r.xlsx", "比较汇总");
  EXPECT_EQ(book.sheets, (std::vector<std::string>{"比较汇总", "比较明细1"}));
  const auto& s = book.sheet;
  auto fp = [](const fs::path& p) { return *workbook_io::stream_fingerprint(p.string()); };
  std::string rules_text;
  std::map<std::string, size_t> counts;
  {
    auto ws = state->workspace.lock();
    records::rules_to_json(rules_text, (*ws)->result->rules);
    counts = (*ws)->result->counts;
  }
  // Thirteen labelled rows, then two blank rows; the count table starts at row index 15.
  const std::vector<std::vector<std::string>> expected = {
      {"产品", "衡镜 Quandrel"},
      {"模式", "position"},
      {"左侧文件", (dir / "left.xlsx").string()},
      {"右侧文件", (dir / "right.xlsx").string()},
      {"左侧指纹", fp(dir / "left.xlsx")},
      {"右侧指纹", fp(dir / "right.xlsx")},
      {"左侧Sheet", "Sheet1"},
      {"右侧Sheet", "Sheet1"},
      {"左副本版本", "1"},
      {"右副本版本", "0"},
      {"导出筛选", "diff"},
      {"查找条件", "E"},
      {"规则", rules_text},
      {"", ""},
      {"", ""},
  };
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(row_values(s, r, 2), expected[r]) << "row " << r + 1;
  // A rules text this short fits in one cell, so the cell right of it stays empty.
  EXPECT_EQ(engine::cell_at(s, 12, 2).kind, "empty") << "a short rules text stays in B13";
  // 15 fixed rows plus one row per key of counts.
  ASSERT_EQ(s.row_count(), 15 + counts.size());
  size_t r = 15;
  // std::map walks its keys in ascending order, the same order the report writes them.
  for (const auto& [key, count] : counts) {
    EXPECT_EQ(engine::cell_at(s, r, 0).value, key);
    EXPECT_EQ(engine::cell_at(s, r, 1).value, std::to_string(count));
    EXPECT_EQ(engine::cell_at(s, r, 1).kind, "number");
    ++r;
  }
  EXPECT_EQ(engine::cell_at(s, 15, 0).value, "cells") << "keys in ascending order";
}

TEST_F(PositionReport, DetailLinesOfFieldsAndColumnPairs) {
  ASSERT_TRUE(compared(compare_rules("position")));
  ASSERT_EQ(export_to("r.xlsx"), "ok:null");
  workbook_io::Book book = read_sheet(dir / "r.xlsx", "比较明细1");
  EXPECT_EQ(row_values(book.sheet, 0, 18), kHeaders);
  Lines lines = detail_lines(dir / "r.xlsx", "比较明细1");
  // 13 = rows 1 and 2 equal, 5 column pairs each (10 lines), plus row 3's three differing fields
  // B, D and E.
  ASSERT_EQ(lines.size(), 13u) << "two same rows of 5 column pairs, three differing fields";
  using L = std::vector<std::string>;
  // The first same row: columns A to C from both sides, D and E only on the right.
  EXPECT_EQ(lines[0], (L{"same", "第 1 行", "A", "1", "1", "1", "1", "A", "A", "h1", "h1", "text", "text",
                         "true", "true", "", "", ""}));
  // Pair D: the left has no column D, so its column letter, value and kind are empty, while the
  // right's D1 is an empty cell.
  EXPECT_EQ(lines[3], (L{"same", "第 1 行", "", "1", "1", "1", "1", "", "D", "", "", "", "empty", "true",
                         "true", "", "", ""}));
  EXPECT_EQ(lines[4][8], "E");
  EXPECT_EQ(lines[9][3], "2");
  // The differing row: one line per field, in order.
  EXPECT_EQ(lines[10], (L{"modified", "第 3 行", "B", "3", "3", "3", "3", "B", "B", "e", "E", "text", "text",
                          "true", "true", "", "", ""}));
  // An empty left D against "x" on the right is a difference, giving one line even though the left
  // has no column D.
  EXPECT_EQ(lines[11], (L{"modified", "第 3 行", "D", "3", "3", "3", "3", "D", "D", "", "x", "empty", "text",
                          "true", "true", "", "", ""}));
  EXPECT_EQ(lines[12][2], "E");
}

TEST_F(PositionReport, FilterAndSearch) {
  ASSERT_TRUE(compared(compare_rules("position")));
  struct Case {
    const char* filter;
    const char* search;
    size_t lines;  // 0: no detail sheet at all
  } cases[] = {
      {"all", "", 13},     {"diff", "", 3},   {"same", "", 10},
      {"modified", "", 3}, {"same", "H1", 5},  // case-insensitive over the cells
      {"all", "第 2", 5},                      // the label
      {"diff", "zzz", 0},  {"added", "", 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::string name = "f" + std::to_string(n++) + ".xlsx";
    ASSERT_EQ(export_to(name, c.filter, c.search), "ok:null") << c.filter;
    // No matching line means the workbook holds only the summary sheet.
    if (c.lines == 0) {
      EXPECT_EQ(sheet_names(dir / name), std::vector<std::string>{"比较汇总"}) << c.filter << "/" << c.search;
    } else {
      EXPECT_EQ(detail_lines(dir / name, "比较明细1").size(), c.lines) << c.filter << "/" << c.search;
    }
  }
}

TEST_F(PositionReport, RefusalsLeaveNoFile) {
  // An existing file, to show that export refuses to overwrite it.
  std::ofstream(dir / "taken.xlsx") << "x";
  // Before any comparison there is no result, which is refused with the same text as a stale
  // result.
  EXPECT_EQ(export_to("r.xlsx"), "err:编辑或配置变化后请先重新对比") << "no result yet";
  ASSERT_TRUE(compared(compare_rules("position")));
  EXPECT_EQ(export_to("r.xls"), "err:请保存为 .xlsx");
  EXPECT_EQ(export_to("taken.xlsx"), "err:目标文件已存在，请另选新文件名，以保护已有数据");
  // LEFT.xlsx differs from the loaded left.xlsx only in case and is still refused, since
  // normalize_path lowercases paths, as the NormalizePath test shows.
  EXPECT_EQ(export_to("LEFT.xlsx"), "err:不能覆盖输入源文件，请另选路径");

  // An edit after the comparison makes the result stale.
  ASSERT_EQ(run("edit", edit_cell("right", 0, 0, "z", 0)).substr(0, 3), "ok:");
  EXPECT_EQ(export_to("r.xlsx"), "err:编辑或配置变化后请先重新对比");
  ASSERT_EQ(run("edit", R"({"side":"right","request":{"action":"undo","row":0,"col":0,"count":0,"values":[],)"
                        R"("version":1}})")
                .substr(0, 3),
            "ok:");
  // The undo raises the right version to 2, so the result stays stale until compared again.
  EXPECT_EQ(export_to("r.xlsx"), "err:编辑或配置变化后请先重新对比") << "undo raises the version too";
  ASSERT_TRUE(compared(compare_rules("position")));

  // A source rewritten on disk.
  write_sheet(dir / "left.xlsx", {{"changed"}});
  // The result is current, but the left file's fingerprint no longer matches the loaded one, so
  // the export is refused.
  EXPECT_EQ(export_to("r.xlsx"), "err:源文件 left.xlsx 已被外部修改，请先另存编辑数据，再重新打开源文件");
  // None of the refusals above wrote the target.
  EXPECT_FALSE(fs::exists(dir / "r.xlsx"));
}

TEST_F(PositionReport, Cancellation) {
  ASSERT_TRUE(compared(compare_rules("position")));
  // With "all" the flag is met while writing lines; "added" has no lines in position mode, so the
  // save step itself must notice the flag.
  for (const char* filter : {"all", "added"}) {  // lines to write, and none (the save sees the flag)
    state->cancel_requested.store(true);
    // Called directly, past the dispatcher, which clears the flag, as the next check shows.
    auto answer = comparison::export_report(*state, (dir / "c.xlsx").string(), filter, "");
    ASSERT_FALSE(answer.ok()) << filter;
    EXPECT_EQ(answer.error(), "导出已取消") << filter;
    EXPECT_FALSE(fs::exists(dir / "c.xlsx"));
  }
  EXPECT_EQ(run("export_report", report(dir / "c.xlsx")), "ok:null") << "the dispatcher clears the flag";
  // The export leaves the workspace as it was: the result current, the copies and their saved state.
  EXPECT_EQ(run("detail", R"({"index":0})").substr(0, 3), "ok:");
  std::string meta = run("get_meta", R"({"side":"left","header":1})");
  // Version 0 and not dirty: the cancelled and completed exports changed neither copy.
  EXPECT_NE(meta.find(R"("version":0,"dirty":false,"undo":0,"redo":0)"), std::string::npos) << meta;
}

TEST_F(ReportTest, KeyModeAddedDeletedAndInsertedRows) {
  load_sides({{"id", "v"}, {"1", "a"}}, {{"id", "v"}, {"1", "a"}, {"2", "b"}});
  // A row inserted into the left copy after loading.
  ASSERT_EQ(run("edit", R"({"side":"left","request":{"action":"insertRows","row":2,"col":0,"count":1,)"
                        R"("values":[],"version":0}})")
                .substr(0, 3),
            "ok:");
  // The inserted row 3 becomes record 3 with id 3 and value "c".
  ASSERT_EQ(run("edit", R"({"side":"left","request":{"action":"cells","row":2,"col":0,"count":0,"values":)"
                        R"([[{"value":"3","kind":"number"},{"value":"c","kind":"text"}]],"version":1}})")
                .substr(0, 3),
            "ok:");
  ASSERT_TRUE(compared(compare_rules("key",
                                     R"([{"left":0,"right":0,"key":true,"enabled":true,"kind":"auto"},)"
                                     R"({"left":1,"right":1,"key":false,"enabled":true,"kind":"auto"}])",
                                     0, 0, 1, 2)));
  ASSERT_EQ(export_to("k.xlsx", "diff"), "ok:null");
  Lines lines = detail_lines(dir / "k.xlsx", "比较明细1");
  // Record 2 exists only on the right (added) and record 3 only on the left (deleted); two
  // mappings each make 4 lines.
  ASSERT_EQ(lines.size(), 4u) << "two records, one line per mapping";
  std::map<std::string, std::vector<std::string>> by_key;
  // The type and field letter together are unique here, so they index the lines.
  for (const auto& l : lines) by_key[l[0] + l[2]] = l;
  using L = std::vector<std::string>;
  // The added record exists only on the right, at current and original row 3; every left field is
  // empty and left presence is false.
  EXPECT_EQ(by_key["addedA"], (L{"added", "2", "A", "", "3", "", "3", "A", "A", "", "2", "", "number",
                                 "false", "true", "", "", ""}));
  EXPECT_EQ(by_key["addedB"][10], "b");
  // The deleted record's row was inserted after loading, so it has no original row and that column
  // holds a fixed text instead.
  EXPECT_EQ(by_key["deletedB"], (L{"deleted", "3", "B", "3", "", "会话新增", "", "B", "B", "c", "", "text",
                                   "", "true", "false", "", "", ""}));
}

TEST_F(ReportTest, SetModeOccurrenceLists) {
  // A header row, then x at row indexes 1, 4 and 9.
  load_sides({{"v"}, {"x"}, {"y"}, {"y"}, {"x"}, {"y"}, {"y"}, {"y"}, {"y"}, {"x"}}, {{"v"}, {"x"}, {"y"}});
  ASSERT_TRUE(compared(compare_rules("set", "[]", 0, 0, 1, 2)));
  // x (3 against 1) and y (6 against 1) both differ in count; the search "x" leaves one line.
  ASSERT_EQ(export_to("s.xlsx", "count", "x"), "ok:null");
  Lines lines = detail_lines(dir / "s.xlsx", "比较明细1");
  ASSERT_EQ(lines.size(), 1u);
  // The left x occurrences at row indexes 1, 4 and 9 are listed 1-based as 2, 5 and 10.
  EXPECT_EQ(lines[0][16], "2,5,10");
  EXPECT_EQ(lines[0][17], "2");
  EXPECT_EQ(lines[0][7], "A");
  EXPECT_EQ(lines[0][9], "x");
}

TEST_F(ReportTest, SetModeWholeLines) {
  // Column B holds the compared values; x twice on the left, y only on the right.
  load_sides({{"h", "v"}, {"1", "x"}, {"2", "x"}}, {{"h", "v"}, {"3", "y"}});
  ASSERT_TRUE(compared(compare_rules("set", "[]", 1, 1, 1, 2)));
  ASSERT_EQ(export_to("s.xlsx"), "ok:null");
  Lines lines = detail_lines(dir / "s.xlsx", "比较明细1");
  // Set mode compares one column, so each distinct value gives one line.
  ASSERT_EQ(lines.size(), 2u) << "one line per record: the one column pair of set mode";
  std::map<std::string, std::vector<std::string>> by_status;
  for (const auto& l : lines) by_status[l[0]] = l;
  using L = std::vector<std::string>;
  // The reason text is not fixed by this test, so each line is checked against its own.
  const std::string x_reason = by_status["deleted"][15];
  // Deleted x: the first left occurrence is row 2, and all left occurrences are rows 2 and 3.
  EXPECT_EQ(by_status["deleted"], (L{"deleted", "x", "B", "2", "", "2", "", "B", "B", "x", "", "text", "",
                                     "true", "false", x_reason, "2,3", ""}));
  EXPECT_EQ(by_status["added"], (L{"added", "y", "B", "", "2", "", "2", "B", "B", "", "y", "", "text",
                                   "false", "true", by_status["added"][15], "", "2"}));
}

TEST_F(ReportTest, KeyModeFieldsAndMappingsOfBuiltLines) {
  load_sides({{"id", "a", "b", "c"}, {"1", "p", "q", "r"}, {"2", "s", "t", "u"}},
             {{"id", "a", "b", "c"}, {"1", "p", "Q", "r"}, {"2", "s", "t", "u"}});
  // A key pair that is not compared (still reported), a compared pair, a pair switched off (left out), and
  // another compared pair, in that order.
  ASSERT_TRUE(compared(compare_rules("key",
                                     R"([{"left":0,"right":0,"key":true,"enabled":false,"kind":"auto"},)"
                                     R"({"left":2,"right":2,"key":false,"enabled":true,"kind":"auto"},)"
                                     R"({"left":3,"right":3,"key":false,"enabled":false,"kind":"auto"},)"
                                     R"({"left":1,"right":1,"key":false,"enabled":true,"kind":"auto"}])",
                                     0, 0, 1, 2)));
  ASSERT_EQ(export_to("k.xlsx", "all"), "ok:null");
  Lines lines = detail_lines(dir / "k.xlsx", "比较明细1");
  using L = std::vector<std::string>;
  // Record 1 differs in b: one line for that field. Record 2 is the same: one line per reported pair.
  ASSERT_EQ(lines.size(), 4u);
  // Record 1's only line is the differing field b, column C, with q against Q.
  EXPECT_EQ(lines[0][0], "modified");
  EXPECT_EQ(lines[0][7], "C");
  EXPECT_EQ(lines[0][9], "q");
  EXPECT_EQ(lines[0][10], "Q");
  // The label is taken as written, so the checks below pin only its sameness across record 2's
  // lines.
  const std::string label = lines[1][1];
  // Record 2's lines follow the mapping order: the key pair A (reported though not compared), then
  // C, then B; the switched-off pair D is absent.
  EXPECT_EQ(lines[1], (L{"same", label, "A", "3", "3", "3", "3", "A", "A", "2", "2", "number", "number",
                         "true", "true", "", "", ""}));
  EXPECT_EQ(lines[2], (L{"same", label, "C", "3", "3", "3", "3", "C", "C", "t", "t", "text", "text", "true",
                         "true", "", "", ""}));
  EXPECT_EQ(lines[3], (L{"same", label, "B", "3", "3", "3", "3", "B", "B", "s", "s", "text", "text", "true",
                         "true", "", "", ""}));
}

TEST_F(ReportTest, SheetsAreCutAtTheLineLimit) {
  // Five equal single-column rows give five same lines in position mode.
  load_sides({{"1"}, {"2"}, {"3"}, {"4"}, {"5"}}, {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
  ASSERT_TRUE(compared(compare_rules("position")));
  struct Case {
    size_t limit;
    std::vector<size_t> per_sheet;
  } cases[] = {{2, {2, 2, 1}}, {5, {5}}, {4, {4, 1}}, {1, {1, 1, 1, 1, 1}}};
  int n = 0;
  for (const auto& c : cases) {
    fs::path path = dir / ("cut" + std::to_string(n++) + ".xlsx");
    auto answer = comparison::export_report_cut(*state, path.string(), "all", "", c.limit);
    ASSERT_TRUE(answer.ok()) << answer.error();
    std::vector<std::string> names{"比较汇总"};
    size_t line = 0;
    for (size_t k = 0; k < c.per_sheet.size(); ++k) {
      std::string name = "比较明细" + std::to_string(k + 1);
      names.push_back(name);
      // Each detail sheet repeats the header row.
      EXPECT_EQ(row_values(read_sheet(path, name).sheet, 0, 18), kHeaders) << name;
      Lines lines = detail_lines(path, name);
      ASSERT_EQ(lines.size(), c.per_sheet[k]) << "limit " << c.limit << " " << name;
      // The row labels count on across the sheets, so the lines keep their order across cuts.
      for (const auto& l : lines) EXPECT_EQ(l[1], "第 " + std::to_string(++line) + " 行");
    }
    EXPECT_EQ(sheet_names(path), names) << "limit " << c.limit;
  }
}

TEST_F(ReportTest, LongRulesTextContinuesToTheRight) {
  load_sides({{"a"}}, {{"a"}});
  // Many mappings (position mode does not use them), kinds of non-ASCII text so cuts fall between
  // multi-byte characters.
  std::string mappings = "[";
  // 900 mappings with non-ASCII kind names make a rules text far longer than one 32767-character
  // cell.
  for (int i = 0; i < 900; ++i) {
    if (i) mappings += ",";
    mappings += R"({"left":)" + std::to_string(i) + R"(,"right":)" + std::to_string(i) +
                R"(,"key":false,"enabled":true,"kind":"数值比较)" + std::to_string(i) + "\"}";
  }
  mappings += "]";
  ASSERT_TRUE(compared(compare_rules("position", mappings)));
  std::string rules_text;
  {
    auto ws = state->workspace.lock();
    records::rules_to_json(rules_text, (*ws)->result->rules);
  }
  // More than two full cells of bytes, so the text cannot fit in one cell.
  ASSERT_GT(rules_text.size(), 2u * 32767);
  ASSERT_EQ(export_to("long.xlsx"), "ok:null");
  const auto& s = read_sheet(dir / "long.xlsx", "比较汇总").sheet;
  std::string joined;
  size_t pieces = 0;
  // The rules text starts in the second column and continues right until the first empty cell.
  for (size_t c = 1; c < s.column_count() && engine::cell_at(s, 12, c).kind != "empty"; ++c, ++pieces) {
    std::string piece = engine::cell_at(s, 12, c).value;
    size_t points = 0;
    // Counts UTF-8 characters: each byte that is not a continuation byte (10xxxxxx) starts one.
    for (unsigned char ch : piece) points += (ch & 0xC0) != 0x80;
    EXPECT_LE(points, 32767u);
    // Every piece before the last holds exactly 32767 characters, so the cuts count characters,
    // not bytes.
    if (c + 1 < s.column_count() && engine::cell_at(s, 12, c + 1).kind != "empty") {
      EXPECT_EQ(points, 32767u) << "only the last piece is shorter";
    }
    joined += piece;
  }
  EXPECT_GE(pieces, 2u);
  // The joined pieces equal the rules text, so no character was split or lost at a cut.
  EXPECT_EQ(joined, rules_text);
}

TEST_F(ReportTest, TextOverTheCellLimitFailsTheWholeExport) {
  // Each key text is under 32767 characters, but the two together make 40000.
  std::string a(20000, 'a'), b(20000, 'b');
  load_sides({{"k1", "k2", "v"}, {a, b, "1"}}, {{"k1", "k2", "v"}, {a, b, "2"}});
  ASSERT_TRUE(compared(compare_rules("key",
                                     R"([{"left":0,"right":0,"key":true,"enabled":true,"kind":"auto"},)"
                                     R"({"left":1,"right":1,"key":true,"enabled":true,"kind":"auto"},)"
                                     R"({"left":2,"right":2,"key":false,"enabled":true,"kind":"auto"}])",
                                     0, 0, 1, 2)));
  EXPECT_EQ(export_to("big.xlsx"), "err:输出文本超过Excel单元格32767字符限制");
  // The failed export leaves no partial file behind.
  EXPECT_FALSE(fs::exists(dir / "big.xlsx"));
}

}  // namespace
}  // namespace qd::test
