// The zip container of a written workbook: libzip writing straight into a file descriptor the caller
// opened (our exclusive temporary file), every part deflated by us at a fast level.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"

typedef struct zip zip_t;

namespace qd::workbook_io::writer {

class PackageWriter {
 public:
  PackageWriter();
  ~PackageWriter();  // discards an archive that was not closed
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Starts a new archive written into `fd` from its start (the file is truncated first).
  Result<void> open(int fd);
  // A part given whole, deflated at once.
  Result<void> add_text(const std::string& name, std::string bytes);
  // A part already deflated, streamed at close() as it is: the deflated `head`, then bytes [0, size) of
  // the file `fd`, then the deflated `tail` (which ends the stream); `plain_size` and `crc` describe
  // the whole part before deflating.
  struct DeflatedPart {
    std::string head;
    int fd = -1;
    uint64_t size = 0;
    std::string tail;
    uint64_t plain_size = 0;
    uint32_t crc = 0;
  };
  Result<void> add_deflated(const std::string& name, DeflatedPart part);
  // Writes the archive; the error is ours, with the system's text where one is known.
  Result<void> close();

  struct Sink;
  struct Spooled;

 private:
  Result<void> add_source(const std::string& name, void* source);
  Result<void> archive_error(const std::string& what);

  zip_t* archive_ = nullptr;
  std::unique_ptr<Sink> sink_;
  std::vector<std::unique_ptr<Spooled>> spooled_;
};

}  // namespace qd::workbook_io::writer
