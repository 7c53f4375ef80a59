// The records of a zip archive exactly as a file holds them: each entry's central directory record and
// the byte span of its local header, data and data descriptor. The linked copy writes copied entries
// from these bytes, so every header field (versions, flags, times, extra fields) stays as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qd::link_export::internal {

inline constexpr uint32_t kLocalSig = 0x04034b50;
inline constexpr uint32_t kCentralSig = 0x02014b50;
inline constexpr uint32_t kDescriptorSig = 0x08074b50;
inline constexpr uint32_t kEndSig = 0x06054b50;
inline constexpr uint32_t kZip64EndSig = 0x06064b50;
inline constexpr uint32_t kZip64LocatorSig = 0x07064b50;
inline constexpr uint16_t kZip64Extra = 0x0001;
inline constexpr uint16_t kFlagDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8 = 0x0800;

struct RawEntry {
  std::string central;        // the central directory record, signature to comment
  uint64_t local_offset = 0;  // where its local header begins (zip64 value when the record has one)
  uint64_t comp_size = 0;     // compressed size (zip64 value when the record has one)
  uint64_t size = 0;          // uncompressed size
  uint32_t crc = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  // The bytes from the local header to the end of the data; the descriptor, when the entry has one,
  // follows at `data_end` and is `descriptor` bytes long (0 when the entry has none, or when its
  // descriptor could not be recognised and must be written anew).
  uint64_t data_end = 0;
  uint32_t descriptor = 0;
  bool zip64_local = false;  // the local header carries a zip64 extra field
  std::string local_extra;   // the local header's extra fields
  // Where the local header offset is stored in `central`: 4 bytes at 42, or 8 bytes in the zip64
  // extra field.
  size_t offset_field = 42;
  bool offset_in_zip64 = false;
};

struct RawArchive {
  std::vector<RawEntry> entries;  // in central directory order
  std::string comment;            // the archive comment as stored
};

// Reads the archive's end records, central directory and local headers from `fd` (positioned reads
// only). Inconsistent or overlapping records are refused with the archive library's own text.
Result<RawArchive> read_raw_archive(int fd);

// Little-endian fields.
inline uint16_t get16(std::string_view b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1])
                                                                       << 8);
}
inline uint32_t get32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(get16(b, at)) | static_cast<uint32_t>(get16(b, at + 2)) << 16;
}
inline uint64_t get64(std::string_view b, size_t at) {
  return static_cast<uint64_t>(get32(b, at)) | static_cast<uint64_t>(get32(b, at + 4)) << 32;
}
inline void put16(std::string& b, uint16_t v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>(v >> 8);
}
inline void put32(std::string& b, uint32_t v) {
  put16(b, static_cast<uint16_t>(v & 0xFFFF));
  put16(b, static_cast<uint16_t>(v >> 16));
}
inline void put64(std::string& b, uint64_t v) {
  put32(b, static_cast<uint32_t>(v & 0xFFFFFFFF));
  put32(b, static_cast<uint32_t>(v >> 32));
}
inline void set32(std::string& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}
inline void set64(std::string& b, size_t at, uint64_t v) {
  set32(b, at, static_cast<uint32_t>(v & 0xFFFFFFFF));
  set32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// The archive library's text for one of its error codes.
std::string zip_error_text(int code);

}  // namespace qd::link_export::internal
