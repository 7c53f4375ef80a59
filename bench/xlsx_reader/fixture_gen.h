// Deterministic benchmark workbooks: rows x 15 columns of mixed cells.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// Writes the workbook to `path`; false (with a line on stderr) when it cannot. With `change_every`
// above 0, every such row gets another amount in column E, so two fixtures differ in known rows.
bool write_fixture(const std::string& path, size_t rows, size_t change_every = 0);

}  // namespace bench
