// Reads parts of a written package back with libzip, for checks on the XML the writer produced.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace qd::test {

// Names of the archive's entries, in archive order; throws when the file is not a readable zip.
std::vector<std::string> part_names(const std::filesystem::path& path);
// The bytes of one entry; throws when it is missing.
std::string read_part(const std::filesystem::path& path, const std::string& name);
// The inner text of <sheetData> of worksheet n (1-based).
std::string sheet_data(const std::filesystem::path& path, int n = 1);
// Names of the files in a folder, sorted.
std::vector<std::string> folder_entries(const std::filesystem::path& dir);

}  // namespace qd::test
