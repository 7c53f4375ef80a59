// Small packages that amplify: cells that repeat long texts, parts that hold what no sheet uses, a
// text far past the cell limit, blank space in the sheet's data. Each must be read (or refused)
// without the amplified size ever being made: the bytes this thread asks for stay within a bound far
// below it, and the working copy holds a repeated text once.
#include <atomic>
#include <string>
#include <vector>

#include "comparison/harness.h"
#include "hostile/allocation_hook.h"
#include "records/json_writer.h"
#include "table_io/table_io.h"
#include "workbook_io/internal/sheet_reader.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::test {
namespace {

constexpr size_t kMB = size_t{1} << 20;

// The shared strings part of some texts, and more items after them.
std::string sst(const std::vector<std::string>& texts, const std::string& more = "") {
  std::string out = "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const auto& t : texts) out += "<si><t>" + t + "</t></si>";
  return out + more + "</sst>";
}

// `rows` rows of `cols` cells, cell (r, c) the shared string `pick(r, c)`.
template <class Pick>
std::string shared_rows(size_t rows, size_t cols, Pick pick) {
  std::string out;
  for (size_t r = 0; r < rows; ++r) {
    out += "<row>";
    for (size_t c = 0; c < cols; ++c) out += "<c t=\"s\"><v>" + std::to_string(pick(r, c)) + "</v></c>";
    out += "</row>";
  }
  return out;
}

std::string repeated(const std::string& unit, size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

class Amplification : public CommandTest {
 protected:
  void SetUp() override {
    // One parsing thread: the bytes asked for are counted on this one.
    workbook_io::internal::set_reader_tuning(1, 0);
  }
  void TearDown() override {
    workbook_io::internal::set_reader_tuning(0, 0);
    table_io::set_text_budget(0);
  }
  // A call's outcome with the bytes this thread asked for while it ran.
  template <class F>
  auto counted(F f, size_t& bytes) {
    const size_t before = allocated_bytes;
    auto r = f();
    bytes = allocated_bytes - before;
    return r;
  }
  // The bytes a load of a workbook of one cell asks for (its buffers and readers).
  size_t load_baseline() {
    const auto path = dir / "one_cell.xlsx";
    write_xlsx(path, minimal_workbook(sheet_xml("<row><c t=\"s\"><v>0</v></c></row>"), sst({"x"})));
    size_t bytes = 0;
    EXPECT_TRUE(
        counted([&] { return workbook_io::load_xlsx_sheet(path.string(), std::nullopt); }, bytes).ok());
    return bytes;
  }
};

TEST_F(Amplification, RepeatedLongTextsAreKeptOnceInTheTableAndItsAnswer) {
  std::string wide;  // 1,000 characters of three bytes
  for (int i = 0; i < 1000; ++i) wide += "述";
  std::vector<std::string> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back(std::to_string(i) + wide);
  const std::string longest(32767, 'x');
  struct Case {
    const char* what;
    Parts package;
    size_t rows;                  // data rows below the header
    std::string first;            // value of the first data cell
    size_t plain_bytes_at_least;  // the table's JSON text written cell by cell
  };
  const std::vector<Case> cases = {
      {"a catalogue: 20,000 rows × 5 columns of 50 shared texts of 1,000 characters",
       minimal_workbook(sheet_xml(shared_rows(20001, 5, [](size_t r, size_t c) { return (r * 7 + c) % 50; })),
                        sst(fifty)),
       20000, fifty[7], 300'000'000},
      {"one shared text of 32,767 characters in 100,000 rows",
       minimal_workbook(sheet_xml(shared_rows(100001, 1, [](size_t, size_t) { return 0; })), sst({longest})),
       100000, longest, 3'200'000'000},
      {"one inline text of 32,767 characters in 2,000 rows",
       minimal_workbook(
           sheet_xml(repeated("<row><c t=\"inlineStr\"><is><t>" + longest + "</t></is></c></row>", 2001))),
       2000, longest, 64'000'000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "repeats.xlsx";
    write_xlsx(path, c.package);
    size_t loading = 0;
    auto book = counted([&] { return workbook_io::load_xlsx_sheet(path.string(), std::nullopt); }, loading);
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_LT(book->sheet.memory_bytes(), 16 * kMB);
    EXPECT_LT(loading, 48 * kMB);

    size_t reading = 0;
    auto table = counted([&] { return table_io::read_table(path.string(), std::nullopt, 1); }, reading);
    ASSERT_TRUE(table.ok()) << table.error();
    EXPECT_LT(reading, 48 * kMB);
    ASSERT_TRUE(json::is_shared_form(table->text));
    // The plain JSON text, counted piece by piece and never made: the same table cell by cell.
    size_t plain = 0;
    std::string head;
    json::expand_shared_form(table->text, [&](std::string_view piece) {
      plain += piece.size();
      if (head.size() < 200000) head.append(piece.substr(0, 200000));
    });
    EXPECT_GE(plain, c.plain_bytes_at_least);
    std::string first_cell = "\"rows\":[[{\"value\":";
    json::put_string(first_cell, c.first);
    first_cell += ",\"kind\":\"text\",\"formula\":null}";
    EXPECT_NE(head.find(first_cell), std::string::npos);
  }
}

TEST_F(Amplification, WhatNoSheetUsesIsNotReadAndATextPastTheLimitIsRefusedEarly) {
  workbook_io::internal::set_reader_tuning(1, 0, 0, kMB);
  const std::string sixteen_mb(16 * kMB, 'a');
  struct Case {
    const char* what;
    Parts package;
    std::string want;  // "" when the sheet loads
    size_t bound;      // bytes asked for
  };
  const std::vector<Case> cases = {
      {"2,000,000 shared strings of which the sheet uses two",
       minimal_workbook(sheet_xml("<row><c t=\"s\"><v>0</v></c><c t=\"s\"><v>1</v></c></row>"),
                        sst({"first", "second"}, repeated("<si><t>a</t></si>", 2000000))),
       "", 4 * kMB},
      {"an unused shared string of 16 MiB",
       minimal_workbook(sheet_xml("<row><c t=\"s\"><v>0</v></c></row>"), sst({"used", sixteen_mb})), "",
       4 * kMB},
      {"a used shared string of 16 MiB",
       minimal_workbook(sheet_xml("<row><c t=\"s\"><v>0</v></c></row>"), sst({sixteen_mb})),
       "xl/worksheets/sheet1.xml：单元格 A1 的文本超过Excel单元格32767字符上限", 8 * kMB},
      {"8 MiB of blank space in the sheet's data, before its row",
       minimal_workbook(sheet_xml(repeated(" \n\t ", 2 * kMB) + "<row><c t=\"s\"><v>0</v></c></row>" +
                                  repeated("  ", 4 * kMB)),
                        sst({"used"})),
       "", 4 * kMB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "unused.xlsx";
    write_xlsx(path, c.package);
    size_t bytes = 0;
    auto book = counted([&] { return workbook_io::load_xlsx_sheet(path.string(), std::nullopt); }, bytes);
    EXPECT_LT(bytes, c.bound);
    if (!c.want.empty()) {
      ASSERT_FALSE(book.ok());
      EXPECT_EQ(book.error(), c.want);
      continue;
    }
    ASSERT_TRUE(book.ok()) << book.error();
    const auto first = book->sheet.view(0, 0).value;
    EXPECT_TRUE(first == "first" || first == "used") << first;
  }
}

// `count` distinct texts of 32,767 characters.
std::vector<std::string> distinct_texts(size_t count) {
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    std::string n = std::to_string(i);
    texts.push_back(std::string(32767 - n.size(), static_cast<char>('a' + i % 26)) + n);
  }
  return texts;
}

TEST_F(Amplification, ATableWhoseTextPassesTheBudgetIsRefusedNamingTheSheetAndTheLimit) {
  table_io::set_text_budget(kMB);
  const std::vector<std::string> texts = distinct_texts(200);
  const auto path = dir / "budget.xlsx";
  // 200 distinct texts of 32 KB: 6.5 MB, past the budget. They are measured before any is stored: the
  // refusal asks for less memory than the budget.
  write_xlsx(path, minimal_workbook(sheet_xml(shared_rows(201, 1, [](size_t r, size_t) { return r % 200; })),
                                    sst(texts)));
  const size_t baseline = load_baseline();
  size_t bytes = 0;
  auto direct = counted([&] { return table_io::read_table(path.string(), std::nullopt, 1); }, bytes);
  ASSERT_FALSE(direct.ok());
  EXPECT_LT(bytes, baseline + kMB);
  std::string refused = run("read_table", "{\"path\":" + q(path.string()) + ",\"header\":1}");
  EXPECT_EQ(refused, "err:工作表“Sheet1”的单元格文本超过表格读取上限 1 MB（重复的长文本只计一次），无法读取");
  // Ten of them in 4,000 rows: 320 KB once each, though 131 MB cell by cell.
  write_xlsx(path, minimal_workbook(sheet_xml(shared_rows(4001, 1, [](size_t r, size_t) { return r % 10; })),
                                    sst(texts)));
  std::string read = run("read_table", "{\"path\":" + q(path.string()) + ",\"header\":1}");
  ASSERT_EQ(read.substr(0, 3), "ok:") << read.substr(0, 300);
  EXPECT_LT(read.size(), 2 * kMB);
}

// The texts a load may hold are counted as they are read, and a sheet past the budget is refused
// there: shared strings are measured before any is stored when their part could pass what is left,
// the cells' own texts are counted as the rows come in, and the texts of shared formulas before they
// are made. Only the rows from the budget's first row on count.
TEST_F(Amplification, TheTextBudgetIsCountedAsTheTextsAreRead) {
  workbook_io::internal::set_reader_tuning(1, 64 * 1024);
  const size_t baseline = load_baseline();
  const std::vector<std::string> texts = distinct_texts(200);  // 6.5 MB of text in all
  std::string inline_rows, formula_rows;
  for (size_t r = 0; r < texts.size(); ++r) {
    inline_rows += "<row><c t=\"inlineStr\"><is><t>" + texts[r] + "</t></is></c></row>";
  }
  const std::string formula = "A1&amp;\"" + std::string(1000, 'f') + "\"";
  formula_rows = "<row><c><f t=\"shared\" ref=\"B1:B2000\" si=\"0\">" + formula + "</f></c></row>";
  for (int r = 2; r <= 2000; ++r)
    formula_rows += "<row><c r=\"B" + std::to_string(r) + "\"><f t=\"shared\" si=\"0\"/></c></row>";
  // A header row of 30 long texts (983 KB) above 10 data rows of 328 KB.
  std::vector<std::string> header_and_data(texts.begin(), texts.begin() + 40);
  std::string header_row = "<row>";
  for (int c = 0; c < 30; ++c) header_row += "<c t=\"s\"><v>" + std::to_string(c) + "</v></c>";
  header_row += "</row>" + shared_rows(10, 1, [](size_t r, size_t) { return 30 + r; });
  const std::string refusal = "工作表“Sheet1”的单元格文本超过载入上限 1 MB（重复的长文本只计一次），无法载入";
  struct Case {
    const char* what;
    Parts package;
    size_t budget_row;
    bool refused;
    size_t bound;  // bytes asked for beyond a load of one cell
  };
  const std::vector<Case> cases = {
      {"200 distinct shared strings",
       minimal_workbook(sheet_xml(shared_rows(200, 1, [](size_t r, size_t) { return r; })), sst(texts)), 0,
       true, kMB},
      {"200 distinct inline texts", minimal_workbook(sheet_xml(inline_rows)), 0, true, 2 * kMB},
      {"2,000 uses of a shared formula of 1,000 characters", minimal_workbook(sheet_xml(formula_rows)), 0,
       true, kMB},
      {"a header row of long texts above the budget's rows",
       minimal_workbook(sheet_xml(header_row), sst(header_and_data)), 1, false, 4 * kMB},
      {"the same rows all counted", minimal_workbook(sheet_xml(header_row), sst(header_and_data)), 0, true,
       2 * kMB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "texts.xlsx";
    write_xlsx(path, c.package);
    workbook_io::LoadOptions options;
    options.text_budget = kMB;
    options.budget_row = c.budget_row;
    size_t bytes = 0;
    auto book =
        counted([&] { return workbook_io::load_xlsx_sheet(path.string(), std::nullopt, options); }, bytes);
    EXPECT_LT(bytes, baseline + c.bound);
    if (c.refused) {
      ASSERT_FALSE(book.ok());
      EXPECT_EQ(book.error(), refusal);
    } else {
      ASSERT_TRUE(book.ok()) << book.error();
      EXPECT_EQ(book->sheet.row_count(), 11u);
    }
  }
}

// Packages whose styles part holds far more than its cells use: the cell formats are read as far as
// the cells ask and every other section is passed over unread, so neither memory nor the part's own
// damage past that point reaches the load.
TEST_F(Amplification, StylesAreReadAsFarAsTheCellsAsk) {
  const std::string main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
  auto styles = [&](size_t fonts, size_t formats, const std::string& after_formats) {
    std::string xml = "<styleSheet " + main +
                      "><numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"yyyy/mm/dd\"/></numFmts>";
    xml += "<fonts>" +
           repeated("<font><sz val=\"11\"/><name val=\"Calibri\"/><b>&unknown;</b></font>", fonts) +
           "</fonts>";
    xml += "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/>" +
           repeated("<xf numFmtId=\"2\"/>", formats) + after_formats + "</cellXfs></styleSheet>";
    return xml;
  };
  const std::string cells =
      "<row><c s=\"1\"><v>45292</v></c><c s=\"2\"><v>45292</v></c><c s=\"3\"><v>45292</v></c></row>";
  const std::string far_cell = "<row><c s=\"1000010\"><v>45292</v></c></row>";
  struct Case {
    const char* what;
    std::string styles;
    std::string rows;
    std::string want;  // "" when the sheet loads
    size_t bound;      // bytes asked for beyond a load of one cell
  };
  const std::vector<Case> cases = {
      {"1,000,000 cell formats", styles(1, 1000000, ""), cells, "", kMB / 4},
      {"300,000 fonts, each with an unknown reference", styles(300000, 1, ""), cells, "", kMB / 4},
      {"damage far past the formats used", styles(1, 100000, "<xf numFmtId=\"1\"/><<"), cells, "", kMB / 4},
      {"a cell that uses a format past the damage", styles(1, 1000000, "<xf numFmtId=\"1\"/><<"),
       cells + far_cell, "XLSX解析失败（请检查文件是否损坏或加密）：xl/styles.xml：XML格式错误：开始标签无效",
       4 * kMB},
  };
  const size_t baseline = load_baseline();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto path = dir / "styles.xlsx";
    write_xlsx(path, minimal_workbook(sheet_xml(c.rows), "", c.styles));
    size_t bytes = 0;
    auto book = counted([&] { return workbook_io::load_xlsx_sheet(path.string(), std::nullopt); }, bytes);
    EXPECT_LT(bytes, baseline + c.bound);
    if (!c.want.empty()) {
      ASSERT_FALSE(book.ok());
      EXPECT_EQ(book.error(), c.want);
      continue;
    }
    ASSERT_TRUE(book.ok()) << book.error();
    EXPECT_EQ(book->sheet.view(0, 0).value, "2024-01-01 00:00:00");
    EXPECT_EQ(book->sheet.view(0, 1).value, "2024-01-01 00:00:00");
    EXPECT_EQ(book->sheet.view(0, 2).value, "45292");
  }
}

TEST_F(Amplification, ALoadStopsOnTheCancelFlagAndAStaleCancelDoesNotStopTheNextLoadBook) {
  const auto path = dir / "rows.xlsx";
  write_xlsx(path,
             minimal_workbook(sheet_xml(shared_rows(1000, 3, [](size_t r, size_t c) { return (r + c) % 2; })),
                              sst({"a", "b"})));
  std::atomic<bool> flag{true};
  auto stopped = workbook_io::load_xlsx_sheet(path.string(), std::nullopt, &flag);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error(), "已取消读取");
  flag = false;
  EXPECT_TRUE(workbook_io::load_xlsx_sheet(path.string(), std::nullopt, &flag).ok());
  // A cancel sent while nothing ran does not stop the next load.
  state->cancel_requested = true;
  EXPECT_EQ(load("left", path).substr(0, 3), "ok:");
}

}  // namespace
}  // namespace qd::test
