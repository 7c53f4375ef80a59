// Sheets large enough that the engine splits its work over threads, checked against a plain
// one-pass model of the same rules.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "cells.h"
#include "engine/compare.h"

namespace qd::engine {
namespace {

using namespace testing;
using Grid = std::vector<std::vector<records::Cell>>;

// 70000 data rows on each side, enough to make the engine split its work.
constexpr size_t kRows = 70000;

// Fixed-seed linear congruential generator; below returns the high 31 bits modulo n.
struct Lcg {
  uint64_t s = 7;
  size_t below(size_t n) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return size_t(s >> 33) % n;
  }
};

// Key mode with one key column and one compared field. The mappings name column ids 0 and 1 on
// both sides, in the order left id, right id, key, enabled, kind.
TEST(LargeSheets, KeyModeMatchesOnePassModel) {
  Lcg rng;
  Grid lg{{txt("id"), txt("v")}}, rg{{txt("id"), txt("v")}};
  for (size_t i = 0; i < kRows; ++i) {
    // Keys below 3000 occur twice on the left; every 997th row has an empty key.
    size_t k = i % (kRows - 3000);
    lg.push_back({i % 997 == 5 ? txt(" ") : txt("k" + std::to_string(k)), num(std::to_string(k % 13))});
  }
  for (size_t i = 0; i < kRows; ++i) {
    // 7919 shares no factor with 70000, so i * 7919 % 70000 visits each of 0..69999 once. The
    // shift to 2000..71999 leaves keys 0..1999 left-only and 67000..71999 right-only.
    size_t k = (i * 7919) % kRows + 2000;  // a permutation, shifted: some keys only on one side
    std::string v = std::to_string(k % 13);
    // About one right value in 50 gains ".5"; all other values are integers equal to the left's k
    // % 13, so only these rows can be modified.
    if (rng.below(50) == 0) v += ".5";
    rg.push_back({txt("k" + std::to_string(k)), num(v)});
  }
  SheetModel l = new_sheet_model(lg), r = new_sheet_model(rg);
  records::Rules ru = rules("key");
  ru.mappings = {{0, 0, true, true, "auto"}, {1, 1, false, true, "auto"}};
  // A flag that stays false, so the run is never cancelled.
  auto res = compare_rows(l, r, ru, std::atomic<bool>{false});
  ASSERT_TRUE(res) << res.error();

  // The model: keys by first left row, then right-only keys by first right row, then invalid rows.
  std::map<std::string, std::vector<size_t>> left_rows, right_rows;
  std::vector<std::string> order;
  std::vector<size_t> invalid_left;
  for (size_t i = 1; i < lg.size(); ++i) {
    // Mirrors the engine treating a key that trims to empty as invalid, which keeps the row out of
    // the key order.
    if (lg[i][0].value == " ") {
      invalid_left.push_back(i);
      continue;
    }
    auto& rows = left_rows[lg[i][0].value];
    // A key enters the order at its first left row; later duplicates only add occurrences.
    if (rows.empty()) order.push_back(lg[i][0].value);
    rows.push_back(i);
  }
  for (size_t i = 1; i < rg.size(); ++i) {
    auto& rows = right_rows[rg[i][0].value];
    // Right-only keys are appended after all left keys, in order of first right row.
    if (rows.empty() && !left_rows.count(rg[i][0].value)) order.push_back(rg[i][0].value);
    rows.push_back(i);
  }
  // One result row per distinct valid key plus one per invalid left row.
  ASSERT_EQ(res->rows.size(), order.size() + invalid_left.size());
  size_t modified = 0;
  for (size_t n = 0; n < order.size(); ++n) {
    const auto& key = order[n];
    const auto& L = left_rows[key];
    const auto& R = right_rows[key];
    records::ResultRow row = materialize_result_row(*res, n, l, r);
    ASSERT_EQ(row.label, key.substr(0)) << n;
    // A key repeated on either side gives one error row listing every occurrence on both sides,
    // with no field comparison.
    if (L.size() > 1 || R.size() > 1) {
      EXPECT_EQ(row.status, "error") << key;
      EXPECT_EQ(row.left_occurrences, L) << key;
      EXPECT_EQ(row.right_occurrences, R) << key;
      continue;
    }
    std::string expected = L.empty() ? "added" : R.empty() ? "deleted" : "same";
    // Value texts can be compared directly because the ".5" suffix is the only source of
    // difference.
    if (expected == "same" && lg[L[0]][1].value != rg[R[0]][1].value) {
      expected = "modified";
      ++modified;
    }
    ASSERT_EQ(row.status, expected) << key;
    // Occurrence lists are filled only for duplicate keys in this mode.
    EXPECT_TRUE(row.left_occurrences.empty());
  }
  for (size_t n = 0; n < invalid_left.size(); ++n) {
    // Invalid rows follow all keyed rows, in left row order, each with the empty-key reason.
    EXPECT_EQ(res->rows.left(order.size() + n), invalid_left[n]);
    EXPECT_EQ(res->rows.reason(order.size() + n), "主键为空");
  }
  // Guards against a seed that would produce no modified row and leave the count check empty.
  EXPECT_GT(modified, 0u);
  EXPECT_EQ(res->counts.at("modified"), modified);
}

// Set mode over one column. The left holds texts "a0".."a39999", many of them twice; the right
// holds numbers modulo 45000 plus 1000 texts that also occur on the left. The model key
// "kind:value" sorts as a string, which must equal the engine's row order.
TEST(LargeSheets, SetModeMatchesOnePassModel) {
  Grid lg{{txt("v")}}, rg{{txt("v")}};
  std::map<std::string, std::pair<std::vector<size_t>, std::vector<size_t>>> model;
  for (size_t i = 1; i <= kRows; ++i) {
    lg.push_back({txt("a" + std::to_string(i % 40000))});
    // Row 0 is the header, so data rows are numbered from 1; the extra right rows continue at
    // kRows + 1.
    model["text:a" + std::to_string(i % 40000)].first.push_back(i);
    rg.push_back({num(std::to_string(i % 45000))});
    model["number:" + std::to_string(i % 45000)].second.push_back(i);
  }
  for (size_t i = 1; i <= 1000; ++i) {
    rg.push_back({txt("a" + std::to_string(i * 3))});
    model["text:a" + std::to_string(i * 3)].second.push_back(kRows + i);
  }
  SheetModel l = new_sheet_model(lg), r = new_sheet_model(rg);
  auto res = compare_rows(l, r, rules("set"), std::atomic<bool>{false});
  ASSERT_TRUE(res) << res.error();
  ASSERT_EQ(res->rows.size(), model.size());
  size_t n = 0, duplicate = 0;
  // The map iterates in key order, so every "number:" row comes before every "text:" row.
  for (const auto& [key, occ] : model) {
    records::ResultRow row = materialize_result_row(*res, n++, l, r);
    // The label is the value after the first colon of the key.
    ASSERT_EQ(row.label, key.substr(key.find(':') + 1));
    ASSERT_EQ(row.left_occurrences, occ.first) << key;
    ASSERT_EQ(row.right_occurrences, occ.second) << key;
    // A value counts as a duplicate when either side holds it more than once.
    if (occ.first.size() > 1 || occ.second.size() > 1) ++duplicate;
  }
  EXPECT_EQ(res->counts.at("duplicate"), duplicate);
}

// Position mode over two equal sheets with no header, except that every row with i % 1009 == 3 has
// its number changed by appending ".01".
TEST(LargeSheets, PositionModeAndCancelPoints) {
  Grid lg, rg;
  std::vector<size_t> changed;
  for (size_t i = 0; i < kRows; ++i) {
    lg.push_back({txt("a" + std::to_string(i)), num(std::to_string(i))});
    rg.push_back(lg.back());
    if (i % 1009 == 3) {
      rg.back()[1] = num(std::to_string(i) + ".01");
      changed.push_back(i);
    }
  }
  SheetModel l = new_sheet_model(lg), r = new_sheet_model(rg);
  // rules() with no mode runs position mode here, since position labels and a "cells" count come
  // back.
  auto res = compare_rows(l, r, rules(), std::atomic<bool>{false});
  ASSERT_TRUE(res);
  ASSERT_EQ(res->rows.size(), kRows);
  std::vector<size_t> seen;
  for (size_t i = 0; i < kRows; ++i) {
    ASSERT_EQ(res->rows.left(i), i);
    // Each changed row differs in exactly one cell, so the changed rows also give the expected
    // cell count.
    if (res->rows.status(i) != RecordStatus::same) seen.push_back(i);
  }
  EXPECT_EQ(seen, changed);
  EXPECT_EQ(res->counts.at("cells"), changed.size());
  // Labels number rows from 1, so the last row shows kRows.
  EXPECT_EQ(res->rows.label(kRows - 1), "第 " + std::to_string(kRows) + " 行");
  // A set flag stops every part of the work.
  EXPECT_EQ(compare_rows(l, r, rules(), std::atomic<bool>{true}).error(), "任务已取消");
}

}  // namespace
}  // namespace qd::engine
