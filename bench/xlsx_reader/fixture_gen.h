// Deterministic benchmark workbooks: rows x 15 columns of mixed cells.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Writes the workbook to `path`; false (with a line on stderr) when it cannot.
bool write_fixture(const std::string& path, size_t rows);

}  // namespace bench
