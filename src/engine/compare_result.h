// The outcome of one comparison, as the workspace keeps it. Records are stored compactly: row and
// column indexes, statuses and labels, but no cell copies; the cells of a differing field are read
// from the two working copies when a record is materialised, which gives the same cells as long as
// the result is current (both working copies still at the versions the result was computed from).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/internal/big_allocator.h"
#include "engine/sheet_model.h"
#include "records/records.h"

namespace qd::engine {

enum class RecordStatus : uint8_t { same, modified, added, deleted, error };
// "same", "modified", "added", "deleted" or "error".
std::string_view status_name(RecordStatus status);

// One differing cell pair. The engine always fills both column indexes.
struct StoredField {
  uint32_t left_col = 0;
  uint32_t right_col = 0;
  RecordStatus status = RecordStatus::modified;
  // Label: the column letters of the left column, or the left header cell's value at that column.
  bool header_label = false;
};

// The compared records of one result.
class ResultRows {
 public:
  static constexpr uint32_t kNone = UINT32_MAX;

  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  RecordStatus status(size_t i) const { return rows_[i].status; }
  std::string_view status_text(size_t i) const { return status_name(rows_[i].status); }
  std::optional<size_t> left(size_t i) const { return opt(rows_[i].left); }
  std::optional<size_t> right(size_t i) const { return opt(rows_[i].right); }
  std::string label(size_t i) const;
  std::string reason(size_t i) const;
  std::span<const uint32_t> left_occurrences(size_t i) const;
  std::span<const uint32_t> right_occurrences(size_t i) const;
  std::span<const StoredField> fields(size_t i) const {
    return {fields_.data() + rows_[i].field_begin, rows_[i].field_count};
  }

  // Bytes held by the records (for benchmarks and diagnostics).
  size_t memory_bytes() const;

 private:
  friend class ResultBuilder;

  enum Flags : uint8_t {
    kPositionLabel = 1,  // label "第 {} 行" from the left (else right) row number
    kSetReason = 2,      // reason "左 {} 次 · 右 {} 次 · 差额 {}" from the occurrence counts
    kMergeReason = 4,    // " 合并范围不同" appended to the reason
  };

  struct Stored {
    uint32_t left = kNone;
    uint32_t right = kNone;
    uint64_t field_begin = 0;
    uint64_t label_begin = 0;
    uint32_t label_length = 0;
    uint32_t field_count = 0;
    uint32_t reason = 0;  // index into reasons_ (0: empty)
    RecordStatus status = RecordStatus::same;
    uint8_t flags = 0;
  };
  // Occurrence lists of the records that have any, sorted by record index.
  struct Occurrences {
    uint32_t record = 0;
    uint32_t begin = 0;
    uint32_t left_count = 0;
    uint32_t right_count = 0;
  };

  static std::optional<size_t> opt(uint32_t v) {
    return v == kNone ? std::nullopt : std::optional<size_t>(v);
  }
  const Occurrences* occurrences_of(size_t i) const;

  template <class T>
  using BigVector = std::vector<T, BigAllocator<T>>;

  BigVector<Stored> rows_;
  BigVector<StoredField> fields_;
  std::basic_string<char, std::char_traits<char>, BigAllocator<char>> labels_;
  std::vector<std::string> reasons_{std::string()};
  std::vector<Occurrences> occurrence_refs_;
  BigVector<uint32_t> occurrence_rows_;
};

struct CompareResult {
  records::Rules rules;
  records::u128 elapsed_ms = 0;
  ResultRows rows;
  std::string mode;
  std::map<std::string, size_t> counts;  // ascending byte order of the keys
  uint64_t left_version = 0;
  uint64_t right_version = 0;
};

// The full record at `index` (fields with copies of their cells), as `detail`, `page` and the report
// need it. The working copies must be the ones the result was computed from, unchanged since
// (`left_version` and `right_version` still match); `index` must be below `result.rows.size()`.
records::ResultRow materialize_result_row(const CompareResult& result, size_t index, const SheetModel& left,
                                          const SheetModel& right);

}  // namespace qd::engine
