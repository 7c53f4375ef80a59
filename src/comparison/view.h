// The filter and search test of result rows, shared by pages, navigation and the report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "comparison/workspace.h"
#include "engine/compare_result.h"

namespace qd::comparison {

// A search text, lower-cased once; finds itself in texts lower-cased the same way (ASCII fast path).
class SearchText {
 public:
  explicit SearchText(std::string_view search);
  bool empty() const { return empty_; }
  bool found_in(std::string_view text) const;

 private:
  bool empty_;
  std::string needle_;
  mutable std::string scratch_;
};

bool row_matches_filter(const engine::CompareResult& result, size_t index, const std::string& filter,
                        const SearchText& search, const engine::SheetModel& left,
                        const engine::SheetModel& right);

bool result_is_current(const Workspace& ws);

// Indexes of the result rows that pass the filter and search, leaving out the frozen header band of a
// position-mode result. The workspace's result must be current.
std::vector<size_t> visible_rows(const Workspace& ws, const std::string& filter, const std::string& search,
                                 size_t frozen);

}  // namespace qd::comparison
