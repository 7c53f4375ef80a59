// Read-only access to the entries of a zip package. Entry names are only looked up, never used as
// paths; entries are read through the shared zip entry reader (bounded by their declared sizes,
// checksums checked).
#pragma once

#include <zip.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/result.h"
#include "platform/zip_entry.h"

namespace qd::workbook_io::internal {

class ZipArchive {
 public:
  // Opens a package; the error is the reader's own text (not a zip file, a compound file, ...).
  static Result<ZipArchive> open(const std::string& path);

  // Index of an entry by part name (letter case ignored, as in package part names, and a backslash
  // read as a slash). Opening refuses a package in which two entries have the same name in this sense.
  std::optional<uint64_t> find(std::string_view name) const;

  // Passes the inflated bytes of an entry to `sink` in pieces; `sink` returns false to stop early.
  // Fails when the entry inflates past its declared size or cannot be inflated.
  Result<void> stream(uint64_t index, const std::function<bool(const char*, size_t)>& sink,
                      size_t piece = 256 * 1024) const;

  // A reader of an entry's inflated bytes, for callers that read into buffers of their own.
  Result<platform::ZipEntryReader> open_entry(uint64_t index) const;

  std::string entry_name(uint64_t index) const;
  // The size an entry declares for its inflated bytes (0 when unknown); only a hint.
  uint64_t declared_size(uint64_t index) const;

 private:
  struct Closer {
    void operator()(zip_t* z) const { zip_discard(z); }
  };
  Result<void> index_names();
  std::unique_ptr<zip_t, Closer> zip_;
  std::unordered_map<std::string, uint64_t> names_;
};

}  // namespace qd::workbook_io::internal
