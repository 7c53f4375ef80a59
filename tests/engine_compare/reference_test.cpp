// Randomized differential test: the engine against a plain, single-threaded reference written step
// by step from the rules of the comparison, over many small random sheets and over a few sheets
// large enough that the engine splits its work over threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cells.h"
#include "engine/compare.h"
#include "engine/decimal.h"
#include "engine/normalize.h"

namespace qd::engine {
namespace {

using namespace testing;
using records::Cell;
using records::FieldDiff;
using records::ResultRow;
using records::Rules;

// ---- the reference ------------------------------------------------------------------------------

// Cell equality from the keys alone, without the engine's in-place shortcuts.
Result<bool> ref_compare(const Cell& l, const Cell& r, const Rules& ru, const std::string& kind, bool le,
                         bool re) {
  // The left key is normalised first, so its error wins over the right's. Only two "number:" keys
  // get a tolerance test; any other pair compares as whole key strings.
  auto a = normalize_cell_key(l, ru, kind, le);
  if (!a) return err(a.error());
  auto b = normalize_cell_key(r, ru, kind, re);
  if (!b) return err(b.error());
  // rfind with position 0 tests for the prefix; substr(7) then drops the 7 characters of
  // "number:".
  if (a->rfind("number:", 0) == 0 && b->rfind("number:", 0) == 0) {
    auto x = parse_decimal(a->substr(7));
    // In the auto kind a number body is kept as written, so "1e400" reaches this point and fails
    // here with the range message.
    if (!x) return err("数值超出精确比较范围");
    auto y = parse_decimal(b->substr(7));
    if (!y) return err("数值超出精确比较范围");
    auto t = parse_decimal(ru.tolerance);
    if (!t) return err("容差必须是非负数");
    switch (within_tolerance(*x, *y, *t)) {
      case WithinTolerance::kEqual:
        return true;
      case WithinTolerance::kDifferent:
        return false;
      case WithinTolerance::kDifferenceOutOfRange:
        return err("数值差超出精确比较范围");
    }
  }
  return *a == *b;
}

// Maps a column id to its current index by scanning; an id with no column, such as a deleted one,
// gives nullopt.
std::optional<size_t> ref_column(const SheetModel& m, uint64_t id) {
  for (size_t i = 0; i < m.column_count(); ++i) {
    if (m.columns()[i].id == id) return i;
  }
  return std::nullopt;
}

// start is a 1-based row number, with 0 read as 1, and end is a 1-based inclusive row number,
// which serves directly as an exclusive index. Both are clamped to the row count, and an end
// before the start gives an empty range. For example, start 3 and end 5 over 10 rows gives [2, 5).
std::pair<size_t, size_t> ref_range(const SheetModel& m, size_t start, std::optional<size_t> end) {
  size_t n = m.row_count();
  size_t b = std::min((start == 0 ? 1 : start) - 1, n);
  size_t e = std::min(end.value_or(n), n);
  return {b, std::max(b, e)};
}

// The part of a key after its first colon; "x:y:z" gives "y:z".
std::string after_colon(const std::string& s) {
  size_t c = s.find(':');
  return c == std::string::npos ? s : s.substr(c + 1);
}

// Looks only at the value text, so kind and formula play no part.
bool trimmed_empty(const std::string& v) {
  return trim_white_space(v).empty();
}

// Starts a row with no fields, reason or occurrence lists.
ResultRow record(std::optional<size_t> l, std::optional<size_t> r, std::string status, std::string label) {
  ResultRow row;
  row.left = l;
  row.right = r;
  row.status = std::move(status);
  row.label = std::move(label);
  return row;
}

using Merge = std::vector<size_t>;
// For each merged range holding (row, col), records the cell's offset inside it and the range's
// size as {row offset, col offset, height, width}. Two cells then match when they sit at the same
// place in same-sized ranges, wherever those ranges are. For example, a range over rows 4-5 and
// columns 1-2 gives cell (5, 1) the entry {1, 0, 2, 2}.
std::vector<Merge> ref_row_merges(const SheetModel& m, size_t row, size_t col) {
  std::vector<Merge> out;
  for (const auto& g : m.merges()) {
    if (g.row <= row && row <= g.end_row && g.col <= col && col <= g.end_col) {
      out.push_back({row - g.row, col - g.col, g.end_row - g.row + 1, g.end_col - g.col + 1});
    }
  }
  return out;
}

// Rows in output order, and counts by final status plus a "cells" or "duplicate" total.
struct RefResult {
  std::vector<ResultRow> rows;
  std::map<std::string, size_t> counts;
};

// Checks run in a fixed order so the first message matches the engine's: zero header or start
// rows, start not after header (position mode exempt), unparsable tolerance, then a tolerance
// below zero. Minus zero passes the last check. An unknown mode is reported only after all of
// these.
Result<RefResult> reference(const SheetModel& L, const SheetModel& R, const Rules& ru) {
  if (ru.header_left == 0 || ru.header_right == 0 || ru.start_left == 0 || ru.start_right == 0) {
    return err("表头与数据起始行必须大于0");
  }
  if (ru.mode != "position" && (ru.start_left <= ru.header_left || ru.start_right <= ru.header_right)) {
    return err("数据起始行必须位于表头之后");
  }
  auto tol = parse_decimal(ru.tolerance);
  if (!tol) return err("容差必须是非负数");
  if (tol->below_zero()) return err("容差不能为负数");
  bool le = L.edited(), re = R.edited();
  RefResult out;
  std::vector<ResultRow>& rows = out.rows;
  // Key mode's column pairing for the merged-range pass.
  auto pair_of = [&](size_t c) -> std::optional<size_t> {
    // Position mode pairs each column with itself; otherwise the first enabled mapping for column
    // c's id gives the right column, and a column without one is skipped.
    if (ru.mode == "position") return c;
    if (c >= L.column_count()) return std::nullopt;
    for (const auto& m : ru.mappings) {
      if (m.enabled && m.left == L.columns()[c].id) return ref_column(R, m.right);
    }
    return std::nullopt;
  };

  if (ru.mode == "position") {
    // Walks the longer sheet's rows and the wider sheet's columns; a row missing on one side keeps
    // nullopt for that side's index.
    size_t n = std::max(L.row_count(), R.row_count());
    size_t w = std::max(L.column_count(), R.column_count());
    for (size_t u = 0; u < n; ++u) {
      ResultRow row = record(u < L.row_count() ? std::optional<size_t>(u) : std::nullopt,
                             u < R.row_count() ? std::optional<size_t>(u) : std::nullopt, "same",
                             "第 " + std::to_string(u + 1) + " 行");
      bool error = false;
      for (size_t c = 0; c < w; ++c) {
        Cell a = cell_at(L, u, c), b = cell_at(R, u, c);
        // Position mode always compares with the auto kind.
        auto eq = ref_compare(a, b, ru, "auto", le, re);
        std::string s;
        if (!eq) {
          s = "error";
          error = true;
          row.reason = eq.error();  // the last message is the reason
        } else if (*eq) {
          continue;
        } else if (a.kind == "empty" && !a.formula) {
          s = "added";
        } else if (b.kind == "empty" && !b.formula) {
          s = "deleted";
        } else {
          s = "modified";
        }
        row.fields.push_back(FieldDiff{c, c, column_letters(c), a, b, s});
      }
      // Status changes only if some field differs, and any error field outranks modified.
      if (!row.fields.empty()) row.status = error ? "error" : "modified";
      rows.push_back(std::move(row));
    }
  } else if (ru.mode == "set") {
    // Set mode reads one column per side, named by id; a deleted id fails the whole run.
    auto li = ref_column(L, ru.column_left);
    if (!li) return err("映射列已删除，请重新配置");
    auto ri = ref_column(R, ru.column_right);
    if (!ri) return err("映射列已删除，请重新配置");
    std::map<std::string, std::pair<std::vector<size_t>, std::vector<size_t>>> values;
    for (int side = 0; side < 2; ++side) {
      const SheetModel& m = side == 0 ? L : R;
      auto [b, e] =
          side == 0 ? ref_range(m, ru.start_left, ru.end_left) : ref_range(m, ru.start_right, ru.end_right);
      for (size_t r = b; r < e; ++r) {
        Cell c = cell_at(m, r, side == 0 ? *li : *ri);
        // ignore_empty drops values that trim to empty before any normalisation, so such cells
        // never produce errors.
        if (ru.ignore_empty && trimmed_empty(c.value)) continue;
        auto key = normalize_cell_key(c, ru, "auto", m.edited());
        if (!key) {
          // A failed key becomes an error row at once, labelled with the raw value, so all error
          // rows, left side first, come before the value rows.
          ResultRow row = record(side == 0 ? std::optional<size_t>(r) : std::nullopt,
                                 side == 1 ? std::optional<size_t>(r) : std::nullopt, "error", c.value);
          row.reason = key.error();
          rows.push_back(std::move(row));
          continue;
        }
        (side == 0 ? values[*key].first : values[*key].second).push_back(r);
      }
    }
    // Value rows follow the map's string order of full keys, kind prefix included. Each row points
    // at the first occurrence on each side; repeated values stay "same" and are tallied as
    // duplicates later.
    for (const auto& [key, occ] : values) {
      const auto& [lo, ro] = occ;
      ResultRow row = record(lo.empty() ? std::nullopt : std::optional<size_t>(lo[0]),
                             ro.empty() ? std::nullopt : std::optional<size_t>(ro[0]),
                             lo.empty()   ? "added"
                             : ro.empty() ? "deleted"
                                          : "same",
                             after_colon(key));
      row.left_occurrences = lo;
      row.right_occurrences = ro;
      long d = long(ro.size()) - long(lo.size());
      // Counts on each side and their signed difference, right minus left: 1 left and 3 right
      // gives "+2", and equal counts give "+0".
      row.reason = "左 " + std::to_string(lo.size()) + " 次 · 右 " + std::to_string(ro.size()) +
                   " 次 · 差额 " + (d >= 0 ? "+" : "") + std::to_string(d);
      rows.push_back(std::move(row));
    }
  } else if (ru.mode == "key") {
    struct Res {
      size_t l, r;
      std::string kind;
    };
    std::vector<Res> keys, fields;
    std::vector<size_t> lefts, rights;
    for (const auto& m : ru.mappings) {
      // A mapping used as neither enabled field nor key is ignored; a key mapping is used even
      // when disabled. Any used mapping naming a deleted column fails the run.
      if (!m.enabled && !m.key) continue;
      auto lc = ref_column(L, m.left);
      if (!lc) return err("映射列已删除，请重新配置");
      auto rc = ref_column(R, m.right);
      if (!rc) return err("映射列已删除，请重新配置");
      (m.key ? keys : fields).push_back({*lc, *rc, m.kind});
      lefts.push_back(*lc);
      rights.push_back(*rc);
    }
    if (keys.empty() || fields.empty()) return err("至少选择一个主键和一个非主键对比字段");
    // Any column used by two mappings on either side fails the run.
    for (size_t i = 0; i < lefts.size(); ++i) {
      for (size_t j = 0; j < i; ++j) {
        if (lefts[i] == lefts[j] || rights[i] == rights[j]) return err("字段映射必须一对一，不能重复使用列");
      }
    }
    using Key = std::vector<std::string>;
    // index[side] maps the vector of normalised key parts to its rows in order; invalid[side]
    // keeps rows whose key was empty or failed, with the message.
    std::map<Key, std::vector<size_t>> index[2];
    std::vector<std::pair<size_t, std::string>> invalid[2];
    for (int side = 0; side < 2; ++side) {
      const SheetModel& m = side == 0 ? L : R;
      auto [b, e] =
          side == 0 ? ref_range(m, ru.start_left, ru.end_left) : ref_range(m, ru.start_right, ru.end_right);
      for (size_t r = b; r < e; ++r) {
        bool blank = true;
        for (size_t c = 0; c < m.column_count(); ++c) {
          Cell x = cell_at(m, r, c);
          // A row is blank when every cell of the sheet, mapped or not, is empty kind or an empty
          // value without a formula. Blank rows are neither keyed nor invalid.
          if (!(x.kind == "empty" || (x.value.empty() && !x.formula))) blank = false;
        }
        if (blank) continue;
        Key key;
        std::string message;
        for (const auto& k : keys) {
          Cell x = cell_at(m, r, side == 0 ? k.l : k.r);
          // An empty key cell is caught before normalisation, and the first bad key column decides
          // the message.
          if (trimmed_empty(x.value)) {
            message = "主键为空";
            break;
          }
          auto part = normalize_cell_key(x, ru, k.kind, m.edited());
          if (!part) {
            message = part.error();
            break;
          }
          key.push_back(*part);
        }
        if (!message.empty()) {
          invalid[side].emplace_back(r, message);
        } else {
          index[side][key].push_back(r);
        }
      }
    }
    // Each distinct key is sorted by (first left row, first right row), with SIZE_MAX for an
    // absent side. Keys found on the left thus come in left order, and right-only keys follow in
    // right order.
    std::vector<std::pair<std::pair<size_t, size_t>, Key>> order;
    for (int side = 0; side < 2; ++side) {
      for (const auto& [key, rs] : index[side]) {
        // A key present on both sides enters once, from the left pass.
        if (side == 1 && index[0].count(key)) continue;
        // The key is passed in: clang does not let a lambda capture a structured binding.
        auto first = [&](int s, const Key& k) { return index[s].count(k) ? index[s].at(k)[0] : SIZE_MAX; };
        order.push_back({{first(0, key), first(1, key)}, key});
      }
    }
    std::sort(order.begin(), order.end());
    for (const auto& [firsts, key] : order) {
      // Copies are taken so the absent side reads as an empty list.
      std::vector<size_t> lr = index[0].count(key) ? index[0][key] : std::vector<size_t>{};
      std::vector<size_t> rr = index[1].count(key) ? index[1][key] : std::vector<size_t>{};
      std::string label;
      // Multi-column keys join their parts, each without its kind prefix, with " / ".
      for (size_t i = 0; i < key.size(); ++i) label += (i ? " / " : "") + after_colon(key[i]);
      auto opt_first = [](const std::vector<size_t>& v) {
        return v.empty() ? std::nullopt : std::optional<size_t>(v[0]);
      };
      // A key repeated on either side isolates all its rows in one error row, with no field
      // comparison.
      if (lr.size() > 1 || rr.size() > 1) {
        ResultRow row = record(opt_first(lr), opt_first(rr), "error", label);
        row.reason = "主键重复：该键两侧全部记录已隔离";
        row.left_occurrences = lr;
        row.right_occurrences = rr;
        rows.push_back(std::move(row));
        continue;
      }
      ResultRow row = record(opt_first(lr), opt_first(rr),
                             lr.empty()   ? "added"
                             : rr.empty() ? "deleted"
                                          : "same",
                             label);
      // Fields are compared only when both sides hold the key. The field label comes from the left
      // header row, which is 1-based, hence header_left - 1.
      if (!lr.empty() && !rr.empty()) {
        for (const auto& f : fields) {
          Cell a = cell_at(L, lr[0], f.l), b = cell_at(R, rr[0], f.r);
          auto eq = ref_compare(a, b, ru, f.kind, le, re);
          std::string s;
          // Once a field errs, the row stays "error" and later modified fields do not lower it;
          // the reason is the last error message.
          if (!eq) {
            s = "error";
            row.reason = eq.error();
            row.status = "error";
          } else if (*eq) {
            continue;
          } else {
            s = "modified";
            if (row.status != "error") row.status = "modified";
          }
          row.fields.push_back(FieldDiff{f.l, f.r, cell_at(L, ru.header_left - 1, f.l).value, a, b, s});
        }
      }
      rows.push_back(std::move(row));
    }
    // Invalid rows come after all keyed rows, left side first and then right, in row order.
    for (int side = 0; side < 2; ++side) {
      for (const auto& [r, message] : invalid[side]) {
        ResultRow row = record(side == 0 ? std::optional<size_t>(r) : std::nullopt,
                               side == 1 ? std::optional<size_t>(r) : std::nullopt, "error", "空键/无效键");
        row.reason = message;
        rows.push_back(std::move(row));
      }
    }
  } else {
    return err("未知对比模式");
  }

  // For every row present on both sides (except set mode), each paired column's merge placement is
  // compared. A mismatch raises "same" to "modified" but leaves error and modified rows as they
  // are. It adds a field for the column unless one already exists for that pair, and appends the
  // merge reason once per row.
  if (ru.mode != "set") {
    for (auto& row : rows) {
      if (!row.left || !row.right) continue;
      size_t w = std::max(L.column_count(), R.column_count());
      for (size_t c = 0; c < w; ++c) {
        auto rc = pair_of(c);
        if (!rc) continue;
        if (ref_row_merges(L, *row.left, c) == ref_row_merges(R, *row.right, *rc)) continue;
        if (row.status == "same") row.status = "modified";
        bool present = false;
        for (const auto& f : row.fields) present |= f.left_col == c && f.right_col == *rc;
        if (!present) {
          row.fields.push_back(FieldDiff{c, *rc, column_letters(c), cell_at(L, *row.left, c),
                                         cell_at(R, *row.right, *rc), "modified"});
        }
        // The reason is appended with a leading space even when it was empty, and only once
        // however many columns differ.
        if (row.reason.find("合并范围不同") == std::string::npos) row.reason += " 合并范围不同";
      }
    }
  }
  // Counted after the merge pass, so promoted rows count as modified.
  for (const auto& row : rows) ++out.counts[row.status];
  if (ru.mode == "position") {
    size_t cells = 0;
    // Includes the fields added by the merge pass.
    for (const auto& row : rows) cells += row.fields.size();
    out.counts["cells"] = cells;
  } else if (ru.mode == "set") {
    size_t d = 0;
    for (const auto& row : rows) d += row.left_occurrences.size() > 1 || row.right_occurrences.size() > 1;
    out.counts["duplicate"] = d;
  }
  return out;
}

// ---- random sheets ------------------------------------------------------------------------------

struct Rng {
  uint64_t s;
  uint64_t next() {
    // A fixed-seed 64-bit generator that adds a constant to its state and mixes it by xor-shifts
    // and multiplications; chance(k) is true one time in k.
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t below(size_t n) { return size_t(next() % n); }
  bool chance(size_t one_in) { return below(one_in) == 0; }
};

// A cell from a small alphabet that meets every step of normalisation: kinds, spaces, case, numbers
// written several ways and beyond the exact range, errors, formulas with and without a cache.
Cell random_cell(Rng& g, size_t distinct) {
  static const char* const texts[] = {"a", "A", " a", "a\u3000", "b", "1", "1.0", "", "  ", "Σ"};
  static const char* const numbers[] = {
      "1", "1.0", "1.5", "-0", "0", "2", "1e400", "1.005", "79228162514264337593543950335", "-1"};
  // Thirteen branches: blanks take 2/13, and the five default branches take 5/13 of the draws from
  // the larger pool.
  switch (g.below(13)) {
    case 0:
    case 1:
      return blank();
    case 2:
      return txt(texts[g.below(std::size(texts))]);
    case 3:
      return num(numbers[g.below(std::size(numbers))]);
    case 4:
      // Big sheets get many error codes, so each part of a threaded run meets its messages in its
      // own order.
      if (g.chance(2)) return error(distinct > 6 ? "#E" + std::to_string(g.below(50)) : "#N/A");
      return cell("bool", g.chance(2) ? "TRUE" : "true");
    case 5:
      // Kind words the model does not know, one holding a colon: "x:y" + "z" has the key of "x" + "y:z".
      return g.chance(2) ? cell("x:y", "z") : cell("x", "y:z");
    case 6:
      return date(g.chance(2) ? "2024-01-31" : "2024-02-01");
    case 7:
      // Formula cells with and without a cached value, in two spellings that differ only in case.
      return with_formula(g.chance(2) ? blank() : num("3"), g.chance(2) ? "SUM(A1)" : "sum(a1)");
    default:
      // Values from a larger pool, so keys are mostly distinct in big sheets.
      return g.chance(2) ? txt("k" + std::to_string(g.below(distinct)))
                         : num(std::to_string(g.below(distinct)));
  }
}

SheetModel random_sheet(Rng& g, size_t rows, size_t cols, size_t distinct) {
  std::vector<std::vector<Cell>> grid(rows);
  for (auto& r : grid) {
    // Each row gets 0 to cols cells.
    size_t w = g.below(cols + 1);  // ragged rows are padded by the model
    for (size_t c = 0; c < w; ++c) r.push_back(random_cell(g, distinct));
  }
  // Added after the random rows, so merges below use only the first rows rows.
  if (g.chance(5)) grid.push_back({});  // an all-empty row
  SheetModel m = new_sheet_model(grid);
  // Column edits, so that ids and indexes part ways, and the edited flag.
  if (g.chance(4) && m.column_count() > 1) push_undo(m, SpliceColumns{0, 1, {}, {}});
  if (g.chance(4)) {
    push_undo(m, SpliceColumns{m.column_count(), 0, {records::Column{m.next_column_id(), std::nullopt}}, {}});
  }
  if (g.chance(5) && m.row_count() > 0) push_undo(m, SetCells{{CellEntry{0, 0, cell_at(m, 0, 0)}}});
  std::vector<records::MergeRange> merges;
  // Up to three ranges of at most 3 rows by 2 columns; they may overlap or reach past the last
  // row.
  size_t n = g.below(4);
  for (size_t i = 0; i < n && rows > 0; ++i) {
    size_t r = g.below(rows), c = g.below(cols);
    merges.push_back({r, c, r + g.below(3), c + g.below(2)});
  }
  m.set_merges(merges);
  return m;
}

uint64_t random_id(Rng& g, const SheetModel& m) {
  if (g.chance(15)) return 999;  // a deleted column
  return m.columns()[g.below(m.column_count())].id;
}

// Key mode is drawn 4 times in 9, position and set 2 each, and an unknown mode once. Tolerances
// and kinds repeat entries to weight the common ones, and "-0" tests a minus-zero tolerance.
Rules random_rules(Rng& g, const SheetModel& l, const SheetModel& r) {
  static const char* const modes[] = {"position", "set",      "key", "key",  "key",
                                      "set",      "position", "key", "other"};
  static const char* const tolerances[] = {"0", "0", "0.5", "-0", "1", "0.01"};
  static const char* const kinds[] = {"auto", "auto", "text", "number", "date", "odd"};
  Rules ru = rules(modes[g.below(std::size(modes))]);
  ru.header_left = 1 + g.below(2);
  ru.header_right = 1 + g.below(2);
  // header_left is at least 1, so this never wraps. With header 1, both rare draws give start 1,
  // which is not after the header and triggers that error outside position mode.
  ru.start_left = ru.header_left + 1 + (g.chance(20) ? 0 : g.below(2)) - (g.chance(20) ? 1 : 0);
  ru.start_right = ru.header_right + 1 + g.below(2);
  // An end row may be 0 or beyond the sheet, exercising both clamps in ref_range.
  if (g.chance(4)) ru.end_left = g.below(l.row_count() + 2);
  if (g.chance(4)) ru.end_right = g.below(r.row_count() + 2);
  ru.trim = g.chance(2);
  ru.ignore_case = g.chance(2);
  ru.empty_equal = g.chance(2);
  ru.ignore_empty = g.chance(2);
  ru.formula = g.chance(3);
  ru.tolerance = tolerances[g.below(std::size(tolerances))];
  ru.column_left = random_id(g, l);
  ru.column_right = random_id(g, r);
  // Mostly one-to-one mappings over distinct columns; now and then a reused or deleted column.
  std::vector<size_t> lc(l.column_count()), rc(r.column_count());
  for (size_t i = 0; i < lc.size(); ++i) lc[i] = i;
  for (size_t i = 0; i < rc.size(); ++i) rc[i] = i;
  // Fisher–Yates shuffles of the column indexes, so the first n mappings pair distinct columns in
  // random order.
  for (size_t i = lc.size(); i > 1; --i) std::swap(lc[i - 1], lc[g.below(i)]);
  for (size_t i = rc.size(); i > 1; --i) std::swap(rc[i - 1], rc[g.below(i)]);
  // Two to four mappings, limited by the narrower sheet.
  size_t n = std::min({lc.size(), rc.size(), 2 + g.below(3)});
  for (size_t i = 0; i < n; ++i) {
    uint64_t left = g.chance(12) ? random_id(g, l) : l.columns()[lc[i]].id;
    uint64_t right = g.chance(12) ? random_id(g, r) : r.columns()[rc[i]].id;
    // The first mapping is always a key and the second never is. One in six is disabled, so a
    // disabled second field can leave no compared field and trigger that error.
    bool key = i == 0 || (i > 1 && g.chance(3));
    ru.mappings.push_back({left, right, key, !g.chance(6), kinds[g.below(std::size(kinds))]});
  }
  return ru;
}

// Readable dumps, compared before full equality so a failing record shows which part differs.
std::string describe(const std::optional<Cell>& c) {
  if (!c) return "null";
  return c->kind + "'" + c->value + "'" + (c->formula ? "=" + *c->formula : "");
}

std::string describe(const ResultRow& row) {
  auto opt = [](std::optional<size_t> v) { return v ? std::to_string(*v) : "-"; };
  std::string s =
      opt(row.left) + "|" + opt(row.right) + " " + row.status + " [" + row.label + "] (" + row.reason + ")";
  for (const auto& f : row.fields) {
    s += " {" + opt(f.left_col) + "," + opt(f.right_col) + " " + f.label + " " + describe(f.left) + " " +
         describe(f.right) + " " + f.status + "}";
  }
  for (size_t r : row.left_occurrences) s += " L" + std::to_string(r);
  for (size_t r : row.right_occurrences) s += " R" + std::to_string(r);
  return s;
}

// Both sides must succeed or fail together, and with the same message. On success each engine row,
// materialised by index, must equal the reference row, and the counts, mode, stored rules and
// sheet versions must match.
void expect_same(const SheetModel& l, const SheetModel& r, const Rules& ru, const std::string& what) {
  auto got = compare_rows(l, r, ru, std::atomic<bool>{false});
  auto want = reference(l, r, ru);
  ASSERT_EQ(bool(got), bool(want)) << what << (got ? "" : got.error()) << (want ? "" : want.error());
  if (!got) {
    EXPECT_EQ(got.error(), want.error()) << what;
    return;
  }
  ASSERT_EQ(got->rows.size(), want->rows.size()) << what;
  for (size_t i = 0; i < want->rows.size(); ++i) {
    ResultRow row = materialize_result_row(*got, i, l, r);
    ASSERT_EQ(describe(row), describe(want->rows[i])) << what << " record " << i;
    ASSERT_EQ(row, want->rows[i]) << what << " record " << i;
  }
  EXPECT_EQ(got->counts, want->counts) << what;
  EXPECT_EQ(got->mode, ru.mode);
  EXPECT_EQ(got->rules, ru);
  EXPECT_EQ(got->left_version, l.version());
  EXPECT_EQ(got->right_version, r.version());
}

// Tiny sheets with a value pool of 6 make key and value collisions, duplicates and validation
// failures frequent.
TEST(Differential, SmallRandomSheets) {
  Rng g{1};
  size_t compared = 0;
  for (int i = 0; i < 6000; ++i) {
    SheetModel l = random_sheet(g, g.below(10), 2 + g.below(4), 6);
    SheetModel r = random_sheet(g, g.below(10), 2 + g.below(4), 6);
    Rules ru = random_rules(g, l, r);
    expect_same(l, r, ru, "case " + std::to_string(i) + " " + ru.mode + ": ");
    // An ASSERT in expect_same returns only from that helper, so the test checks for a fatal
    // failure and stops at the first one.
    if (::testing::Test::HasFatalFailure()) return;
    ++compared;
  }
  // Confirms the loop ran to the end without an early return.
  EXPECT_EQ(compared, 6000u);
}

// Big enough that position, set and key modes split rows and keys over threads.
TEST(Differential, LargeSheetsSplitOverThreads) {
  // Each mode gets two rounds; the second reads the key column with the text kind. Fixed starts,
  // no end rows and columns chosen by index keep every run valid, so the comparison itself is
  // tested.
  Rng g{42};
  for (const char* mode : {"position", "set", "key"}) {
    for (int round = 0; round < 2; ++round) {
      SheetModel l = random_sheet(g, 70000, 3, 90000);
      SheetModel r = random_sheet(g, 66000, 3, 90000);
      Rules ru = random_rules(g, l, r);
      ru.mode = mode;
      ru.start_left = ru.header_left + 1;
      ru.start_right = ru.header_right + 1;
      ru.end_left = ru.end_right = std::nullopt;
      ru.tolerance = "0.5";
      ru.column_left = l.columns()[0].id;
      ru.column_right = r.columns()[0].id;
      ru.mappings = {{l.columns()[0].id, r.columns()[0].id, true, true, round ? "text" : "auto"},
                     {l.columns()[1].id, r.columns()[1].id, false, true, "auto"}};
      if (l.column_count() > 2 && r.column_count() > 2) {
        ru.mappings.push_back({l.columns()[2].id, r.columns()[2].id, false, true, "number"});
      }
      // Merged ranges spread over the whole height.
      std::vector<records::MergeRange> merges;
      // Rows below 66000 fit in both sheets. Only the left gets these ranges, so many rows differ
      // in merge placement across the whole height.
      for (size_t k = 0; k < 200; ++k) {
        size_t row = g.below(66000), col = g.below(3);
        merges.push_back({row, col, row + g.below(2), col + g.below(2)});
      }
      l.set_merges(merges);
      expect_same(l, r, ru, std::string(mode) + " round " + std::to_string(round) + ": ");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace qd::engine
