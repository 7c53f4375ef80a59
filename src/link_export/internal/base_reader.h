// What the linked copy needs of the workbook reader.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qd::link_export::internal {

struct LoadedSheet {
  size_t sheet_count = 0;  // sheets of the workbook
  size_t rows = 0;         // rows of the loaded sheet's working copy
  size_t columns = 0;      // columns of the loaded sheet's working copy
};

Result<LoadedSheet> load_sheet(const std::string& path, const std::string& sheet);
// The same for the written copy before it is published (read through a path without the extension).
Result<LoadedSheet> load_output_sheet(const std::string& path, const std::string& sheet);
Result<void> sources_unchanged(const std::vector<records::Source>& sources);

}  // namespace qd::link_export::internal
