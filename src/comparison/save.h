// The target rule of every workbook the comparison writes (a saved working copy, the report), and
// the report's inner step with its sheet cut as a parameter.
#pragma once

#include <cstddef>
#include <string>

#include "comparison/app_state.h"
#include "platform/result.h"

namespace qd::comparison {

// Refuses a target that does not end in ".xlsx" (any case), that exists, or that is the file of a
// loaded side (compared in the comparable form of `normalize_path`).
Result<void> check_save_target(const std::string& path, const Workspace& ws);

// The comparable form of a path: canonical when it exists, else its canonical folder plus its last
// component; lower-cased. The error is the system's text.
Result<std::string> normalize_path(const std::string& path);

// Detail lines per report sheet: one header row plus the lines fill a worksheet exactly.
inline constexpr size_t kReportLinesPerSheet = 1048575;

// `export_report` with the number of detail lines per sheet given.
Result<void> export_report_cut(AppState& state, const std::string& path, const std::string& filter,
                               const std::string& search, size_t lines_per_sheet);

}  // namespace qd::comparison
