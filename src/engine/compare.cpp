#include "engine/compare.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif
#include <string>
#include <string_view>
#include <vector>

#include "engine/internal/big_allocator.h"
#include "engine/internal/parallel.h"
#include "engine/internal/result_builder.h"
#include "engine/normalize.h"

namespace qd::engine {
namespace {

using records::MergeRange;
using records::Rules;

constexpr uint32_t kNone = ResultRows::kNone;

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;
using BigString = std::basic_string<char, std::char_traits<char>, BigAllocator<char>>;
constexpr size_t kCancelStride = 512;

const char* const kCancelled = "任务已取消";

bool cancelled(const std::atomic<bool>& flag) {
  return flag.load(std::memory_order_relaxed);
}

uint32_t index32(size_t v) {
  return static_cast<uint32_t>(v);
}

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
void row_merges(const MergeIndex& index, std::span<const uint32_t> candidates, size_t row, size_t col,
                std::vector<RelativeMerge>& out) {
  out.clear();
  for (uint32_t i : candidates) {
    const MergeRange& m = index.at(i);
    if (contains(m, row, col)) {
      out.push_back({row - m.row, col - m.col, m.end_row - m.row + 1, m.end_col - m.col + 1});
    }
  }
}

// Both sides' merged ranges, indexed once per comparison; the pass is skipped when neither side has
// any.
struct Merges {
  Merges(const SheetModel& left, const SheetModel& right)
      : active(!left.merges().empty() || !right.merges().empty()),
        columns(std::max(left.column_count(), right.column_count())) {
    if (active) {
      left_index.emplace(left);
      right_index.emplace(right);
    }
  }
  bool active;
  size_t columns;
  std::optional<MergeIndex> left_index, right_index;
};

// The merged-range pass over one record with both rows; `right_column` maps a left column index to
// the right one (or nothing when the column is not examined). One per thread (it keeps scratch).
class MergePass {
 public:
  explicit MergePass(const Merges& m) : m_(m) {}

  template <class Pairing>
  void run(ResultBuilder& b, size_t lr, size_t rr, Pairing right_column) {
    if (!m_.active) return;
    auto lc = m_.left_index->candidates(lr);
    auto rc = m_.right_index->candidates(rr);
    if (lc.empty() && rc.empty()) return;
    for (size_t c = 0; c < m_.columns; ++c) {
      std::optional<size_t> r = right_column(c);
      if (!r) continue;
      row_merges(*m_.left_index, lc, lr, c, a_);
      row_merges(*m_.right_index, rc, rr, *r, b_);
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
  const Merges& m_;
  std::vector<RelativeMerge> a_, b_;
};

// ---- threads ---------------------------------------------------------------------------------------

// Work is split over threads only when there is enough of it.
constexpr size_t kParallelMinimum = 32768;

// Processors this process may run on (its affinity mask, which a container or CI may narrow).
size_t usable_processors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

size_t worker_count(size_t items) {
  if (items < kParallelMinimum) return 1;
  static const size_t hw = usable_processors();
  return std::min({hw, size_t(8), items / (kParallelMinimum / 2)});
}

// Splits [begin, end) into `parts` ranges whose inner bounds are multiples of `align`, so that every
// part meets the same cancel check points as one loop over the whole range.
std::vector<size_t> split_range(size_t begin, size_t end, size_t parts, size_t align) {
  std::vector<size_t> bounds{begin};
  size_t n = end - begin;
  for (size_t p = 1; p < parts; ++p) {
    size_t b = begin + n * p / parts;
    b = b / align * align;
    bounds.push_back(std::clamp(b, bounds.back(), end));
  }
  bounds.push_back(end);
  return bounds;
}

// ---- keys --------------------------------------------------------------------------------------------

// Keys of consecutive rows of one side, collected by one thread.
struct KeyChunk {
  struct RowKey {
    uint64_t hash;
    uint64_t begin;
    uint32_t length;
    uint32_t row;
  };
  int side = 0;
  BigVector<RowKey> keys;
  BigString arena;
  std::vector<std::pair<uint32_t, std::string>> invalid;  // rows without a valid key

  void add(uint32_t row, std::string_view key) {
    keys.push_back({std::hash<std::string_view>{}(key), arena.size(), index32(key.size()), row});
    arena.append(key);
  }
  std::string_view key(const RowKey& k) const { return {arena.data() + k.begin, k.length}; }
};

// Distinct keys with the rows that carry them on each side, in ascending row order, and the order of
// the records: keys that have left rows by their first left row, then right-only keys by their first
// right row. Keys are spread over partitions by hash, each indexed by one thread.
class KeyTable {
 public:
  struct Entry {
    uint32_t first[2] = {kNone, kNone};
    uint32_t last[2] = {kNone, kNone};
    uint32_t count[2] = {0, 0};
    uint32_t chunk = 0;
    uint32_t key = 0;  // index of the first row key in its chunk
  };

  // `chunks` hold the left side's chunks then the right side's, each side in row order.
  KeyTable(std::vector<KeyChunk> chunks, size_t left_rows, size_t right_rows) : chunks_(std::move(chunks)) {
    next_[0].assign(left_rows, kNone);
    next_[1].assign(right_rows, kNone);
    size_t total = 0;
    for (const auto& c : chunks_) total += c.keys.size();
    size_t threads = worker_count(total);
    size_t partitions = threads > 1 ? kPartitions : 1;
    // Each chunk's key indexes by partition, in row order.
    std::vector<std::vector<BigVector<uint32_t>>> buckets(chunks_.size(),
                                                          std::vector<BigVector<uint32_t>>(partitions));
    std::atomic<size_t> next_chunk{0};
    run_parts(std::min(threads, chunks_.size()), [&](size_t) {
      for (size_t c; (c = next_chunk.fetch_add(1)) < chunks_.size();) {
        const auto& keys = chunks_[c].keys;
        for (uint32_t i = 0; i < keys.size(); ++i)
          buckets[c][partition_of(keys[i].hash, partitions)].push_back(i);
      }
    });
    local_.resize(partitions);
    std::atomic<size_t> next_partition{0};
    run_parts(threads, [&](size_t) {
      for (size_t p; (p = next_partition.fetch_add(1)) < partitions;) index_partition(buckets, p);
    });
    buckets.clear();
    // Record order, by scattering each entry to its first row.
    BigVector<uint32_t> by_left(left_rows, kNone), by_right(right_rows, kNone);
    size_t count = 0;
    for (uint32_t p = 0; p < partitions; ++p) {
      count += local_[p].size();
      for (uint32_t e = 0; e < local_[p].size(); ++e) {
        const Entry& en = local_[p][e];
        uint32_t id = (p << kLocalBits) | e;
        if (en.count[0] > 0) {
          by_left[en.first[0]] = id;
        } else {
          by_right[en.first[1]] = id;
        }
      }
    }
    order_.reserve(count);
    for (uint32_t e : by_left) {
      if (e != kNone) order_.push_back(e);
    }
    for (uint32_t e : by_right) {
      if (e != kNone) order_.push_back(e);
    }
  }

  // Entry ids in record order.
  const BigVector<uint32_t>& order() const { return order_; }
  const Entry& entry(uint32_t id) const { return local_[id >> kLocalBits][id & kLocalMask]; }
  std::string_view key(const Entry& e) const {
    const KeyChunk& c = chunks_[e.chunk];
    return c.key(c.keys[e.key]);
  }
  uint32_t next(int side, uint32_t row) const { return next_[side][row]; }

 private:
  // A slot holds the upper half of the hash and the entry index + 1 (0: free).
  static uint32_t tag_of(uint64_t slot) { return uint32_t(slot >> 32); }
  static uint32_t entry_of(uint64_t slot) { return uint32_t(slot) - 1; }

  const KeyChunk::RowKey& row_key(std::pair<uint32_t, uint32_t> ref) const {
    return chunks_[ref.first].keys[ref.second];
  }

  static constexpr size_t kPartitions = 64;
  // An entry id: the partition in the upper bits, the index within it below (at most 2^26 keys, far
  // above the rows of two sheets).
  static constexpr unsigned kLocalBits = 26;
  static constexpr uint32_t kLocalMask = (uint32_t(1) << kLocalBits) - 1;

  static size_t partition_of(uint64_t hash, size_t partitions) {
    return partitions > 1 ? size_t(hash >> 58) : 0;
  }

  void index_partition(const std::vector<std::vector<BigVector<uint32_t>>>& buckets, size_t p) {
    // The partition's rows, chunk by chunk: left side first, each side in row order.
    BigVector<std::pair<uint32_t, uint32_t>> refs;
    size_t n_refs = 0;
    for (const auto& b : buckets) n_refs += b[p].size();
    refs.reserve(n_refs);
    for (uint32_t c = 0; c < buckets.size(); ++c) {
      for (uint32_t i : buckets[c][p]) refs.emplace_back(c, i);
    }
    BigVector<Entry>& entries = local_[p];
    size_t size = 16;
    while (size < refs.size() * 2) size <<= 1;
    BigVector<uint64_t> slots(size, 0);
    const size_t mask = size - 1;
    const size_t n = refs.size();
    constexpr size_t kSlotAhead = 16, kEntryAhead = 8;
    for (size_t i = 0; i < n; ++i) {
      // The table is far larger than the caches: fetch slots and entries a few rows ahead.
      if (i + kSlotAhead < n) __builtin_prefetch(&slots[row_key(refs[i + kSlotAhead]).hash & mask]);
      if (i + kEntryAhead < n) {
        uint64_t s = slots[row_key(refs[i + kEntryAhead]).hash & mask];
        if (s != 0) {
          const Entry& e = entries[entry_of(s)];
          __builtin_prefetch(&e);
          __builtin_prefetch(key(e).data());
        }
      }
      const KeyChunk& chunk = chunks_[refs[i].first];
      const KeyChunk::RowKey& rk = chunk.keys[refs[i].second];
      std::string_view k = chunk.key(rk);
      uint32_t tag = uint32_t(rk.hash >> 32);
      size_t pos = rk.hash & mask;
      uint32_t found;
      for (;;) {
        uint64_t s = slots[pos];
        if (s == 0) {
          found = index32(entries.size());
          Entry e;
          e.chunk = refs[i].first;
          e.key = refs[i].second;
          entries.push_back(e);
          slots[pos] = (uint64_t(tag) << 32) | (uint64_t(found) + 1);
          break;
        }
        if (tag_of(s) == tag && key(entries[entry_of(s)]) == k) {
          found = entry_of(s);
          break;
        }
        pos = (pos + 1) & mask;
      }
      Entry& en = entries[found];
      int side = chunk.side;
      if (en.count[side] == 0) {
        en.first[side] = rk.row;
      } else {
        next_[side][en.last[side]] = rk.row;
      }
      en.last[side] = rk.row;
      ++en.count[side];
    }
  }

  std::vector<KeyChunk> chunks_;
  std::vector<BigVector<Entry>> local_;
  BigVector<uint32_t> order_;
  BigVector<uint32_t> next_[2];
};

// Text after the first colon of a key element (the whole element when it has none).
std::string_view key_display_text(std::string_view element) {
  size_t colon = element.find(':');
  return colon == std::string_view::npos ? element : element.substr(colon + 1);
}

// Compound keys are stored as length-prefixed elements, so no two different lists share a text.
void append_element(std::string& out, const KeyView& key) {
  size_t at = out.size();
  out.append(4, '\0');
  key.append_text(out);
  uint32_t n = index32(out.size() - at - 4);
  std::memcpy(out.data() + at, &n, 4);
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

struct Resolved {
  size_t left_col;
  size_t right_col;
  CompareKind kind;
};

// Per-thread state of one part of a comparison.
struct Worker {
  explicit Worker(const Merges& m) : merges(m) {}
  ResultBuilder out;
  MergePass merges;
  std::string scratch_left, scratch_right;
};

struct Engine {
  Engine(const SheetModel& l, const SheetModel& r, const Rules& ru, const std::atomic<bool>& c)
      : left(l), right(r), rules(ru), cancel(c), norm(ru), merges(l, r) {}

  const SheetModel& left;
  const SheetModel& right;
  const Rules& rules;
  const std::atomic<bool>& cancel;
  CellNormalizer norm;
  Merges merges;
  ResultBuilder out;

  Result<void> position_mode();
  Result<void> set_mode();
  Result<void> key_mode();

  // Runs `body(worker, part)` over parts and appends their records in part order; false when any
  // part was cancelled.
  template <class F>
  bool in_parts(size_t parts, F body) {
    std::vector<std::optional<Worker>> workers(parts);
    std::vector<char> stopped(parts, 0);
    run_parts(parts, [&](size_t p) {
      workers[p].emplace(merges);
      stopped[p] = !body(*workers[p], p);
    });
    for (char s : stopped) {
      if (s) return false;
    }
    std::vector<ResultRows> built;
    built.reserve(parts);
    for (auto& w : workers) built.push_back(w->out.take());
    out.append(std::move(built), parts);
    return true;
  }

  bool position_rows(Worker& w, size_t begin, size_t end) const;
  bool key_chunk(KeyChunk& chunk, const std::vector<Resolved>& keys, size_t begin, size_t end,
                 std::string& scratch) const;
};

bool Engine::position_rows(Worker& w, size_t begin, size_t end) const {
  size_t lrows = left.row_count(), rrows = right.row_count();
  size_t m = std::max(left.column_count(), right.column_count());
  bool le = left.edited(), re = right.edited();
  w.out.reserve(end - begin);
  for (size_t u = begin; u < end; ++u) {
    if (u % kCancelStride == 0 && cancelled(cancel)) return false;
    bool has_left = u < lrows, has_right = u < rrows;
    w.out.begin(has_left ? index32(u) : kNone, has_right ? index32(u) : kNone, RecordStatus::same);
    w.out.set_position_label();
    bool any = false, any_error = false;
    std::string reason;
    // Past the columns of the sides that have this row both cells are empty, hence equal; this keeps
    // a tall sheet against a wide one from costing rows x columns of the other shape.
    size_t width =
        std::min(m, std::max(has_left ? left.column_count() : 0, has_right ? right.column_count() : 0));
    for (size_t c = 0; c < width; ++c) {
      CellView lv = left.view(u, c), rv = right.view(u, c);
      CellComparison cmp =
          norm.compare(lv, rv, CompareKind::automatic, le, re, w.scratch_left, w.scratch_right);
      if (cmp.outcome == CellComparison::Outcome::equal) continue;
      RecordStatus s;
      if (cmp.outcome == CellComparison::Outcome::fault) {
        s = RecordStatus::error;
        any_error = true;
        // Why the row is an error, as key mode says it: a later message replaces an earlier one.
        reason = CellNormalizer::message(cmp, lv, rv);
      } else if (lv.kind == CellKind::empty && !lv.formula) {
        // A formula cell counts as present even without a cached value.
        s = RecordStatus::added;
      } else if (rv.kind == CellKind::empty && !rv.formula) {
        s = RecordStatus::deleted;
      } else {
        s = RecordStatus::modified;
      }
      w.out.add_field({index32(c), index32(c), s, false});
      any = true;
    }
    if (any) w.out.set_status(any_error ? RecordStatus::error : RecordStatus::modified);
    if (any_error) w.out.set_reason(reason);
    if (has_left && has_right) {
      w.merges.run(w.out, u, u, [](size_t c) { return std::optional<size_t>(c); });
    }
  }
  return true;
}

Result<void> Engine::position_mode() {
  size_t n = std::max(left.row_count(), right.row_count());
  size_t parts = worker_count(n);
  auto bounds = split_range(0, n, parts, kCancelStride);
  if (!in_parts(parts, [&](Worker& w, size_t p) { return position_rows(w, bounds[p], bounds[p + 1]); })) {
    return err(kCancelled);
  }
  return ok();
}

Result<void> Engine::set_mode() {
  auto li = resolve_mapping_column(left, rules.column_left);
  if (!li) return std::move(li).take_error();
  auto ri = resolve_mapping_column(right, rules.column_right);
  if (!ri) return std::move(ri).take_error();
  std::vector<KeyChunk> chunks(2);
  std::string key_text, scratch;
  for (int side = 0; side < 2; ++side) {
    const SheetModel& model = side == 0 ? left : right;
    size_t col = side == 0 ? *li : *ri;
    auto [begin, end] = side == 0 ? data_row_range(model, rules.start_left, rules.end_left)
                                  : data_row_range(model, rules.start_right, rules.end_right);
    bool edited = model.edited();
    chunks[side].side = side;
    for (size_t r = begin; r < end; ++r) {
      if (r % kCancelStride == 0 && cancelled(cancel)) return err(kCancelled);
      CellView v = model.view(r, col);
      if (rules.ignore_empty && trim_white_space(v.value).empty()) continue;
      KeyView key;
      CellFault f = norm.make_key(v, CompareKind::automatic, edited, scratch, key);
      if (f != CellFault::none) {
        // Cells that cannot be compared come first, in scan order.
        out.begin(side == 0 ? index32(r) : kNone, side == 1 ? index32(r) : kNone, RecordStatus::error);
        out.set_label(v.value);
        out.set_reason(fault_message(f, v));
        continue;
      }
      key_text.clear();
      key.append_text(key_text);
      chunks[side].add(index32(r), key_text);
    }
  }
  KeyTable table(std::move(chunks), left.row_count(), right.row_count());
  BigVector<uint32_t> order = table.order();
  std::sort(order.begin(), order.end(),
            [&](uint32_t a, uint32_t b) { return table.key(table.entry(a)) < table.key(table.entry(b)); });
  for (uint32_t i : order) {
    const KeyTable::Entry& e = table.entry(i);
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
  return ok();
}

bool Engine::key_chunk(KeyChunk& chunk, const std::vector<Resolved>& keys, size_t begin, size_t end,
                       std::string& scratch) const {
  const SheetModel& model = chunk.side == 0 ? left : right;
  bool edited = model.edited();
  size_t columns = model.column_count();
  std::string compound;
  auto blank_cell = [](const CellView& v) {
    return v.kind == CellKind::empty || (v.value.empty() && !v.formula);
  };
  for (size_t r = begin; r < end; ++r) {
    if (r % kCancelStride == 0 && cancelled(cancel)) return false;
    // A blank row belongs to no record. A present key cell settles it without a scan.
    CellView first = model.view(r, chunk.side == 0 ? keys[0].left_col : keys[0].right_col);
    bool blank = blank_cell(first);
    for (size_t c = 0; c < columns && blank; ++c) blank = blank_cell(model.view(r, c));
    if (blank) continue;
    compound.clear();
    std::string message;
    for (size_t n = 0; n < keys.size(); ++n) {
      const Resolved& k = keys[n];
      CellView v = n == 0 ? first : model.view(r, chunk.side == 0 ? k.left_col : k.right_col);
      if (trim_white_space(v.value).empty()) {
        message = "主键为空";
        break;
      }
      KeyView key;
      CellFault f = norm.make_key(v, k.kind, edited, scratch, key);
      if (f != CellFault::none) {
        message = fault_message(f, v);
        break;
      }
      append_element(compound, key);
    }
    if (!message.empty()) {
      chunk.invalid.emplace_back(index32(r), std::move(message));
    } else {
      chunk.add(index32(r), compound);
    }
  }
  return true;
}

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

  // Index each side: chunks of rows, collected in parallel, left side first.
  std::vector<KeyChunk> chunks;
  for (int side = 0; side < 2; ++side) {
    const SheetModel& model = side == 0 ? left : right;
    auto [begin, end] = side == 0 ? data_row_range(model, rules.start_left, rules.end_left)
                                  : data_row_range(model, rules.start_right, rules.end_right);
    size_t parts = worker_count(end - begin);
    auto bounds = split_range(begin, end, parts, kCancelStride);
    size_t first = chunks.size();
    chunks.resize(first + parts);
    std::vector<char> stopped(parts, 0);
    run_parts(parts, [&](size_t p) {
      KeyChunk& c = chunks[first + p];
      c.side = side;
      c.keys.reserve(bounds[p + 1] - bounds[p]);
      std::string scratch;
      stopped[p] = !key_chunk(c, keys, bounds[p], bounds[p + 1], scratch);
    });
    for (char s : stopped) {
      if (s) return err(kCancelled);
    }
  }
  std::vector<std::pair<uint32_t, std::string>> invalid[2];
  for (auto& c : chunks) {
    for (auto& i : c.invalid) invalid[c.side].push_back(std::move(i));
    std::vector<std::pair<uint32_t, std::string>>().swap(c.invalid);
  }
  KeyTable table(std::move(chunks), left.row_count(), right.row_count());

  // The right column each left column is paired with by the merged-range pass.
  std::vector<std::optional<size_t>> pairing(left.column_count());
  if (merges.active) {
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

  const auto& order = table.order();
  bool le = left.edited(), re = right.edited();
  auto emit = [&](Worker& w, const KeyTable::Entry& e) {
    ResultBuilder& b = w.out;
    bool has_left = e.count[0] > 0, has_right = e.count[1] > 0;
    bool duplicated = e.count[0] > 1 || e.count[1] > 1;
    RecordStatus status = duplicated   ? RecordStatus::error
                          : !has_left  ? RecordStatus::added
                          : !has_right ? RecordStatus::deleted
                                       : RecordStatus::same;
    b.begin(e.first[0], e.first[1], status);
    bool first = true;
    b.set_label({});
    for_each_element(table.key(e), [&](std::string_view el) {
      if (!first) b.append_label(" / ");
      first = false;
      b.append_label(key_display_text(el));
    });
    if (duplicated) {
      // Every row of a duplicated key is isolated, none compared.
      b.set_reason("主键重复：该键两侧全部记录已隔离");
      b.begin_occurrences();
      for (int side = 0; side < 2; ++side) {
        for (uint32_t r = e.first[side]; r != kNone; r = table.next(side, r)) {
          b.add_occurrence(r, side == 0);
        }
      }
    } else if (has_left && has_right) {
      std::string reason;
      for (const Resolved& f : fields) {
        CellView lv = left.view(e.first[0], f.left_col);
        CellView rv = right.view(e.first[1], f.right_col);
        CellComparison c = norm.compare(lv, rv, f.kind, le, re, w.scratch_left, w.scratch_right);
        if (c.outcome == CellComparison::Outcome::equal) continue;
        RecordStatus s = RecordStatus::modified;
        if (c.outcome == CellComparison::Outcome::fault) {
          s = RecordStatus::error;
          reason = CellNormalizer::message(c, lv, rv);  // a later message replaces an earlier one
          b.set_status(RecordStatus::error);
        } else if (b.status() != RecordStatus::error) {
          b.set_status(RecordStatus::modified);
        }
        b.add_field({index32(f.left_col), index32(f.right_col), s, true});
      }
      b.set_reason(reason);
    }
    if (has_left && has_right) w.merges.run(b, e.first[0], e.first[1], pair_of);
  };
  size_t parts = worker_count(order.size());
  auto bounds = split_range(0, order.size(), parts, 1);
  bool done = in_parts(parts, [&](Worker& w, size_t p) {
    w.out.reserve(bounds[p + 1] - bounds[p]);
    constexpr size_t kBatch = 8;
    for (size_t i = bounds[p]; i < bounds[p + 1]; i += kBatch) {
      size_t stop = std::min(bounds[p + 1], i + kBatch);
      // Right rows come in random order. Touching a batch of them together lets their cache misses
      // overlap instead of stalling key by key.
      for (size_t j = i; j < stop; ++j) {
        uint32_t r = table.entry(order[j]).first[1];
        if (r != kNone) (void)right.row_source(r);
      }
      for (size_t j = i; j < stop; ++j) {
        const KeyTable::Entry& e = table.entry(order[j]);
        if (e.count[0] != 1 || e.count[1] != 1) continue;
        __builtin_prefetch(right.view(e.first[1], fields.front().right_col).value.data());
        __builtin_prefetch(right.view(e.first[1], fields.back().right_col).value.data());
      }
      for (size_t j = i; j < stop; ++j) {
        if (cancelled(cancel)) return false;  // checked for every key
        emit(w, table.entry(order[j]));
      }
    }
    return true;
  });
  if (!done) return err(kCancelled);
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

std::pair<size_t, size_t> data_row_range(const SheetModel& model, size_t start, std::optional<size_t> end) {
  size_t rows = model.row_count();
  size_t begin = std::min((start == 0 ? 1 : start) - 1, rows);
  size_t stop = std::min(end.value_or(rows), rows);
  return {begin, std::max(begin, stop)};
}

Result<CompareResult> compare_rows(const SheetModel& left, const SheetModel& right, const Rules& rules,
                                   const std::atomic<bool>& cancel) {
  auto started = std::chrono::steady_clock::now();
  if (rules.header_left == 0 || rules.header_right == 0 || rules.start_left == 0 || rules.start_right == 0) {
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
  result.elapsed_ms =
      static_cast<records::u128>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return result;
}

}  // namespace qd::engine
