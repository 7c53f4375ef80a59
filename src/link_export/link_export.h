// The linked copy: a copy of a formatted workbook with appended columns and extra sheets.
#pragma once

#include <string>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qd::link_export {

Result<void> export_linked_copy(const std::string& path, const records::Append& request,
                                const std::vector<records::ExportSheet>& sheets);

}  // namespace qd::link_export
