/*
 * Hashes a file's bytes with SHA-256, 64 KiB at a time, and checks a list of sources against the
 * hashes recorded when they were loaded. The first source whose recorded hash is missing, whose
 * file can't be read, or whose hash differs stops the check with that error or kSourceChanged.
 */
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/sha256.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::workbook_io {

Result<std::string> stream_fingerprint(const std::string& path) {
  // A pipe or device swapped in for a loaded file is refused here, not read for good.
  auto file = platform::ReadFile::open(path);
  if (!file.ok()) return std::move(file).take_error();
  platform::Sha256 digest;
  std::vector<char> buf(64 * 1024);
  for (;;) {
    // A read interrupted by a signal is tried again; any other failure ends with the system's
    // message.
    ssize_t n = ::read(file->fd(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(platform::os_error_text(errno));
    }
    if (n == 0) break;
    digest.update(buf.data(), static_cast<size_t>(n));
  }
  return digest.hex();
}

Result<void> check_sources_unchanged(const std::vector<records::Source>& sources) {
  for (const auto& source : sources) {
    // A source with no recorded fingerprint can't be checked and counts as changed.
    if (source.fingerprint.empty()) return err(kSourceChanged);
    auto now = stream_fingerprint(source.path);
    if (!now.ok()) return std::move(now).take_error();
    if (*now != source.fingerprint) return err(kSourceChanged);
  }
  return {};
}

}  // namespace qd::workbook_io
