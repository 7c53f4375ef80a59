// The linked copy: a copy of a formatted workbook with appended columns and extra sheets. Only the base
// sheet (and, with extra sheets, the workbook, its relationships and the content types) is rewritten;
// every other entry of the package is copied raw.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qd::link_export {

// The command: the whole export, run on the blocking pool by the dispatcher.
Result<void> export_linked_copy(const std::string& path, const records::Append& request,
                                const std::vector<records::ExportSheet>& sheets);

// The export's steps: checks, the rewritten package in a temporary file, its validation and the
// no-replace move to `target`.
Result<void> link_export_run(const std::string& target, const records::Append& request,
                             const std::vector<records::ExportSheet>& sheets);

// Every source still has the fingerprint it was read with (an empty one counts as changed).
Result<void> verify_link_sources(const std::vector<records::Source>& sources);

}  // namespace qd::link_export
