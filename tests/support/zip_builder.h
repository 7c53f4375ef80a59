// Zip packages laid out byte by byte, for the layouts a library writer does not choose on request:
// entries stored or deflated (by zlib, independently of the program's own deflate), sizes after the
// data in a data descriptor, zip64 sizes and end records, and headers that lie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qd::test {

struct RawEntry {
  std::string name;
  std::string data;  // the plain bytes
  bool deflated = true;
  bool descriptor = false;  // local header without sizes and checksum; they follow the data
  bool zip64 = false;       // sizes and offset in zip64 extra fields
  // Overrides: the bytes stored for the entry instead of `data` compressed, and the size and checksum
  // the headers declare instead of those of `data`.
  std::optional<std::string> stored_bytes;
  std::optional<uint64_t> declared_size;
  std::optional<uint32_t> declared_crc;
};

// The whole package; zip64 end records are written when any entry uses zip64.
std::string build_zip(const std::vector<RawEntry>& entries);

// Raw deflate (no wrapper) of `data` by zlib, finished, or flushed to a byte boundary without a final
// block when `last` is false.
std::string zlib_deflate(const std::string& data, bool last = true);
// zlib's CRC-32 of `data`, and of two runs one after the other.
uint32_t zlib_crc32(const std::string& data);
uint32_t zlib_crc32_combine(uint32_t first, uint32_t second, uint64_t second_size);

}  // namespace qd::test
