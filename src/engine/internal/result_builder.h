// Appends records to a `ResultRows` while the engine runs; the fields of a record are added while it
// is the last one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/compare_result.h"

namespace qd::engine {

class ResultBuilder {
 public:
  static constexpr uint32_t kNone = ResultRows::kNone;

  // Starts a record; row indexes are kNone when absent.
  void begin(uint32_t left, uint32_t right, RecordStatus status);
  void add_field(const StoredField& field);
  void set_status(RecordStatus status) { last().status = status; }
  RecordStatus status() const { return rows_.rows_.back().status; }
  std::span<const StoredField> fields() const;
  size_t field_total() const { return rows_.fields_.size(); }

  void set_position_label() { last().flags |= ResultRows::kPositionLabel; }
  void set_label(std::string_view label);
  // Appends to the label of the last record (labels are built in pieces).
  void append_label(std::string_view piece);
  void set_reason(const std::string& reason);
  void set_count_reason() { last().flags |= ResultRows::kSetReason; }
  void mark_merge_difference() { last().flags |= ResultRows::kMergeReason; }
  // Starts the occurrence lists of the last record; rows are then added side by side.
  void begin_occurrences();
  void add_occurrence(uint32_t row, bool left_side);

  size_t size() const { return rows_.rows_.size(); }
  void reserve(size_t records) { rows_.rows_.reserve(records); }
  // Appends every record of parts built by other builders, in order, copying on up to `threads`
  // threads.
  void append(std::vector<ResultRows>&& parts, size_t threads = 1);
  ResultRows take() { return std::move(rows_); }

 private:
  ResultRows::Stored& last() { return rows_.rows_.back(); }

  ResultRows rows_;
  std::unordered_map<std::string, uint32_t> reason_index_;
};

}  // namespace qd::engine
