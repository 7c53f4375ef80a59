// A new zip package written into an open file: entries of a base archive copied raw (compressed
// bytes, method, checksum and metadata kept), rewritten or new parts deflated.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

#include "platform/result.h"

namespace qd::link_export::internal {

class PackageWriter {
 public:
  // Starts an empty archive that will be written into `fd` from its start.
  static Result<std::unique_ptr<PackageWriter>> create(int fd);
  ~PackageWriter();
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Copies entry `index` of `base` without decompressing it; `base` must stay open until finish().
  Result<void> copy_raw(zip_t* base, zip_uint64_t index);
  // Adds an entry deflated now (on several threads). With `like`, the entry takes the time and file
  // attributes of that entry of `base`.
  Result<void> add(const std::string& name, std::string_view bytes, zip_t* base = nullptr,
                   std::optional<zip_uint64_t> like = std::nullopt);
  // The same for a text given as pieces in order.
  Result<void> add_pieces(const std::string& name, const std::vector<std::string_view>& pieces,
                          zip_t* base = nullptr, std::optional<zip_uint64_t> like = std::nullopt);
  // Takes over the archive comment of the base.
  Result<void> copy_archive_comment(zip_t* base);
  // Writes the central directory; the bytes are then all in the file (not yet synced).
  Result<void> finish();

  struct Sink;

 private:
  PackageWriter() = default;
  Result<void> copy_metadata(zip_t* base, zip_uint64_t from, zip_uint64_t to);
  zip_t* archive_ = nullptr;
  std::unique_ptr<Sink> sink_;
};

// The deflate level of rewritten and new parts.
inline constexpr int kDeflateLevel = 6;

}  // namespace qd::link_export::internal
