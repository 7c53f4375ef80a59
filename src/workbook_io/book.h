// One loaded spreadsheet side: the file's identity, its sheet names and the working copy of one sheet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sheet_model.h"

namespace qd::workbook_io {

struct Book {
  std::string path;                 // as the caller passed it
  std::vector<std::string> sheets;  // every sheet of the workbook, in workbook order
  std::string name;                 // last component of the path
  std::string fingerprint;          // taken before the workbook was parsed
  std::string active;               // the loaded sheet
  engine::SheetModel sheet;
  uint64_t size = 0;
  uint64_t modified = 0;
};

}  // namespace qd::workbook_io
