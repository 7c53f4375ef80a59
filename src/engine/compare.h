// The comparison engine: validates the rules and compares two working copies by position, as two
// sets of column values, or by primary key.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "engine/compare_result.h"
#include "engine/sheet_model.h"
#include "platform/result.h"
#include "records/records.h"

namespace qd::engine {

// Compares the two working copies under the rules. The cancel flag is read (relaxed) every 512 rows
// and, in key mode, once per key; a set flag ends the run with "任务已取消". Any message ends the
// comparison without a result.
Result<CompareResult> compare_rows(const SheetModel& left, const SheetModel& right,
                                   const records::Rules& rules, const std::atomic<bool>& cancel);

// The 0-based index of the first column whose id is `id`, or "映射列已删除，请重新配置".
Result<size_t> resolve_mapping_column(const SheetModel& model, uint64_t id);

// The half-open range of 0-based row indexes of the 1-based rows start..end (start 0 counts as 1;
// no end means up to the last row), clipped to the working copy.
std::pair<size_t, size_t> data_row_range(const SheetModel& model, size_t start, std::optional<size_t> end);

}  // namespace qd::engine
