// Raw deflate streams and CRC-32 over ISA-L: the one compression layer of every package read and
// write. Zip entries hold raw deflate data (no zlib or gzip wrapper) and a CRC-32 of their plain bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

struct inflate_state;
struct isal_zstream;

namespace qd::platform {

// CRC-32 (the zip and gzip checksum) of `bytes` continued from `crc` (0 to start).
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);
inline uint32_t crc32_of(std::string_view bytes) {
  return crc32_update(0, bytes.data(), bytes.size());
}
// The CRC-32 of two byte runs one after the other, from the CRC-32 of each and the second's length.
uint32_t crc32_concat(uint32_t first, uint32_t second, uint64_t second_size);

// Inflates one raw deflate stream given in pieces.
class RawInflater {
 public:
  RawInflater();
  ~RawInflater();
  RawInflater(const RawInflater&) = delete;
  RawInflater& operator=(const RawInflater&) = delete;

  // Starts a new stream.
  void reset();
  // The next input (below 4 GiB); it must stay in place until input_left() is 0.
  void give(const void* data, size_t size);
  size_t input_left() const;

  enum class Status { more, end, damaged };
  // Inflates into [out, out + capacity) and sets `produced` (also with `end`). `more`: call again,
  // with new input once input_left() is 0 and nothing was produced; `end`: the stream is complete
  // and every byte of it is out; `damaged`: the data is no valid deflate stream.
  Status inflate(char* out, size_t capacity, size_t& produced);

 private:
  std::unique_ptr<inflate_state> state_;
  bool ended_ = false;
};

// Deflates pieces of a raw deflate stream independently of each other: every piece but the last ends
// byte-aligned and not final, so the pieces' concatenation, closed by a last piece, is one stream.
// One deflater belongs to one thread at a time; it keeps its work memory between pieces.
class BlockDeflater {
 public:
  explicit BlockDeflater(int level);
  ~BlockDeflater();
  BlockDeflater(const BlockDeflater&) = delete;
  BlockDeflater& operator=(const BlockDeflater&) = delete;

  // Replaces `out` with the deflated `in`; false when the library fails.
  bool deflate(std::string_view in, std::string& out, bool last);

 private:
  std::unique_ptr<isal_zstream> stream_;
  std::unique_ptr<uint8_t[]> level_buf_;
  uint32_t level_buf_size_ = 0;
  int level_;
  std::string work_;
};

// ISA-L's levels: 0 (fastest) to 3.
inline constexpr int kMinDeflateLevel = 0;
inline constexpr int kMaxDeflateLevel = 3;

}  // namespace qd::platform
