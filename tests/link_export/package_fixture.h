// A formatted base workbook built by the tests: styles, a merged range, a second sheet, a drawing and
// a stored (uncompressed) image; and helpers that compare packages entry by entry.
#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qd::link_export::test_support {

struct Entry {
  std::string name;
  std::string bytes;
  bool stored = false;  // written without compression
};

// Writes the entries in order; throws on failure.
void write_package(const std::filesystem::path& path, const std::vector<Entry>& entries);

// The base workbook's entries; `sheet1` replaces the base sheet's part when given.
std::vector<Entry> formatted_base(const std::string& sheet1 = "");
std::string formatted_base_sheet();

// One entry as stored: raw (compressed) bytes and the header fields that matter.
struct StoredEntry {
  std::string name;
  std::string raw;
  uint16_t method = 0;
  uint32_t crc = 0;
  uint64_t size = 0;
  uint64_t comp_size = 0;
  time_t mtime = 0;
  uint32_t attributes = 0;
};
std::vector<StoredEntry> stored_entries(const std::filesystem::path& path);
// The uncompressed content of one entry ("" with `found` false when missing).
std::string entry_text(const std::filesystem::path& path, const std::string& name, bool* found = nullptr);

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& dir);

}  // namespace qd::link_export::test_support
