// A new zip package written into an open file: entries of a base archive copied as they stand (local
// header, compressed bytes and data descriptor byte for byte; the central record with only its offset
// changed), rewritten or new parts deflated.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link_export/internal/raw_zip.h"
#include "platform/result.h"

namespace qd::link_export::internal {

class PackageWriter {
 public:
  // Starts an empty archive that will be written into `fd` from its start.
  static Result<std::unique_ptr<PackageWriter>> create(int fd);
  ~PackageWriter();
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Copies an entry of the archive open at `base_fd` without decompressing it.
  Result<void> copy_raw(int base_fd, const RawEntry& entry);
  // Adds an entry deflated now (on several threads). With `like`, the entry keeps that entry's name as
  // stored, its times, attributes, comment and extra fields (`name` is then not used).
  Result<void> add(const std::string& name, std::string_view bytes, const RawEntry* like = nullptr);
  // The same for a text given as pieces in order.
  Result<void> add_pieces(const std::string& name, std::span<const std::string_view> pieces,
                          const RawEntry* like = nullptr);
  // Writes the central directory and the end records with the archive comment as stored; the bytes
  // are then all in the file (not yet synced).
  Result<void> finish(std::string_view comment);

  struct Sink;

 private:
  PackageWriter() = default;
  std::unique_ptr<Sink> sink_;
  std::vector<std::string> central_;  // the central records written so far, in order
};

// The deflate level (ISA-L's, 0 to 3) of rewritten and new parts: level 3, whose copy of the benchmark
// base stays within 10 % of the size zlib's level 6 made it (level 2: 13 %), at several times its speed
// (bench/compression/figures.md).
inline constexpr int kDeflateLevel = 3;

}  // namespace qd::link_export::internal
