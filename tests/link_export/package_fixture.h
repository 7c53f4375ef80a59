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

// An entry written record by record, with every header field given: for packages that other writers
// make (data descriptors, folder entries, odd versions and dates, extra fields).
struct RawSpec {
  std::string name;  // as stored
  std::string bytes;
  bool deflate = true;
  uint16_t made_by = 0x0314;
  uint16_t needed = 20;
  uint16_t flags = 0;
  uint16_t time = 0x6000;
  uint16_t date = 0x3C21;
  std::string local_extra, central_extra, comment;
  uint16_t internal = 0;
  uint32_t external = 0100644u << 16;
  enum class Descriptor { none, with_signature, without_signature } descriptor = Descriptor::none;
  // Sizes and offset in zip64 extra fields (and a descriptor with 64-bit sizes), as streaming writers
  // do for every entry.
  bool zip64 = false;
};
void write_raw_package(const std::filesystem::path& path, const std::vector<RawSpec>& entries,
                       const std::string& archive_comment = "");
// The specs of the formatted base, written by write_raw_package with default fields.
std::vector<RawSpec> raw_specs(const std::vector<Entry>& entries);

// One entry's records as a file holds them, read through its central directory.
struct RawRecords {
  std::string local;       // the local header, signature to extra fields
  std::string data;        // the compressed bytes
  std::string descriptor;  // the data descriptor ("" when the entry has none)
  std::string central;     // the central record, its local header offset (also a zip64 one) set to zero
};
std::vector<RawRecords> raw_records(const std::filesystem::path& path,
                                    std::string* archive_comment = nullptr);

// Every file of a folder with its bytes.
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& dir);

}  // namespace qd::link_export::test_support
