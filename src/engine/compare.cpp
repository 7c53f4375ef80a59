#include "engine/compare.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/internal/result_builder.h"
#include "engine/normalize.h"

namespace qd::engine {
namespace {

using records::MergeRange;
using records::Rules;

constexpr uint32_t kNone = ResultRows::kNone;
constexpr size_t kCancelStride = 512;

const char* const kCancelled = "任务已取消";

bool cancelled(const std::atomic<bool>& flag) { return flag.load(std::memory_order_relaxed); }

uint32_t index32(size_t v) { return static_cast<uint32_t>(v); }

// ---- merged ranges ---------------------------------------------------------------------------------

// The merged ranges of one working copy, indexed by the rows they cover.
class MergeIndex {
 public:
  explicit MergeIndex(const SheetModel& model) : merges_(model.merges()) {
    if (merges_.empty()) return;
    size_t rows = model.row_count();
    // Row lists cost the ranges' heights; overlapping ranges from a damaged file could make that
    // huge, so past this many entries every range is scanned instead.
    constexpr size_t kMaxEntries = size_t{1} << 25;
    size_t total = 0;
    for (const MergeRange& m : merges_) {
      if (m.row < rows && m.end_row >= m.row) total += std::min(m.end_row, rows - 1) - m.row + 1;
      if (total > kMaxEntries) break;
    }
    if (total > kMaxEntries) {
      scan_all_ = true;
      for (size_t i = 0; i < merges_.size(); ++i) all_.push_back(index32(i));
      return;
    }
    begin_.assign(rows + 1, 0);
    for (const MergeRange& m : merges_) {
      if (m.row >= rows || m.end_row < m.row) continue;
      for (size_t r = m.row, e = std::min(m.end_row, rows - 1); r <= e; ++r) ++begin_[r + 1];
    }
    for (size_t r = 0; r < rows; ++r) begin_[r + 1] += begin_[r];
    ids_.resize(begin_[rows]);
    std::vector<uint64_t> fill(begin_.begin(), begin_.end() - 1);
    for (size_t i = 0; i < merges_.size(); ++i) {
      const MergeRange& m = merges_[i];
      if (m.row >= rows || m.end_row < m.row) continue;
      for (size_t r = m.row, e = std::min(m.end_row, rows - 1); r <= e; ++r) {
        ids_[fill[r]++] = index32(i);
      }
    }
  }

  // Candidate ranges for a row, in the working copy's order (callers test containment).
  std::span<const uint32_t> candidates(size_t row) const {
    if (scan_all_) return all_;
    if (row + 1 >= begin_.size()) return {};
    return {ids_.data() + begin_[row], size_t(begin_[row + 1] - begin_[row])};
  }
  const MergeRange& at(uint32_t i) const { return merges_[i]; }

 private:
  const std::vector<MergeRange>& merges_;
  bool scan_all_ = false;
  std::vector<uint32_t> all_;
  std::vector<uint64_t> begin_;
  std::vector<uint32_t> ids_;
};

struct RelativeMerge {
  size_t row_offset, col_offset, height, width;
  bool operator==(const RelativeMerge&) const = default;
};

bool contains(const MergeRange& m, size_t row, size_t col) {
  return m.row <= row && row <= m.end_row && m.col <= col && col <= m.end_col;
}

// Every range containing (row, col), relative to the cell, in the working copy's order.
void row_merges(const MergeIndex& index, std::span<const uint32_t> candidates, size_t row,
                size_t col, std::vector<RelativeMerge>& out) {
  out.clear();
  for (uint32_t i : candidates) {
    const MergeRange& m = index.at(i);
    if (contains(m, row, col)) {
      out.push_back({row - m.row, col - m.col, m.end_row - m.row + 1, m.end_col - m.col + 1});
    }
  }
}

// The merged-range pass over one record with both rows; `right_column` maps a left column index to
// the right one (or nothing when the column is not examined).
class MergePass {
 public:
  MergePass(const SheetModel& left, const SheetModel& right)
      : active_(!left.merges().empty() || !right.merges().empty()),
        columns_(std::max(left.column_count(), right.column_count())) {
    if (active_) {
      left_index_.emplace(left);
      right_index_.emplace(right);
    }
  }

  bool active() const { return active_; }

  template <class Pairing>
  void run(ResultBuilder& b, size_t lr, size_t rr, Pairing right_column) {
    auto lc = left_index_->candidates(lr);
    auto rc = right_index_->candidates(rr);
    if (lc.empty() && rc.empty()) return;
    for (size_t c = 0; c < columns_; ++c) {
      std::optional<size_t> r = right_column(c);
      if (!r) continue;
      row_merges(*left_index_, lc, lr, c, a_);
      row_merges(*right_index_, rc, rr, *r, b_);
      if (a_ == b_) continue;
      if (b.status() == RecordStatus::same) b.set_status(RecordStatus::modified);
      bool present = false;
      for (const StoredField& f : b.fields()) {
        if (f.left_col == c && f.right_col == *r) present = true;
      }
      if (!present) b.add_field({index32(c), index32(*r), RecordStatus::modified, false});
      b.mark_merge_difference();
    }
  }

 private:
  bool active_;
  size_t columns_;
  std::optional<MergeIndex> left_index_, right_index_;
  std::vector<RelativeMerge> a_, b_;
};

// ---- keys --------------------------------------------------------------------------------------------

// Distinct keys with the rows that carry them on each side, in ascending row order. Key texts live in
// one arena; rows of one key are chained through per-side arrays.
class KeyTable {
 public:
  struct Entry {
    uint64_t hash = 0;
    uint64_t key_begin = 0;
    uint32_t key_length = 0;
    uint32_t first[2] = {kNone, kNone};
    uint32_t last[2] = {kNone, kNone};
    uint32_t count[2] = {0, 0};
  };

  KeyTable(size_t left_rows, size_t right_rows) {
    next_[0].assign(left_rows, kNone);
    next_[1].assign(right_rows, kNone);
    entry_of_[0].assign(left_rows, kNone);
    entry_of_[1].assign(right_rows, kNone);
    grow(1024);
  }

  void reserve(size_t keys) {
    entries_.reserve(keys);
    size_t want = 1024;
    while (want < keys * 2) want <<= 1;
    if (want > slots_.size()) grow(want);
  }

  // Adds row `row` of side `side` (0 left, 1 right) under `key`; rows arrive in ascending order.
  void add(std::string_view key, int side, uint32_t row) {
    uint64_t h = std::hash<std::string_view>{}(key);
    size_t mask = slots_.size() - 1;
    size_t pos = h & mask;
    uint32_t e;
    for (;;) {
      uint32_t s = slots_[pos];
      if (s == kNone) {
        e = index32(entries_.size());
        Entry n;
        n.hash = h;
        n.key_begin = arena_.size();
        n.key_length = index32(key.size());
        arena_.append(key);
        entries_.push_back(n);
        slots_[pos] = e;
        if (entries_.size() * 2 > slots_.size()) grow(slots_.size() * 2);
        break;
      }
      const Entry& x = entries_[s];
      if (x.hash == h && x.key_length == key.size() &&
          std::memcmp(arena_.data() + x.key_begin, key.data(), key.size()) == 0) {
        e = s;
        break;
      }
      pos = (pos + 1) & mask;
    }
    Entry& en = entries_[e];
    if (en.count[side] == 0) {
      en.first[side] = row;
    } else {
      next_[side][en.last[side]] = row;
    }
    en.last[side] = row;
    ++en.count[side];
    entry_of_[side][row] = e;
  }

  const std::vector<Entry>& entries() const { return entries_; }
  std::string_view key(const Entry& e) const { return {arena_.data() + e.key_begin, e.key_length}; }
  uint32_t entry_of(int side, size_t row) const { return entry_of_[side][row]; }
  uint32_t next(int side, uint32_t row) const { return next_[side][row]; }

 private:
  void grow(size_t size) {
    slots_.assign(size, kNone);
    size_t mask = size - 1;
    for (size_t i = 0; i < entries_.size(); ++i) {
      size_t pos = entries_[i].hash & mask;
      while (slots_[pos] != kNone) pos = (pos + 1) & mask;
      slots_[pos] = index32(i);
    }
  }

  std::vector<uint32_t> slots_;
  std::vector<Entry> entries_;
  std::string arena_;
  std::vector<uint32_t> next_[2];
  std::vector<uint32_t> entry_of_[2];
};

// Text after the first colon of a key element (the whole element when it has none).
std::string_view key_display_text(std::string_view element) {
  size_t colon = element.find(':');
  return colon == std::string_view::npos ? element : element.substr(colon + 1);
}

// Compound keys are stored as length-prefixed elements, so no two different lists share a text.
void append_element(std::string& out, const KeyView& key, std::string& element) {
  element.clear();
  key.append_text(element);
  uint32_t n = index32(element.size());
  char len[4];
  std::memcpy(len, &n, 4);
  out.append(len, 4);
  out.append(element);
}

template <class F>
void for_each_element(std::string_view compound, F f) {
  while (compound.size() >= 4) {
    uint32_t n;
    std::memcpy(&n, compound.data(), 4);
    f(compound.substr(4, n));
    compound.remove_prefix(4 + size_t(n));
  }
}

// ---- the engine ----------------------------------------------------------------------------------

struct Engine {
  Engine(const SheetModel& l, const SheetModel& r, const Rules& ru, const std::atomic<bool>& c)
      : left(l), right(r), rules(ru), cancel(c) {}

  const SheetModel& left;
  const SheetModel& right;
  const Rules& rules;
  const std::atomic<bool>& cancel;
  CellNormalizer norm{rules};
  ResultBuilder out;
  MergePass merges{left, right};
  std::string scratch_left, scratch_right;

  Result<void> position_mode();
  Result<void> set_mode();
  Result<void> key_mode();
  void emit_set_value(const KeyTable& table, const KeyTable::Entry& e);
};

Result<void> Engine::position_mode() {
  size_t lrows = left.row_count(), rrows = right.row_count();
  size_t n = std::max(lrows, rrows);
  size_t m = std::max(left.column_count(), right.column_count());
  bool le = left.edited(), re = right.edited();
  for (size_t u = 0; u < n; ++u) {
    if (u % kCancelStride == 0 && cancelled(cancel)) return err(kCancelled);
    bool has_left = u < lrows, has_right = u < rrows;
    out.begin(has_left ? index32(u) : kNone, has_right ? index32(u) : kNone, RecordStatus::same);
    out.set_position_label();
    bool any = false, any_error = false;
    for (size_t w = 0; w < m; ++w) {
      CellView lv = left.view(u, w), rv = right.view(u, w);
      CellComparison c =
          norm.compare(lv, rv, CompareKind::automatic, le, re, scratch_left, scratch_right);
      if (c.outcome == CellComparison::Outcome::equal) continue;
      RecordStatus s;
      if (c.outcome == CellComparison::Outcome::fault) {
        s = RecordStatus::error;
        any_error = true;
      } else if (lv.kind == CellKind::empty && !lv.formula) {
        // A formula cell counts as present even without a cached value.
        s = RecordStatus::added;
      } else if (rv.kind == CellKind::empty && !rv.formula) {
        s = RecordStatus::deleted;
      } else {
        s = RecordStatus::modified;
      }
      out.add_field({index32(w), index32(w), s, false});
      any = true;
    }
    if (any) out.set_status(any_error ? RecordStatus::error : RecordStatus::modified);
    if (merges.active() && has_left && has_right) {
      merges.run(out, u, u, [](size_t c) { return std::optional<size_t>(c); });
    }
  }
  return ok();
}

void Engine::emit_set_value(const KeyTable& table, const KeyTable::Entry& e) {
  out.begin(e.first[0], e.first[1],
            e.count[0] == 0   ? RecordStatus::added
            : e.count[1] == 0 ? RecordStatus::deleted
                              : RecordStatus::same);
  out.set_label(key_display_text(table.key(e)));
  out.set_count_reason();
  out.begin_occurrences();
  for (int side = 0; side < 2; ++side) {
    for (uint32_t r = e.first[side]; r != kNone; r = table.next(side, r)) {
      out.add_occurrence(r, side == 0);
    }
  }
}

Result<void> Engine::set_mode() {
  auto li = resolve_mapping_column(left, rules.column_left);
  if (!li) return std::move(li).take_error();
  auto ri = resolve_mapping_column(right, rules.column_right);
  if (!ri) return std::move(ri).take_error();
  KeyTable table(left.row_count(), right.row_count());
  std::string key_text;
  for (int side = 0; side < 2; ++side) {
    const SheetModel& model = side == 0 ? left : right;
    size_t col = side == 0 ? *li : *ri;
    auto [begin, end] = side == 0 ? data_row_range(model, rules.start_left, rules.end_left)
                                  : data_row_range(model, rules.start_right, rules.end_right);
    bool edited = model.edited();
    for (size_t r = begin; r < end; ++r) {
      if (r % kCancelStride == 0 && cancelled(cancel)) return err(kCancelled);
      CellView v = model.view(r, col);
      if (rules.ignore_empty && trim_white_space(v.value).empty()) continue;
      KeyView key;
      CellFault f = norm.make_key(v, CompareKind::automatic, edited, scratch_left, key);
      if (f != CellFault::none) {
        out.begin(side == 0 ? index32(r) : kNone, side == 1 ? index32(r) : kNone,
                  RecordStatus::error);
        out.set_label(v.value);
        out.set_reason(fault_message(f, v));
        continue;
      }
      key_text.clear();
      key.append_text(key_text);
      table.add(key_text, side, index32(r));
    }
  }
  std::vector<uint32_t> order(table.entries().size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = index32(i);
  const auto& entries = table.entries();
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return table.key(entries[a]) < table.key(entries[b]);
  });
  for (uint32_t i : order) emit_set_value(table, entries[i]);
  return ok();
}

struct Resolved {
  size_t left_col;
  size_t right_col;
  CompareKind kind;
};

Result<void> Engine::key_mode() {
  std::vector<Resolved> keys, fields;
  std::vector<std::pair<size_t, size_t>> used;
  for (const records::Mapping& m : rules.mappings) {
    if (!m.enabled && !m.key) continue;
    auto lc = resolve_mapping_column(left, m.left);
    if (!lc) return std::move(lc).take_error();
    auto rc = resolve_mapping_column(right, m.right);
    if (!rc) return std::move(rc).take_error();
    (m.key ? keys : fields).push_back({*lc, *rc, compare_kind_of(m.kind)});
    used.emplace_back(*lc, *rc);
  }
  if (keys.empty() || fields.empty()) return err("至少选择一个主键和一个非主键对比字段");
  {
    std::vector<bool> seen_left(left.column_count()), seen_right(right.column_count());
    for (auto [lc, rc] : used) {
      if (seen_left[lc] || seen_right[rc]) return err("字段映射必须一对一，不能重复使用列");
      seen_left[lc] = seen_right[rc] = true;
    }
  }

  KeyTable table(left.row_count(), right.row_count());
  std::vector<std::pair<uint32_t, std::string>> invalid[2];
  std::pair<size_t, size_t> ranges[2] = {data_row_range(left, rules.start_left, rules.end_left),
                                         data_row_range(right, rules.start_right, rules.end_right)};
  table.reserve((ranges[0].second - ranges[0].first) + (ranges[1].second - ranges[1].first));
  std::string compound, element;
  for (int side = 0; side < 2; ++side) {
    const SheetModel& model = side == 0 ? left : right;
    bool edited = model.edited();
    size_t columns = model.column_count();
    for (size_t r = ranges[side].first; r < ranges[side].second; ++r) {
      if (r % kCancelStride == 0 && cancelled(cancel)) return err(kCancelled);
      bool blank = true;
      for (size_t c = 0; c < columns && blank; ++c) {
        CellView v = model.view(r, c);
        blank = v.kind == CellKind::empty || (v.value.empty() && !v.formula);
      }
      if (blank) continue;  // a blank row belongs to no record
      compound.clear();
      std::string message;
      for (const Resolved& k : keys) {
        CellView v = model.view(r, side == 0 ? k.left_col : k.right_col);
        if (trim_white_space(v.value).empty()) {
          message = "主键为空";
          break;
        }
        KeyView key;
        CellFault f = norm.make_key(v, k.kind, edited, scratch_left, key);
        if (f != CellFault::none) {
          message = fault_message(f, v);
          break;
        }
        append_element(compound, key, element);
      }
      if (!message.empty()) {
        invalid[side].emplace_back(index32(r), std::move(message));
      } else {
        table.add(compound, side, index32(r));
      }
    }
  }

  // The right column each left column is paired with by the merged-range pass.
  std::vector<std::optional<size_t>> pairing(left.column_count());
  if (merges.active()) {
    for (size_t c = 0; c < left.column_count(); ++c) {
      uint64_t id = left.columns()[c].id;
      for (const records::Mapping& m : rules.mappings) {
        if (!m.enabled || m.left != id) continue;
        if (auto rc = resolve_mapping_column(right, m.right)) pairing[c] = *rc;
        break;
      }
    }
  }
  auto pair_of = [&](size_t c) { return c < pairing.size() ? pairing[c] : std::nullopt; };

  const auto& entries = table.entries();
  bool le = left.edited(), re = right.edited();
  auto emit = [&](const KeyTable::Entry& e) -> Result<void> {
    if (cancelled(cancel)) return err(kCancelled);
    bool has_left = e.count[0] > 0, has_right = e.count[1] > 0;
    bool duplicated = e.count[0] > 1 || e.count[1] > 1;
    RecordStatus status = duplicated   ? RecordStatus::error
                          : !has_left  ? RecordStatus::added
                          : !has_right ? RecordStatus::deleted
                                       : RecordStatus::same;
    out.begin(e.first[0], e.first[1], status);
    bool first = true;
    out.set_label({});
    for_each_element(table.key(e), [&](std::string_view el) {
      if (!first) out.append_label(" / ");
      first = false;
      out.append_label(key_display_text(el));
    });
    if (duplicated) {
      out.set_reason("主键重复：该键两侧全部记录已隔离");
      out.begin_occurrences();
      for (int side = 0; side < 2; ++side) {
        for (uint32_t r = e.first[side]; r != kNone; r = table.next(side, r)) {
          out.add_occurrence(r, side == 0);
        }
      }
    } else if (has_left && has_right) {
      std::string reason;
      for (const Resolved& f : fields) {
        CellView lv = left.view(e.first[0], f.left_col);
        CellView rv = right.view(e.first[1], f.right_col);
        CellComparison c = norm.compare(lv, rv, f.kind, le, re, scratch_left, scratch_right);
        if (c.outcome == CellComparison::Outcome::equal) continue;
        RecordStatus s = RecordStatus::modified;
        if (c.outcome == CellComparison::Outcome::fault) {
          s = RecordStatus::error;
          reason = CellNormalizer::message(c, lv, rv);
          out.set_status(RecordStatus::error);
        } else if (out.status() != RecordStatus::error) {
          out.set_status(RecordStatus::modified);
        }
        out.add_field({index32(f.left_col), index32(f.right_col), s, true});
      }
      out.set_reason(reason);
    }
    if (merges.active() && has_left && has_right) merges.run(out, e.first[0], e.first[1], pair_of);
    return ok();
  };
  // Keys in order of their first left row, then right-only keys in order of their first right row.
  for (size_t r = ranges[0].first; r < ranges[0].second; ++r) {
    uint32_t i = table.entry_of(0, r);
    if (i != kNone && entries[i].first[0] == r) QD_TRY(emit(entries[i]));
  }
  for (size_t r = ranges[1].first; r < ranges[1].second; ++r) {
    uint32_t i = table.entry_of(1, r);
    if (i != kNone && entries[i].count[0] == 0 && entries[i].first[1] == r) QD_TRY(emit(entries[i]));
  }
  for (int side = 0; side < 2; ++side) {
    for (auto& [r, message] : invalid[side]) {
      out.begin(side == 0 ? r : kNone, side == 1 ? r : kNone, RecordStatus::error);
      out.set_label("空键/无效键");
      out.set_reason(message);
    }
  }
  return ok();
}

}  // namespace

Result<size_t> resolve_mapping_column(const SheetModel& model, uint64_t id) {
  const auto& columns = model.columns();
  for (size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].id == id) return i;
  }
  return err("映射列已删除，请重新配置");
}

std::pair<size_t, size_t> data_row_range(const SheetModel& model, size_t start,
                                         std::optional<size_t> end) {
  size_t rows = model.row_count();
  size_t begin = std::min((start == 0 ? 1 : start) - 1, rows);
  size_t stop = std::min(end.value_or(rows), rows);
  return {begin, std::max(begin, stop)};
}

Result<CompareResult> compare_rows(const SheetModel& left, const SheetModel& right,
                                   const Rules& rules, const std::atomic<bool>& cancel) {
  auto started = std::chrono::steady_clock::now();
  if (rules.header_left == 0 || rules.header_right == 0 || rules.start_left == 0 ||
      rules.start_right == 0) {
    return err("表头与数据起始行必须大于0");
  }
  if (rules.mode != "position" &&
      (rules.start_left <= rules.header_left || rules.start_right <= rules.header_right)) {
    return err("数据起始行必须位于表头之后");
  }
  auto tolerance = parse_decimal(rules.tolerance);
  if (!tolerance) return err("容差必须是非负数");
  if (tolerance->below_zero()) return err("容差不能为负数");

  Engine engine{left, right, rules, cancel};
  Result<void> built = err("未知对比模式");
  if (rules.mode == "position") {
    built = engine.position_mode();
  } else if (rules.mode == "key") {
    built = engine.key_mode();
  } else if (rules.mode == "set") {
    built = engine.set_mode();
  }
  if (!built) return std::move(built).take_error();

  CompareResult result;
  result.rules = rules;
  result.mode = rules.mode;
  result.rows = engine.out.take();
  const ResultRows& rows = result.rows;
  size_t per_status[5] = {0, 0, 0, 0, 0};
  for (size_t i = 0; i < rows.size(); ++i) ++per_status[size_t(rows.status(i))];
  for (size_t s = 0; s < 5; ++s) {
    if (per_status[s] > 0) result.counts[std::string(status_name(RecordStatus(s)))] = per_status[s];
  }
  if (rules.mode == "position") {
    size_t cells = 0;
    for (size_t i = 0; i < rows.size(); ++i) cells += rows.fields(i).size();
    result.counts["cells"] = cells;
  } else if (rules.mode == "set") {
    size_t duplicate = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows.left_occurrences(i).size() > 1 || rows.right_occurrences(i).size() > 1) ++duplicate;
    }
    result.counts["duplicate"] = duplicate;
  }
  result.left_version = left.version();
  result.right_version = right.version();
  auto elapsed = std::chrono::steady_clock::now() - started;
  result.elapsed_ms = static_cast<records::u128>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return result;
}

}  // namespace qd::engine
