// read_table's table in columns, read back by the page's own decoder (the front end's tableColumns.ts,
// bundled at build time) in JavaScriptCore, the web view's engine: cell for cell the table that the
// command's JSON form gives.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "records/json_writer.h"
#include "support/xlsx_fixture.h"
#include "table_io/table_io.h"

namespace qd::table_io {
namespace {

// The first difference of two JSON values as a path, or "".
constexpr const char* kDiff = R"JS((a, b) => {
  const diff = (a, b, at) => {
    if (typeof a !== typeof b || (a === null) !== (b === null) || Array.isArray(a) !== Array.isArray(b)) return at;
    if (a === null || typeof a !== "object") return Object.is(a, b) ? "" : `${at}: ${JSON.stringify(a)} ≠ ${JSON.stringify(b)}`;
    const ka = Object.keys(a), kb = Object.keys(b);
    if (ka.join() !== kb.join()) return `${at}: keys ${ka} ≠ ${kb}`;
    for (const k of ka) {
      const d = diff(a[k], b[k], `${at}.${k}`);
      if (d) return d;
    }
    return "";
  };
  return diff(JSON.parse(a), JSON.parse(b), "");
})JS";

// Builds an inline-string cell; text is inserted unescaped, so callers write XML entities
// themselves, as row 3 of the first test does.
std::string istr(const std::string& text) {
  return "<c t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}
// Builds a cell with no t attribute, which the reader takes as a number, with the value text
// written as given.
std::string num(const std::string& v) {
  return "<c><v>" + v + "</v></c>";
}
// Builds a shared-string cell whose value i indexes the workbook's <si> entries, 0 being the
// first.
std::string shared(int i) {
  return "<c t=\"s\"><v>" + std::to_string(i) + "</v></c>";
}

// Each test gets a fresh JavaScriptCore context holding the bundled decoder script. Two function
// values are kept from it: decode_ turns the four parts into a table's JSON text, and diff_
// compares two JSON texts. round_trip ties both to read_table and read_table_columns.
class TableColumnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // QUANDREL_TABLE_COLUMNS_JS names the bundled script's file. An empty read means the file was
    // not found, and the test stops before anything is evaluated.
    std::ifstream in(QUANDREL_TABLE_COLUMNS_JS);
    std::stringstream script;
    script << in.rdbuf();
    ASSERT_FALSE(script.str().empty());
    context_ = jsc_context_new();
    // Only the script's side effect of defining TableColumns is needed, so its result is released
    // at once. An exception at this point would leave decode_ calling an undefined name.
    g_object_unref(jsc_context_evaluate(context_, script.str().c_str(), -1));
    ASSERT_EQ(jsc_context_get_exception(context_), nullptr);
    // The wrapper makes every decode return a string, which call() reads back with
    // jsc_value_to_string.
    decode_ = jsc_context_evaluate(
        context_, "(a, b, c, d) => JSON.stringify(TableColumns.decodeTableParts([a, b, c, d]))", -1);
    diff_ = jsc_context_evaluate(context_, kDiff, -1);
  }
  // The function values are released before the context that created them.
  void TearDown() override {
    for (JSCValue* v : {decode_, diff_}) g_object_unref(v);
    g_object_unref(context_);
  }
  // The string is built from the bytes with an explicit length, not up to a terminating NUL; the
  // caller owns the returned reference.
  JSCValue* text(std::string_view s) {
    GBytes* bytes = g_bytes_new(s.data(), s.size());
    JSCValue* v = jsc_value_new_string_from_bytes(context_, bytes);
    g_bytes_unref(bytes);
    return v;
  }
  // Takes ownership of the arguments: each is released after the call, so callers pass freshly
  // made values such as those from text(). A thrown exception becomes "threw " plus its message
  // and is then cleared, so the next call on the shared context does not see it.
  std::string call(JSCValue* fn, std::vector<JSCValue*> args) {
    JSCValue* r = jsc_value_function_callv(fn, static_cast<guint>(args.size()), args.data());
    for (JSCValue* a : args) g_object_unref(a);
    std::string out;
    if (JSCException* e = jsc_context_get_exception(context_)) {
      out = std::string("threw ") + jsc_exception_get_message(e);
      jsc_context_clear_exception(context_);
    } else {
      char* s = jsc_value_to_string(r);
      out = s;
      g_free(s);
    }
    g_object_unref(r);
    return out;
  }
  // "" when the columns decode to the table of the JSON form, else the first difference.
  std::string round_trip(const std::string& path, std::optional<std::string> sheet, size_t header) {
    // Both forms are read with the same sheet and header. A refusal by either ends the comparison
    // with that form's message, and read_table's message is chosen when both refuse.
    auto plain = read_table(path, sheet, header);
    auto columns = read_table_columns(path, sheet, header);
    if (!plain.ok() || !columns.ok()) return "refused: " + (plain.ok() ? columns.error() : plain.error());
    auto parts = json::parts_of(*columns);
    // Exactly four parts are expected. Parts 1 and 2 are tapes that must be printable ASCII, 0x20
    // to 0x7e, so any control or non-ASCII byte there fails before decoding.
    if (!parts || parts->size() != 4) return "not four parts";
    for (size_t p = 1; p < 3; ++p)
      for (char c : (*parts)[p])
        if (c < 0x20 || c > 0x7e) return "tape not printable ASCII";
    const std::string decoded =
        call(decode_, {text((*parts)[0]), text((*parts)[1]), text((*parts)[2]), text((*parts)[3])});
    // A decoder exception is reported as it stands, without diffing.
    if (decoded.rfind("threw", 0) == 0) return decoded;
    // The decoded columns go on the left. The plain answer goes on the right after
    // expand_shared_form, so both sides are compared in the same written-out form.
    return call(diff_, {text(decoded), text(json::expand_shared_form(plain->text))});
  }

  qd::test::TempDir dir;
  JSCContext* context_ = nullptr;
  JSCValue* decode_ = nullptr;
  JSCValue* diff_ = nullptr;
};

// Texts that need escapes or surrogate pairs, numbers the page writes as they stand and others it
// would write otherwise, long shared texts repeated in runs and apart, formulas, booleans, errors,
// blanks, values that recur in other columns, more distinct values than one digit counts and runs
// longer than one digit counts.
TEST_F(TableColumnsTest, EveryKindOfCellDecodesToTheTableOfTheJsonForm) {
  // Two long shared texts: 100 letters, and three Chinese characters followed by 80 letters.
  const std::string long_a(100, 'a');
  const std::string long_b = "长文本" + std::string(80, 'b');
  const std::string sst =
      "<sst><si><t>" + long_a + "</t></si><si><t>" + long_b + "</t></si><si><t>共</t></si></sst>";
  // Seventeen number texts, cycled by r % 17 over 120 rows, so each value recurs in other rows;
  // the three 100s in a row form a run.
  const std::vector<std::string> numbers = {"1",
                                            "-2",
                                            "0.5",
                                            "-0.25",
                                            "0.000001",
                                            "0.0000001",
                                            "1E-3",
                                            "100",
                                            "100",
                                            "100",
                                            "123456789012345",
                                            "1234567890123456",
                                            "0.30000000000000004",
                                            "1000000000000000000000",
                                            "007",
                                            "2.50",
                                            "-0"};
  // Header row of five cells; the third header cell is empty.
  std::string rows = "<row>" + istr("名称") + istr("数") + "<c/>" + istr("公式") + istr("其他") + "</row>";
  for (int r = 0; r < 120; ++r) {
    std::string row = "<row>";
    // Rows 5, 16, 27 and so on have an empty first cell. Rows 3, 4 and 6 carry escaped characters,
    // an emoji with a tab, and two spaces, and every other row cycles through 37 names.
    if (r % 11 == 5)
      row += "<c/>";
    else if (r == 3)
      row += istr("x&quot;y\\z&amp;&lt;");
    else if (r == 4)
      row += istr("😀中文\t尾");
    else if (r == 6)
      row += istr("  ");
    else
      row += istr("项" + std::to_string(r % 37));
    row += num(numbers[r % numbers.size()]);
    // The third column holds shared text 0 for rows 0 to 39, alternates texts 0 and 1 for rows 40
    // to 79, then keeps text 2. This gives long runs as well as values that change every row.
    row += r < 40 ? shared(0) : r < 80 ? shared(r % 2) : shared(2);
    // Two rows in three get a numeric formula with cached value r*2; every third row gets a string
    // formula with a cached text.
    row += r % 3 ? "<c><f>B" + std::to_string(r + 2) + "*2</f><v>" + std::to_string(r * 2) + "</v></c>"
                 : "<c t=\"str\"><f>A1&amp;\"x\"</f><v>名称x</v></c>";
    // Over each four rows this column cycles boolean true, the #N/A error and two short texts.
    row += r % 4 == 0   ? "<c t=\"b\"><v>1</v></c>"
           : r % 4 == 1 ? "<c t=\"e\"><v>#N/A</v></c>"
                        : istr("项" + std::to_string(r % 5));
    rows += row + "</row>";
  }
  // A final row made only of empty cells.
  rows += "<row><c/><c/><c/><c/><c/></row>";
  const auto path = dir / "cells.xlsx";
  qd::test::write_xlsx(path, qd::test::minimal_workbook(qd::test::sheet_xml(rows), sst));
  // Header row 1 on the default sheet.
  EXPECT_EQ(round_trip(path.string(), std::nullopt, 1), "");
  // Another header row: its cells are the headers, the rows above are gone.
  EXPECT_EQ(round_trip(path.string(), std::string("Sheet1"), 5), "");
  // The last row as the header row: no rows.
  EXPECT_EQ(round_trip(path.string(), std::nullopt, 121), "");
}

// 2000 rows repeat one 2000-character shared text in both columns. Part 3 holding exactly that
// text's length shows it is stored once, and part 2 staying under 16 bytes shows the 2000 repeats
// are coded as a short run.
TEST_F(TableColumnsTest, AColumnOfOneLongTextIsOneEntryAndOneRun) {
  const std::string text(2000, 'x');
  std::string rows = "<row>" + istr("H") + istr("I") + "</row>";
  for (int r = 0; r < 2000; ++r) rows += "<row>" + shared(0) + shared(0) + "</row>";
  const auto path = dir / "one.xlsx";
  qd::test::write_xlsx(
      path, qd::test::minimal_workbook(qd::test::sheet_xml(rows), "<sst><si><t>" + text + "</t></si></sst>"));
  auto columns = read_table_columns(path.string(), std::nullopt, 1);
  ASSERT_TRUE(columns.ok()) << columns.error();
  auto parts = json::parts_of(*columns);
  ASSERT_TRUE(parts);
  EXPECT_EQ((*parts)[3].size(), text.size());
  EXPECT_LT((*parts)[2].size(), 16u);
  EXPECT_EQ(round_trip(path.string(), std::nullopt, 1), "");
}

TEST_F(TableColumnsTest, AFileNamedInAnotherEncodingCarriesItsPathAsTheJsonFormDoes) {
  // The GBK bytes of 报告: no UTF-8, so the path crosses as its escaped address in both forms.
  const auto path = dir / std::string("\xb1\xa8\xb8\xe6.xlsx");
  qd::test::write_xlsx(path, qd::test::minimal_workbook(qd::test::sheet_xml(
                                 "<row>" + istr("H") + "</row><row>" + istr("v") + "</row>")));
  auto columns = read_table_columns(path.string(), std::nullopt, 1);
  ASSERT_TRUE(columns.ok()) << columns.error();
  EXPECT_NE((*json::parts_of(*columns))[0].find("file://"), std::string_view::npos);
  EXPECT_EQ(round_trip(path.string(), std::nullopt, 1), "");
}

TEST_F(TableColumnsTest, TheTextBudgetAndTheHeaderRowRefuseAsTheJsonFormDoes) {
  // The budget is set for both reads and reset to 0 before any assertion can end the test early.
  // Twenty texts of 100 characters, 2000 in all, exceed the budget of 1000, and both forms must
  // refuse with the same message.
  set_text_budget(1000);
  std::string rows = "<row>" + istr("H") + "</row>";
  for (int r = 0; r < 20; ++r)
    rows += "<row>" + istr(std::string(100, static_cast<char>('a' + r))) + "</row>";
  const auto path = dir / "budget.xlsx";
  qd::test::write_xlsx(path, qd::test::minimal_workbook(qd::test::sheet_xml(rows)));
  auto columns = read_table_columns(path.string(), std::nullopt, 1);
  auto plain = read_table(path.string(), std::nullopt, 1);
  set_text_budget(0);
  ASSERT_FALSE(columns.ok());
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(columns.error(), plain.error());
  // Header row 30 lies past the sheet's 21 rows, and that is refused with its own message.
  auto beyond = read_table_columns(path.string(), std::nullopt, 30);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error(), "表头行超出数据范围");
}

}  // namespace
}  // namespace qd::table_io
