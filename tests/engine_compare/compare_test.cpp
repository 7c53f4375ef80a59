/*
 * Exercises compare_rows in its three modes (position, set and key), along with rule validation
 * and cancellation, on sheets built from compact string grids. Each test builds two SheetModels
 * through model or new_sheet_model and calls compare_rows with Rules and a stop flag. It then
 * expands result rows with materialize_result_row, which needs both models, and checks status,
 * label, reason, fields and counts. Tests that must not be cancelled share kRun. touch marks a
 * copy as edited, and the tests show this changes how cached formula values are treated.
 */
#include "engine/compare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "cells.h"

namespace qd::engine {
namespace {

using namespace testing;
using Grid = std::vector<std::vector<records::Cell>>;

// Shared stop flag that stays false, so compare_rows never reports cancellation for the tests that
// pass it; only the Cancellation test passes a flag already set.
const std::atomic<bool> kRun{false};

// Rows of texts; "" is an empty cell, "#..." an error, "=" starts a formula with an empty cache and
// a leading "n:" makes a number.
Grid grid(const std::vector<std::vector<std::string>>& rows) {
  Grid g;
  for (const auto& r : rows) {
    std::vector<records::Cell> out;
    for (const auto& v : r) {
      // The checks run in order, so any text starting with '#' becomes an error and any starting
      // with '=' a formula; such texts cannot be written as plain text through this helper.
      if (v.empty()) {
        out.push_back(blank());
      } else if (v[0] == '#') {
        out.push_back(error(v));
      } else if (v[0] == '=') {
        out.push_back(with_formula(blank(), v.substr(1)));
      } else if (v.rfind("n:", 0) == 0) {
        // rfind at position 0 matches only a prefix, and substr(2) drops it, so "n:1.50" yields a
        // number cell holding "1.50" with its trailing zero kept.
        out.push_back(num(v.substr(2)));
      } else {
        out.push_back(txt(v));
      }
    }
    g.push_back(std::move(out));
  }
  return g;
}

SheetModel model(const std::vector<std::vector<std::string>>& rows) {
  return new_sheet_model(grid(rows));
}

// Marks a working copy as edited by writing one cell back unchanged.
void touch(SheetModel& m) {
  // The undo entry rewrites A1 with its own value, so the contents stay the same while the model
  // counts as edited; in FormulaSwitchAndEditedCopies one call moves left_version from 0 to 1.
  push_undo(m, SetCells{{CellEntry{0, 0, cell_at(m, 0, 0)}}});
}

// Expands every compact result row by index, in order, against the same two models the comparison
// used.
std::vector<records::ResultRow> rows_of(const CompareResult& r, const SheetModel& l, const SheetModel& rt) {
  std::vector<records::ResultRow> out;
  for (size_t i = 0; i < r.rows.size(); ++i) out.push_back(materialize_result_row(r, i, l, rt));
  return out;
}

// Joins "label=status" pairs with commas, e.g. "A=error,B=deleted"; a row with no fields gives "",
// which the tests read as no field differing.
std::string fields_text(const records::ResultRow& row) {
  std::string s;
  for (const auto& f : row.fields) {
    if (!s.empty()) s += ",";
    s += f.label + "=" + f.status;
  }
  return s;
}

// Column indexes are zero-based, so mapping(0, 0, true) pairs column A on both sides as a key;
// enabled defaults to true and kind to "auto".
records::Mapping mapping(uint64_t l, uint64_t r, bool key, bool enabled = true, std::string kind = "auto") {
  return records::Mapping{l, r, key, enabled, std::move(kind)};
}

// ---- validation ---------------------------------------------------------------------------------

TEST(CompareValidation, MessagesInOrder) {
  // A one-column sheet is compared with itself, so only the rules decide the outcome.
  SheetModel a = model({{"h"}, {"x"}});
  // Every case carries a single key mapping and no non-key field, so a key-mode case that passes
  // all other checks fails on the mapping rule, as the last case shows.
  auto base = [](std::string mode) {
    records::Rules r = rules(std::move(mode));
    r.mappings = {mapping(0, 0, true)};
    return r;
  };
  struct Case {
    const char* mode;
    size_t header_left, start_left, header_right, start_right;
    const char* tolerance;
    const char* expected;
  } cases[] = {
      {"position", 0, 2, 1, 2, "", "表头与数据起始行必须大于0"},
      {"key", 1, 2, 1, 0, "-1", "表头与数据起始行必须大于0"},
      {"bogus", 1, 1, 0, 1, "x", "表头与数据起始行必须大于0"},
      {"position", 1, 1, 1, 1, "0", ""},
      {"key", 1, 1, 1, 2, "", "数据起始行必须位于表头之后"},
      {"set", 2, 3, 2, 2, "", "数据起始行必须位于表头之后"},
      {"bogus", 1, 1, 1, 2, "0", "数据起始行必须位于表头之后"},
      {"set", 1, 2, 1, 2, "", "容差必须是非负数"},
      {"position", 1, 2, 1, 2, " 0.01", "容差必须是非负数"},
      {"key", 1, 2, 1, 2, "abc", "容差必须是非负数"},
      {"position", 1, 2, 1, 2, "-0.5", "容差不能为负数"},
      {"position", 1, 2, 1, 2, "-0", ""},
      {"bogus", 1, 2, 1, 2, "0", "未知对比模式"},
      {"Position", 1, 2, 1, 2, "0", "未知对比模式"},
      {"key", 1, 2, 1, 2, "0", "至少选择一个主键和一个非主键对比字段"},
  };
  // The cases fix the order of the checks. A zero header or start row fails first, even with a bad
  // tolerance or mode. Next is a start row not after its header: key, set and unknown modes reject
  // it, while position mode accepts a start equal to its header. Tolerance format follows, where
  // "", " 0.01" and "abc" fail. Then comes the sign, where "-0.5" fails but "-0" passes. The mode
  // name is matched case-sensitively, and mappings come last.
  for (const auto& c : cases) {
    records::Rules r = base(c.mode);
    r.header_left = c.header_left;
    r.start_left = c.start_left;
    r.header_right = c.header_right;
    r.start_right = c.start_right;
    r.tolerance = c.tolerance;
    auto out = compare_rows(a, a, r, kRun);
    // Success maps to an empty string, so one expected column covers both passing and failing
    // cases.
    EXPECT_EQ(out ? std::string() : out.error(), c.expected) << c.mode << " " << c.tolerance;
  }
}

// ---- position mode ------------------------------------------------------------------------------

TEST(PositionMode, RecordsFieldsAndCounts) {
  // Position mode pairs rows by index starting at the sheet's first row, header included, and
  // labels them from 1.
  SheetModel l = model({{"a", "b"}, {"x", "n:1.50"}, {"#N/A", "q"}});
  // The right is longer, and its extra rows have no left. Row index 3 is all empty and counts as
  // same. In row index 4 the empty B is not reported, while A and C are added.
  SheetModel r = model({{"a", "B"}, {"x", "n:1.5"}, {"#N/A", ""}, {"", ""}, {"new", "", "z"}});
  auto res = compare_rows(l, r, rules(), kRun);
  ASSERT_TRUE(res) << res.error();
  auto rows = rows_of(*res, l, r);
  // Row index 2 shows that an error status wins over a deleted field: equal "#N/A" cells still
  // give A=error. Row index 1 shows that "1.50" and "1.5" compare equal as numbers.
  ASSERT_EQ(rows.size(), 5u);
  struct Expect {
    std::optional<size_t> left, right;
    const char* status;
    const char* label;
    const char* fields;
  } expected[] = {
      {0, 0, "modified", "第 1 行", "B=modified"},
      {1, 1, "same", "第 2 行", ""},
      {2, 2, "error", "第 3 行", "A=error,B=deleted"},
      {std::nullopt, 3, "same", "第 4 行", ""},
      {std::nullopt, 4, "modified", "第 5 行", "A=added,C=added"},
  };
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(rows[i].left, expected[i].left) << i;
    EXPECT_EQ(rows[i].right, expected[i].right) << i;
    EXPECT_EQ(rows[i].status, expected[i].status) << i;
    EXPECT_EQ(rows[i].label, expected[i].label) << i;
    EXPECT_EQ(fields_text(rows[i]), expected[i].fields) << i;
    // An error row says why, as key mode does.
    EXPECT_EQ(rows[i].reason, i == 2 ? "Excel错误：#N/A" : "") << i;
  }
  // Fields carry both column indexes and copies of both cells.
  const auto& f = rows[4].fields[1];
  // fields[1] is column C (index 2); the left has no row index 4, so its side of this field is a
  // blank cell.
  EXPECT_EQ(f.left_col, 2u);
  EXPECT_EQ(f.right_col, 2u);
  EXPECT_EQ(f.left, blank());
  EXPECT_EQ(f.right, txt("z"));
  EXPECT_EQ(rows[0].fields[0].left, txt("b"));
  EXPECT_EQ(rows[0].fields[0].right, txt("B"));
  // "cells" counts differing fields across rows, 1 + 2 + 2 = 5, while each row status is counted
  // once under its own key.
  std::map<std::string, size_t> counts{{"cells", 5}, {"error", 1}, {"modified", 2}, {"same", 2}};
  EXPECT_EQ(res->counts, counts);
  EXPECT_EQ(res->mode, "position");
}

TEST(PositionMode, EmptyCopiesAndColumnLetters) {
  SheetModel e = new_sheet_model({});
  auto res = compare_rows(e, e, rules(), kRun);
  ASSERT_TRUE(res);
  EXPECT_EQ(res->rows.size(), 0u);
  // Even with no rows, position mode reports the "cells" key, holding 0.
  EXPECT_EQ(res->counts, (std::map<std::string, size_t>{{"cells", 0}}));

  // Index 26 is the 27th column; letters run A to Z and then AA, so the only difference is
  // reported as "AA".
  std::vector<std::string> wide(28, "v"), other = wide;
  other[26] = "w";
  SheetModel l = model({wide}), r = model({other});
  auto wide_res = compare_rows(l, r, rules(), kRun);
  ASSERT_TRUE(wide_res);
  EXPECT_EQ(fields_text(materialize_result_row(*wide_res, 0, l, r)), "AA=modified");
}

TEST(PositionMode, TallAgainstWide) {
  std::vector<std::vector<std::string>> tall, wide(1);
  for (int i = 0; i < 30; ++i) {
    tall.push_back({"t" + std::to_string(i)});
    wide[0].push_back("w" + std::to_string(i));
  }
  SheetModel l = model(tall), r = model(wide);
  auto res = compare_rows(l, r, rules(), kRun);
  ASSERT_TRUE(res);
  // The row count is the larger of the two heights: 30 rows on the left against 1 on the right.
  ASSERT_EQ(res->rows.size(), 30u);
  auto first = materialize_result_row(*res, 0, l, r);
  ASSERT_EQ(first.fields.size(), 30u);
  EXPECT_EQ(first.fields[0].status, "modified");
  // Row 0 compares t0 with w0 (A modified) and then reports the 29 right-only columns as added;
  // the 30th column, index 29, is labelled "AD".
  EXPECT_EQ(first.fields[29].status, "added");
  EXPECT_EQ(first.fields[29].label, "AD");
  for (size_t i = 1; i < 30; ++i) {
    EXPECT_EQ(fields_text(materialize_result_row(*res, i, l, r)), "A=deleted") << i;
  }
  // Row 0 gives 30 fields and rows 1 to 29 give one deleted field each: 30 + 29 = 59.
  EXPECT_EQ(res->counts.at("cells"), 59u);
}

TEST(PositionMode, SwitchesApply) {
  SheetModel l = model({{" Abc ", "", "n:1.00"}});
  SheetModel r = model({{"abc", "", "n:1.01"}});
  struct Case {
    bool trim, ignore_case;
    const char* tolerance;
    const char* fields;
  } cases[] = {
      {false, false, "0", "A=modified,C=modified"},
      {true, false, "0", "A=modified,C=modified"},
      {true, true, "0", "C=modified"},
      {true, true, "0.01", ""},
  };
  // trim alone leaves "Abc" against "abc", so A needs ignore_case too, and the empty B never
  // differs. With tolerance "0.01" the difference 1.01 - 1.00 = 0.01 counts as same, so a
  // difference equal to the tolerance passes.
  for (const auto& c : cases) {
    records::Rules ru = rules();
    ru.trim = c.trim;
    ru.ignore_case = c.ignore_case;
    ru.tolerance = c.tolerance;
    auto res = compare_rows(l, r, ru, kRun);
    ASSERT_TRUE(res);
    EXPECT_EQ(fields_text(materialize_result_row(*res, 0, l, r)), c.fields) << c.tolerance;
  }
}

TEST(PositionMode, FormulaSwitchAndEditedCopies) {
  // Left A1 is a formula without a cached value, B1 a formula with one; the right has plain cells.
  Grid lg = {{with_formula(blank(), "X1"), with_formula(num("3"), "SUM(A2)")}};
  Grid rg = {{blank(), num("3")}};
  SheetModel l = new_sheet_model(lg), r = new_sheet_model(rg);
  records::Rules off = rules(), on = rules();
  on.formula = true;

  auto a = compare_rows(l, r, off, kRun);
  ASSERT_TRUE(a);
  // With the formula switch off, a formula cell lacking a cached value is an error, not a blank.
  EXPECT_EQ(fields_text(materialize_result_row(*a, 0, l, r)), "A=error");
  // A formula counts as present: the left has something the right lacks.
  auto b = compare_rows(l, r, on, kRun);
  ASSERT_TRUE(b);
  // With the switch on, B differs even though both cached values are 3, since only the left holds
  // formula text.
  EXPECT_EQ(fields_text(materialize_result_row(*b, 0, l, r)), "A=deleted,B=modified");
  auto c = compare_rows(r, l, on, kRun);
  ASSERT_TRUE(c);
  // Swapping the sides turns A, present only on the formula side, from deleted into added.
  EXPECT_EQ(fields_text(materialize_result_row(*c, 0, r, l)), "A=added,B=modified");

  // Once edited, cached values are no longer trusted.
  touch(l);
  auto d = compare_rows(l, r, off, kRun);
  ASSERT_TRUE(d);
  auto row = materialize_result_row(*d, 0, l, r);
  // After the edit even B, whose cached 3 matches, becomes an error, and the row status follows
  // it.
  EXPECT_EQ(fields_text(row), "A=error,B=error");
  EXPECT_EQ(row.status, "error");
  // Each version follows its own model's edits; only the left was touched.
  EXPECT_EQ(d->left_version, 1u);
  EXPECT_EQ(d->right_version, 0u);
}

TEST(MergedRanges, PositionMode) {
  SheetModel l = model({{"a", "b"}, {"c", "d"}, {"e", "f"}});
  SheetModel r = model({{"a", "x"}, {"c", "d"}, {"e", "f"}});
  // The range flags rows 0 and 1 in columns A and B in the results below; the right has no merges
  // yet.
  l.set_merges({records::MergeRange{0, 0, 1, 1}});
  auto res = compare_rows(l, r, rules(), kRun);
  ASSERT_TRUE(res);
  auto rows = rows_of(*res, l, r);
  EXPECT_EQ(rows[0].status, "modified");
  // Fields that already differ by value keep their place, and merge-only fields are appended after
  // them; the merge message goes into the reason with a leading space.
  EXPECT_EQ(fields_text(rows[0]), "B=modified,A=modified");  // B differed already
  EXPECT_EQ(rows[0].reason, " 合并范围不同");
  EXPECT_EQ(rows[1].status, "modified");
  EXPECT_EQ(fields_text(rows[1]), "A=modified,B=modified");
  EXPECT_EQ(rows[2].status, "same");
  EXPECT_EQ(rows[2].reason, "");
  // Two rows with two flagged fields each give 2 + 2 = 4; row index 2 lies outside the range and
  // stays same.
  EXPECT_EQ(res->counts.at("cells"), 4u);

  // The same shape at the same relative place matches.
  r.set_merges({records::MergeRange{0, 0, 1, 1}});
  // Both sides now hold the same range, so only B's value difference remains.
  auto same = compare_rows(l, r, rules(), kRun);
  ASSERT_TRUE(same);
  EXPECT_EQ(fields_text(materialize_result_row(*same, 0, l, r)), "B=modified");
  EXPECT_EQ(materialize_result_row(*same, 1, l, r).status, "same");
  // A range of another shape does not.
  r.set_merges({records::MergeRange{0, 0, 0, 1}});
  // A range covering only row 0 on the right no longer matches, so both rows are flagged as in the
  // first run.
  auto other = compare_rows(l, r, rules(), kRun);
  ASSERT_TRUE(other);
  EXPECT_EQ(fields_text(materialize_result_row(*other, 0, l, r)), "B=modified,A=modified");
  EXPECT_EQ(fields_text(materialize_result_row(*other, 1, l, r)), "A=modified,B=modified");
}

// ---- set mode -----------------------------------------------------------------------------------

TEST(SetMode, ValuesCountsAndOrder) {
  // Row index 0 is the header and is skipped, because the default start row is 2.
  SheetModel l = model({{"h"}, {"n:10"}, {"b"}, {"b"}, {"#N/A"}, {""}, {"n:9"}, {"  "}});
  SheetModel r = model({{"h"}, {"b"}, {"n:9"}, {"n:9"}, {"c"}, {""}});
  records::Rules ru = rules("set");
  auto res = compare_rows(l, r, ru, kRun);
  ASSERT_TRUE(res) << res.error();
  // Rows come with errors first, then ordered by kind name and value text. Numbers therefore sort
  // as text, so "10" comes before "9", and the blank and the two-space text stay distinct values.
  auto rows = rows_of(*res, l, r);
  struct Expect {
    const char* status;
    const char* label;
    const char* reason;
    std::vector<size_t> lo, ro;
  } expected[] = {
      {"error", "#N/A", "Excel错误：#N/A", {}, {}},
      {"same", "", "左 1 次 · 右 1 次 · 差额 +0", {5}, {5}},
      {"deleted", "10", "左 1 次 · 右 0 次 · 差额 -1", {1}, {}},
      {"same", "9", "左 1 次 · 右 2 次 · 差额 +1", {6}, {2, 3}},
      {"deleted", "  ", "左 1 次 · 右 0 次 · 差额 -1", {7}, {}},
      {"same", "b", "左 2 次 · 右 1 次 · 差额 -1", {2, 3}, {1}},
      {"added", "c", "左 0 次 · 右 1 次 · 差额 +1", {}, {4}},
  };
  // A value present on both sides is same whatever its counts. The reason gives the left count,
  // the right count and right minus left: 9 appears 1 and 2 times, giving +1. Occurrences are
  // zero-based row indexes.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].status, expected[i].status) << i;
    EXPECT_EQ(rows[i].label, expected[i].label) << i;
    EXPECT_EQ(rows[i].reason, expected[i].reason) << i;
    EXPECT_EQ(rows[i].left_occurrences, expected[i].lo) << i;
    EXPECT_EQ(rows[i].right_occurrences, expected[i].ro) << i;
    EXPECT_TRUE(rows[i].fields.empty());
  }
  // left and right point to the first occurrence on each side; the error row has no right side.
  EXPECT_EQ(rows[0].left, 4u);
  EXPECT_EQ(rows[0].right, std::nullopt);
  EXPECT_EQ(rows[3].left, 6u);
  EXPECT_EQ(rows[3].right, 2u);
  // duplicate counts values repeated on either side, here 9 on the right and b on the left. It is
  // tallied next to the status counts, so the counts need not add up to the row total, and set
  // mode reports no "cells" key.
  std::map<std::string, size_t> counts{
      {"added", 1}, {"deleted", 2}, {"duplicate", 2}, {"error", 1}, {"same", 3}};
  EXPECT_EQ(res->counts, counts);
}

TEST(SetMode, EmptyHandlingSwitches) {
  SheetModel l = model({{"h"}, {""}, {" "}, {"x"}});
  SheetModel r = model({{"h"}, {"x"}});
  struct Case {
    bool ignore_empty, empty_equal, trim;
    std::vector<std::string> labels;
  } cases[] = {
      {true, false, false, {"x"}},
      {false, false, false, {"", " ", "x"}},  // empty: sorts before text:
      {false, true, false, {"", " ", "x"}},   // text: and text:" "
      {false, true, true, {"", "x"}},         // the empty cell and the space are one value
  };
  // With ignore_empty, the whitespace-only " " is dropped along with the blank even though trim is
  // off. empty_equal alone changes nothing; only with trim as well do "" and " " fold into one
  // value.
  for (const auto& c : cases) {
    records::Rules ru = rules("set");
    ru.ignore_empty = c.ignore_empty;
    ru.empty_equal = c.empty_equal;
    ru.trim = c.trim;
    auto res = compare_rows(l, r, ru, kRun);
    ASSERT_TRUE(res);
    std::vector<std::string> labels;
    for (size_t i = 0; i < res->rows.size(); ++i) labels.push_back(res->rows.label(i));
    EXPECT_EQ(labels, c.labels) << c.ignore_empty << c.empty_equal << c.trim;
  }
  // With empty_equal and trim, the value "" has two left occurrences.
  records::Rules ru = rules("set");
  ru.empty_equal = ru.trim = true;
  auto res = compare_rows(l, r, ru, kRun);
  ASSERT_TRUE(res);
  // Row indexes 1 and 2 are the blank cell and the space cell.
  EXPECT_EQ(materialize_result_row(*res, 0, l, r).left_occurrences, (std::vector<size_t>{1, 2}));
  // The folded "" value is the only repeat, so one duplicate is counted.
  EXPECT_EQ(res->counts.at("duplicate"), 1u);
}

TEST(SetMode, KindsSortByNameAndDeletedColumnsAreRefused) {
  Grid lg = {{txt("h")}, {txt("t")}, {num("1")}, {blank()}, {date("2024-01-01")}, {cell("bool", "true")}};
  SheetModel l = new_sheet_model(lg), r = new_sheet_model({{txt("h")}});
  auto res = compare_rows(l, r, rules("set"), kRun);
  ASSERT_TRUE(res);
  std::vector<std::string> labels;
  for (size_t i = 0; i < res->rows.size(); ++i) labels.push_back(res->rows.label(i));
  // Kinds order by name: bool, date, empty, number, text.
  EXPECT_EQ(labels, (std::vector<std::string>{"true", "2024-01-01", "", "1", "t"}));

  records::Rules bad = rules("set");
  // Both sheets have a single column, so column index 7 does not exist and the run is refused.
  bad.column_right = 7;
  EXPECT_EQ(compare_rows(l, r, bad, kRun).error(), "映射列已删除，请重新配置");
}

// ---- key mode -----------------------------------------------------------------------------------

records::Rules key_rules(std::vector<records::Mapping> m) {
  // Takes the key mode and the given mappings on top of rules(), so the header is row 1 and data
  // starts at row 2.
  records::Rules r = rules("key");
  r.mappings = std::move(m);
  return r;
}

TEST(KeyMode, RecordsInOrderWithDuplicatesAndInvalidKeys) {
  // The left repeats k2 and holds a blank key, a whitespace-only key, an error key and one fully
  // blank row at index 5.
  SheetModel l = model({{"id", "name"},
                        {"k1", "a"},
                        {"k2", "b"},
                        {"k2", "c"},
                        {"", "no key"},
                        {"", ""},
                        {"k3", "x"},
                        {"  ", "spaces"},
                        {"#REF!", "err"}});
  SheetModel r = model({{"id", "name"}, {"k4", "new"}, {"k3", "X"}, {"k2", "b"}, {"k1", "a"}, {"", "r"}});
  auto res = compare_rows(l, r, key_rules({mapping(0, 0, true), mapping(1, 1, false)}), kRun);
  ASSERT_TRUE(res) << res.error();
  auto rows = rows_of(*res, l, r);
  struct Expect {
    std::optional<size_t> left, right;
    const char* status;
    const char* label;
    const char* reason;
    const char* fields;
  } expected[] = {
      {1, 4, "same", "k1", "", ""},
      {2, 3, "error", "k2", "主键重复：该键两侧全部记录已隔离", ""},
      {6, 2, "modified", "k3", "", "name=modified"},
      {std::nullopt, 1, "added", "k4", "", ""},
      {4, std::nullopt, "error", "空键/无效键", "主键为空", ""},
      {7, std::nullopt, "error", "空键/无效键", "主键为空", ""},
      {8, std::nullopt, "error", "空键/无效键", "Excel错误：#REF!", ""},
      {std::nullopt, 5, "error", "空键/无效键", "主键为空", ""},
  };
  // Output order is keys in left order (k1, k2, k3), then right-only keys (k4), then invalid keys,
  // left before right. A repeated key puts every record of that key on both sides into one error
  // row. A whitespace-only key counts as empty without trim, the fully blank left row yields no
  // row, and x against X is a modification.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].left, expected[i].left) << i;
    EXPECT_EQ(rows[i].right, expected[i].right) << i;
    EXPECT_EQ(rows[i].status, expected[i].status) << i;
    EXPECT_EQ(rows[i].label, expected[i].label) << i;
    EXPECT_EQ(rows[i].reason, expected[i].reason) << i;
    EXPECT_EQ(fields_text(rows[i]), expected[i].fields) << i;
  }
  // Occurrence lists are filled only for repeated keys, while left and right point to the first
  // record on each side.
  EXPECT_EQ(rows[1].left_occurrences, (std::vector<size_t>{2, 3}));
  EXPECT_EQ(rows[1].right_occurrences, (std::vector<size_t>{3}));
  EXPECT_TRUE(rows[0].left_occurrences.empty());
  EXPECT_EQ(rows[2].fields[0].left, txt("x"));
  EXPECT_EQ(rows[2].fields[0].right, txt("X"));
  // error 5 is one repeated key plus four invalid-key rows.
  std::map<std::string, size_t> counts{{"added", 1}, {"error", 5}, {"modified", 1}, {"same", 1}};
  EXPECT_EQ(res->counts, counts);
}

TEST(KeyMode, MappingRules) {
  SheetModel l = model({{"id", "a", "b"}, {"k", "1", "2"}});
  SheetModel r = model({{"id", "a", "b"}, {"k", "1", "3"}});
  struct Case {
    std::vector<records::Mapping> mappings;
    const char* error;
    const char* fields;
  } cases[] = {
      {{mapping(0, 0, true), mapping(1, 1, false, false)}, "至少选择一个主键和一个非主键对比字段", ""},
      {{mapping(1, 1, false)}, "至少选择一个主键和一个非主键对比字段", ""},
      // a disabled key mapping still forms the key
      {{mapping(0, 0, true, false), mapping(2, 2, false)}, "", "b=modified"},
      // a disabled mapping of a deleted column is never looked up
      {{mapping(0, 0, true), mapping(9, 9, false, false), mapping(2, 2, false)}, "", "b=modified"},
      {{mapping(0, 0, true), mapping(9, 1, false)}, "映射列已删除，请重新配置", ""},
      {{mapping(0, 0, true), mapping(1, 9, false)}, "映射列已删除，请重新配置", ""},
      {{mapping(0, 0, true), mapping(0, 1, false)}, "字段映射必须一对一，不能重复使用列", ""},
      {{mapping(0, 0, true), mapping(1, 2, false), mapping(2, 2, false)},
       "字段映射必须一对一，不能重复使用列",
       ""},
      {{mapping(0, 0, true), mapping(1, 1, false), mapping(2, 2, false)}, "", "b=modified"},
  };
  // The sheets differ only in column C, labelled b, so a passing case reports b=modified when that
  // column is mapped and enabled. Column 9 lies beyond both sheets. A column used twice on one
  // side is refused whether the repeat is on the left (0) or on the right (2).
  for (const auto& c : cases) {
    auto res = compare_rows(l, r, key_rules(c.mappings), kRun);
    // A non-empty expected message means the run must fail with exactly that message.
    if (*c.error) {
      ASSERT_FALSE(res);
      EXPECT_EQ(res.error(), c.error);
      continue;
    }
    ASSERT_TRUE(res) << res.error();
    EXPECT_EQ(fields_text(materialize_result_row(*res, 0, l, r)), c.fields);
  }
}

TEST(KeyMode, CompoundKeysAndKinds) {
  // "x/text:y" + "z" against "x" + "y/text:z": the same labels, different keys.
  SheetModel l = model({{"a", "b", "v"}, {"x/text:y", "z", "1"}});
  // Joining the key parts with " / " gives "x/text:y / z" on both sides, yet the records do not
  // match, so matching does not rest on the joined label text.
  SheetModel r = model({{"a", "b", "v"}, {"x", "y/text:z", "1"}});
  auto res =
      compare_rows(l, r, key_rules({mapping(0, 0, true), mapping(1, 1, true), mapping(2, 2, false)}), kRun);
  ASSERT_TRUE(res);
  ASSERT_EQ(res->rows.size(), 2u);
  EXPECT_EQ(res->rows.status_text(0), "deleted");
  EXPECT_EQ(res->rows.status_text(1), "added");
  // The deleted record is listed first, and its label shows the raw left values.
  EXPECT_EQ(res->rows.label(0), "x/text:y / z");

  // A number key 1001 against a text key "1001".
  SheetModel nl = model({{"id", "v"}, {"n:1001", "a"}});
  SheetModel tr = model({{"id", "v"}, {"1001", "a"}});
  struct Case {
    const char* kind;
    std::vector<std::string> statuses;
  } cases[] = {{"auto", {"deleted", "added"}}, {"text", {"same"}}, {"number", {"same"}}};
  // "auto" keeps the number 1001 and the text "1001" apart, while forcing either kind lets them
  // match.
  for (const auto& c : cases) {
    auto kr =
        compare_rows(nl, tr, key_rules({mapping(0, 0, true, true, c.kind), mapping(1, 1, false)}), kRun);
    ASSERT_TRUE(kr);
    std::vector<std::string> statuses;
    for (size_t i = 0; i < kr->rows.size(); ++i) statuses.emplace_back(kr->rows.status_text(i));
    EXPECT_EQ(statuses, c.statuses) << c.kind;
  }

  // Composite labels show the parts after their prefix.
  Grid lg = {{txt("a"), txt("d"), txt("v")}, {txt("A01"), date("2024-01-31"), txt("1")}};
  SheetModel dl = new_sheet_model(lg);
  auto dr = compare_rows(
      dl, dl, key_rules({mapping(0, 0, true), mapping(1, 1, true, true, "date"), mapping(2, 2, false)}),
      kRun);
  ASSERT_TRUE(dr);
  // The label shows the plain values, even for a part of kind "date".
  EXPECT_EQ(dr->rows.label(0), "A01 / 2024-01-31");
}

TEST(KeyMode, FieldErrorsLabelsAndMerges) {
  SheetModel l = model({{"title"}, {"id", "x", ""}, {"k", "#N/A", "#DIV/0!"}, {"m", "1", "2"}});
  SheetModel r = model({{"title"}, {"id", "x", "y"}, {"k", "1", "2"}, {"m", "1", "2"}});
  records::Rules ru = key_rules({mapping(0, 0, true), mapping(1, 1, false), mapping(2, 2, false)});
  // Row index 0 holds a title, so header row 2 and start row 3 (counted from 1) put the labels at
  // index 1 and the data from index 2 onward.
  ru.header_left = ru.header_right = 2;
  ru.start_left = ru.start_right = 3;
  auto res = compare_rows(l, r, ru, kRun);
  ASSERT_TRUE(res);
  auto row = materialize_result_row(*res, 0, l, r);
  EXPECT_EQ(row.status, "error");
  EXPECT_EQ(row.reason, "Excel错误：#DIV/0!");    // the later message wins
  EXPECT_EQ(fields_text(row), "x=error,=error");  // labels from the left header row, even empty

  // Merged ranges: key mode pairs columns through the enabled mappings.
  l.set_merges({records::MergeRange{3, 1, 3, 2}});
  // The range covers row index 3, the record m, in columns B and C, on the left only.
  auto merged = compare_rows(l, r, ru, kRun);
  ASSERT_TRUE(merged);
  auto m = materialize_result_row(*merged, 1, l, r);
  EXPECT_EQ(m.label, "m");
  EXPECT_EQ(m.status, "modified");
  // Merge-flagged fields are labelled by column letter, while value fields take labels from the
  // header, such as "x".
  EXPECT_EQ(fields_text(m), "B=modified,C=modified");
  EXPECT_EQ(m.reason, " 合并范围不同");
  // A record whose rows hold no ranges is unchanged.
  auto e = materialize_result_row(*merged, 0, l, r);
  EXPECT_EQ(e.reason, "Excel错误：#DIV/0!");
  // Without an enabled mapping for column C only B is examined.
  ru.mappings[2].enabled = false;
  auto partial = compare_rows(l, r, ru, kRun);
  ASSERT_TRUE(partial);
  EXPECT_EQ(fields_text(materialize_result_row(*partial, 1, l, r)), "B=modified");
}

TEST(KeyMode, EditedCopyAndNumbersBeyondRange) {
  SheetModel l = model({{"id", "v"}, {"k", "n:1e400"}, {"j", "n:79228162514264337593543950335"}});
  SheetModel r = model({{"id", "v"}, {"k", "n:1e400"}, {"j", "n:-1"}});
  auto res = compare_rows(l, r, key_rules({mapping(0, 0, true), mapping(1, 1, false)}), kRun);
  ASSERT_TRUE(res);
  // The test expects one reason when both cells hold the same out-of-range number and another when
  // the difference between the two is out of range.
  EXPECT_EQ(res->rows.reason(0), "数值超出精确比较范围");
  EXPECT_EQ(res->rows.reason(1), "数值差超出精确比较范围");

  // The key cell is a formula whose cached value "k" matches the right's plain key.
  Grid fg = {{txt("id"), txt("v")}, {with_formula(txt("k"), "A1"), txt("1")}};
  SheetModel f = new_sheet_model(fg);
  SheetModel plain = model({{"id", "v"}, {"k", "1"}});
  auto before = compare_rows(f, plain, key_rules({mapping(0, 0, true), mapping(1, 1, false)}), kRun);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->rows.status_text(0), "same");
  // The edit voids the cache, so the left record loses its key. The right's k becomes added, and
  // the left row becomes an invalid key with the cache reason, listed after it.
  touch(f);
  auto after = compare_rows(f, plain, key_rules({mapping(0, 0, true), mapping(1, 1, false)}), kRun);
  ASSERT_TRUE(after);
  ASSERT_EQ(after->rows.size(), 2u);
  EXPECT_EQ(after->rows.status_text(0), "added");
  EXPECT_EQ(after->rows.label(1), "空键/无效键");
  EXPECT_EQ(after->rows.reason(1), "公式缓存缺失或编辑后失效");
}

// ---- cancellation -------------------------------------------------------------------------------

TEST(Cancellation, StopsOnlyAtCheckPoints) {
  // The flag is set from the start: a run ends exactly when it meets a check point (a row index that
  // is a multiple of 512, or in key mode any key).
  std::atomic<bool> stop{true};
  // rows counts the header row too, so sheet(512, …) has data row indexes 1 to 511.
  auto sheet = [](size_t rows, bool blank) {
    std::vector<std::vector<std::string>> g{{"id", "v"}};
    for (size_t i = 1; i < rows; ++i) {
      g.push_back(blank ? std::vector<std::string>{"", ""}
                        : std::vector<std::string>{"k" + std::to_string(i), "1"});
    }
    return model(g);
  };
  struct Case {
    const char* mode;
    size_t left_rows, right_rows;
    bool blank;
    bool cancelled;
  } cases[] = {
      {"position", 0, 0, false, false},  // no row, no check point
      {"position", 1, 0, false, true},   // row index 0
      {"set", 512, 512, false, false},   // data rows 1..511
      {"set", 513, 2, false, true},      // left row index 512
      {"set", 2, 513, false, true},      // right row index 512
      {"key", 512, 512, true, false},    // no key, no check point
      {"key", 3, 1, false, true},        // the first key
      {"key", 513, 513, true, true},     // indexing, row index 512
  };
  for (const auto& c : cases) {
    // A count of 0 gives a sheet with no rows at all, not even a header.
    SheetModel l = c.left_rows ? sheet(c.left_rows, c.blank) : new_sheet_model({});
    SheetModel r = c.right_rows ? sheet(c.right_rows, c.blank) : new_sheet_model({});
    // These mappings satisfy key-mode validation; the mode is then switched for each case.
    records::Rules ru = key_rules({mapping(0, 0, true), mapping(1, 1, false)});
    ru.mode = c.mode;
    auto res = compare_rows(l, r, ru, stop);
    // Set mode skips the header row, so with 512 rows per side no index reaches 512, while 513
    // rows on either side does. Blank rows have no key, so key mode stops on them only at the
    // indexing check at 512.
    EXPECT_EQ(res ? std::string() : res.error(), c.cancelled ? "任务已取消" : "")
        << c.mode << " " << c.left_rows << " " << c.right_rows;
  }
  // Validation comes before the first check point.
  records::Rules bad = rules();
  bad.tolerance = "";
  SheetModel m = sheet(600, false);
  EXPECT_EQ(compare_rows(m, m, bad, stop).error(), "容差必须是非负数");
}

}  // namespace
}  // namespace qd::engine
