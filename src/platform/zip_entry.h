// Reading the entries of a zip package: libzip gives the directory, the names and each entry's raw
// (still compressed) bytes; stored and deflated entries are inflated here over ISA-L and their CRC-32
// is checked once an entry has been read to its end. Declared sizes are never trusted: an entry is
// refused as soon as it inflates past the size it declares (unless the caller bounds it itself).
#pragma once

#include <zip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/compression.h"
#include "platform/result.h"

namespace qd::platform {

// The reader's text for a libzip error code (not a zip file, damaged data, encrypted entry, ...).
std::string zip_error_message(int code);

class ZipEntryReader {
 public:
  enum class Overrun {
    refuse,  // inflating past the declared size is an error
    allow,   // the caller bounds the bytes it reads itself
  };

  // Opens entry `index` of `archive`, which must outlive the reader; one thread at a time.
  static Result<ZipEntryReader> open(zip_t* archive, uint64_t index, Overrun overrun = Overrun::refuse);
  ZipEntryReader(ZipEntryReader&&) noexcept;
  ZipEntryReader& operator=(ZipEntryReader&&) noexcept;
  ~ZipEntryReader();

  // Up to `capacity` inflated bytes; 0 once the entry is at its end, whose CRC-32 is then checked.
  Result<size_t> read(char* out, size_t capacity);

  const std::string& name() const { return name_; }
  uint64_t declared_size() const { return declared_; }

 private:
  ZipEntryReader() = default;
  Result<size_t> read_raw(char* out, size_t capacity);
  Result<size_t> inflate_some(char* out, size_t capacity);
  Result<void> check_end();

  struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
  };
  std::unique_ptr<zip_file_t, FileCloser> file_;
  std::unique_ptr<RawInflater> inflater_;  // deflated entries only, from the first read
  std::unique_ptr<char[]> raw_;
  std::string name_;
  uint64_t declared_ = 0;
  uint64_t total_ = 0;
  uint32_t crc_ = 0;
  uint32_t expected_crc_ = 0;
  bool has_crc_ = false;
  bool deflated_ = false;
  bool raw_ended_ = false;
  bool ended_ = false;
  Overrun overrun_ = Overrun::refuse;
};

// Passes the inflated bytes of an entry to `sink` in pieces of at most `piece` bytes; `sink` returns
// false to stop early (the read then ends without its checksum test).
Result<void> stream_zip_entry(zip_t* archive, uint64_t index,
                              const std::function<bool(const char*, size_t)>& sink,
                              size_t piece = 256 * 1024);

}  // namespace qd::platform
