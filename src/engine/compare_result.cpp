/*
 * Names record statuses, reads the compact result records and builds them. Each stored record
 * holds offsets into flat arrays shared by all records: its differing fields, its label bytes, an
 * index into a deduplicated reason table and, when it has them, a slice of occurrence rows found
 * through a list sorted by record index. ResultBuilder's begin appends a record, and the field,
 * label, reason and occurrence calls then act on that last record, so its pieces stay contiguous.
 * append splices parts from other builders after the existing records, and materialize_result_row
 * rebuilds one full row by reading cells from the two working copies.
 */
#include "engine/compare_result.h"

#include <algorithm>

#include "engine/internal/parallel.h"
#include "engine/internal/result_builder.h"

namespace qd::engine {

std::string_view status_name(RecordStatus status) {
  switch (status) {
    case RecordStatus::same:
      return "same";
    case RecordStatus::modified:
      return "modified";
    case RecordStatus::added:
      return "added";
    case RecordStatus::deleted:
      return "deleted";
    case RecordStatus::error:
      return "error";
  }
  return "error";
}

// ---- reading ---------------------------------------------------------------------------------------

const ResultRows::Occurrences* ResultRows::occurrences_of(size_t i) const {
  // Binary search, which relies on occurrence_refs_ being sorted by record; records without
  // occurrence lists are absent and give null.
  auto it = std::lower_bound(occurrence_refs_.begin(), occurrence_refs_.end(), i,
                             [](const Occurrences& o, size_t record) { return o.record < record; });
  return it != occurrence_refs_.end() && it->record == i ? &*it : nullptr;
}

std::span<const uint32_t> ResultRows::left_occurrences(size_t i) const {
  const Occurrences* o = occurrences_of(i);
  if (o == nullptr) return {};
  // A record's slice holds its left rows first and then its right rows, so all left rows must be
  // added before right ones; with begin 10, left_count 2 and right_count 3, left rows sit at
  // 10..11 and right rows at 12..14.
  return {occurrence_rows_.data() + o->begin, o->left_count};
}

std::span<const uint32_t> ResultRows::right_occurrences(size_t i) const {
  const Occurrences* o = occurrences_of(i);
  if (o == nullptr) return {};
  return {occurrence_rows_.data() + o->begin + o->left_count, o->right_count};
}

std::string ResultRows::label(size_t i) const {
  const Stored& s = rows_[i];
  if (s.flags & kPositionLabel) {
    size_t row = s.left != kNone ? s.left : s.right;
    // Row indexes are 0-based, so left row index 4 shows as row 5; the right row is used only when
    // there is no left row.
    return "第 " + std::to_string(row + 1) + " 行";
  }
  return std::string(labels_.data() + s.label_begin, s.label_length);
}

std::string ResultRows::reason(size_t i) const {
  const Stored& s = rows_[i];
  std::string out;
  if (s.flags & kSetReason) {
    size_t l = left_occurrences(i).size(), r = right_occurrences(i).size();
    // Count reasons are built on read from the list sizes: 3 left and 1 right give a difference of
    // -2, and 1 left and 3 right give +2.
    out = "左 " + std::to_string(l) + " 次 · 右 " + std::to_string(r) + " 次 · 差额 ";
    out += r >= l ? "+" + std::to_string(r - l) : "-" + std::to_string(l - r);
  } else {
    out = reasons_[s.reason];
  }
  // The merge note is not doubled when the stored reason already contains it.
  if ((s.flags & kMergeReason) && out.find("合并范围不同") == std::string::npos) {
    out += " 合并范围不同";
  }
  return out;
}

size_t ResultRows::memory_bytes() const {
  size_t n = rows_.capacity() * sizeof(Stored) + fields_.capacity() * sizeof(StoredField) +
             labels_.capacity() + occurrence_refs_.capacity() * sizeof(Occurrences) +
             occurrence_rows_.capacity() * sizeof(uint32_t);
  for (const auto& r : reasons_) n += sizeof(std::string) + r.capacity();
  return n;
}

records::ResultRow materialize_result_row(const CompareResult& result, size_t index, const SheetModel& left,
                                          const SheetModel& right) {
  const ResultRows& rows = result.rows;
  records::ResultRow out;
  out.left = rows.left(index);
  out.right = rows.right(index);
  out.status = std::string(rows.status_text(index));
  out.label = rows.label(index);
  auto fields = rows.fields(index);
  out.fields.reserve(fields.size());
  // header_left is 1-based with 0 meaning unset; both 0 and 1 read the header from row index 0,
  // and 3 reads row index 2.
  size_t header_row = result.rules.header_left > 0 ? result.rules.header_left - 1 : 0;
  for (const StoredField& f : fields) {
    records::FieldDiff d;
    d.left_col = f.left_col;
    d.right_col = f.right_col;
    d.label = f.header_label ? cell_at(left, header_row, f.left_col).value : column_letters(f.left_col);
    // A side without the row (position mode) compared as empty cells.
    d.left = out.left ? cell_at(left, *out.left, f.left_col) : empty_cell();
    d.right = out.right ? cell_at(right, *out.right, f.right_col) : empty_cell();
    d.status = std::string(status_name(f.status));
    out.fields.push_back(std::move(d));
  }
  for (uint32_t r : rows.left_occurrences(index)) out.left_occurrences.push_back(r);
  for (uint32_t r : rows.right_occurrences(index)) out.right_occurrences.push_back(r);
  out.reason = rows.reason(index);
  return out;
}

// ---- building ---------------------------------------------------------------------------------------

void ResultBuilder::begin(uint32_t left, uint32_t right, RecordStatus status) {
  // field_begin points at the end of the shared field array, so fields added before the next begin
  // form this record's contiguous slice.
  ResultRows::Stored s;
  s.left = left;
  s.right = right;
  s.status = status;
  s.field_begin = rows_.fields_.size();
  rows_.rows_.push_back(s);
}

void ResultBuilder::add_field(const StoredField& field) {
  rows_.fields_.push_back(field);
  // Counts toward the last record only, so a record's fields must be added before another record
  // is begun.
  ++last().field_count;
}

std::span<const StoredField> ResultBuilder::fields() const {
  const auto& s = rows_.rows_.back();
  return {rows_.fields_.data() + s.field_begin, s.field_count};
}

void ResultBuilder::set_label(std::string_view label) {
  // A new label starts at the current end of labels_; calling this again leaves the earlier bytes
  // unused.
  last().label_begin = rows_.labels_.size();
  last().label_length = 0;
  append_label(label);
}

void ResultBuilder::append_label(std::string_view piece) {
  rows_.labels_.append(piece);
  last().label_length += static_cast<uint32_t>(piece.size());
}

void ResultBuilder::set_reason(const std::string& reason) {
  if (reason.empty()) {
    last().reason = 0;
    return;
  }
  // Equal reason texts map to one index, so the table holds each distinct text once.
  auto [it, inserted] = reason_index_.try_emplace(reason, static_cast<uint32_t>(rows_.reasons_.size()));
  if (inserted) rows_.reasons_.push_back(reason);
  last().reason = it->second;
}

void ResultBuilder::append(std::vector<ResultRows>&& parts, size_t threads) {
  ResultRows& r = rows_;
  // Where each part lands, and its reasons in this builder's table.
  struct Place {
    size_t rows, fields, labels, occurrences;
    std::vector<uint32_t> reasons;
  };
  // A serial pass gives each part its destination offsets as running totals: with 5 existing
  // records and parts of 3 and 4 records, the parts land at 5 and 8 and the array ends with 12.
  std::vector<Place> places(parts.size());
  size_t rows = r.rows_.size(), fields = r.fields_.size(), labels = r.labels_.size(),
         occurrences = r.occurrence_rows_.size();
  for (size_t k = 0; k < parts.size(); ++k) {
    const ResultRows& part = parts[k];
    Place& place = places[k];
    place = {rows, fields, labels, occurrences, std::vector<uint32_t>(part.reasons_.size(), 0)};
    // Slot 0 of every part is the empty reason and stays mapped to 0, so only later slots are
    // looked up here.
    for (size_t i = 1; i < part.reasons_.size(); ++i) {
      auto [it, inserted] =
          reason_index_.try_emplace(part.reasons_[i], static_cast<uint32_t>(r.reasons_.size()));
      if (inserted) r.reasons_.push_back(part.reasons_[i]);
      place.reasons[i] = it->second;
    }
    // Occurrence refs are rebased serially and in part order, so they stay sorted by record after
    // the existing ones.
    for (ResultRows::Occurrences o : part.occurrence_refs_) {
      o.record += static_cast<uint32_t>(rows);
      o.begin += static_cast<uint32_t>(occurrences);
      r.occurrence_refs_.push_back(o);
    }
    rows += part.rows_.size();
    fields += part.fields_.size();
    labels += part.labels_.size();
    occurrences += part.occurrence_rows_.size();
  }
  // Sizing every array once before the parallel copy means each worker writes only its own
  // disjoint ranges and nothing reallocates.
  r.rows_.resize(rows);
  r.fields_.resize(fields);
  r.labels_.resize(labels);
  r.occurrence_rows_.resize(occurrences);
  // The parts are copied into their places side by side.
  run_parts(std::min(threads, parts.size()), [&](size_t first) {
    // Worker `first` takes parts first, first + stride, and so on, stride being the worker count;
    // with threads 0, run_parts still runs worker 0, and a stride of 1 covers every part.
    for (size_t k = first; k < parts.size(); k += std::max<size_t>(1, std::min(threads, parts.size()))) {
      ResultRows& part = parts[k];
      const Place& place = places[k];
      for (size_t i = 0; i < part.rows_.size(); ++i) {
        ResultRows::Stored s = part.rows_[i];
        s.field_begin += place.fields;
        s.label_begin += place.labels;
        s.reason = place.reasons[s.reason];
        r.rows_[place.rows + i] = s;
      }
      std::copy(part.fields_.begin(), part.fields_.end(), r.fields_.begin() + place.fields);
      std::copy(part.labels_.begin(), part.labels_.end(), r.labels_.begin() + place.labels);
      std::copy(part.occurrence_rows_.begin(), part.occurrence_rows_.end(),
                r.occurrence_rows_.begin() + place.occurrences);
      part = ResultRows();
    }
  });
}

void ResultBuilder::begin_occurrences() {
  ResultRows::Occurrences o;
  // The list belongs to the last record; since records only grow at the end, refs appended here
  // stay sorted.
  o.record = static_cast<uint32_t>(rows_.rows_.size() - 1);
  o.begin = static_cast<uint32_t>(rows_.occurrence_rows_.size());
  rows_.occurrence_refs_.push_back(o);
}

void ResultBuilder::add_occurrence(uint32_t row, bool left_side) {
  rows_.occurrence_rows_.push_back(row);
  // Rows go to the most recently begun list, so one record's occurrences must all be added before
  // another list begins.
  auto& o = rows_.occurrence_refs_.back();
  ++(left_side ? o.left_count : o.right_count);
}

}  // namespace qd::engine
