// The zip readers on any bytes: the workbook reader's archive (every entry streamed in small pieces
// and read through the entry reader), the linked copy's raw records of the same file, and its part
// readers, whose whole and streaming forms give the same text or both fail.
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "link_export/internal/raw_zip.h"
#include "link_export/internal/xml_events.h"
#include "link_export/xml_tools.h"
#include "workbook_io/internal/zip_archive.h"

namespace {

using namespace qd;

constexpr uint64_t kMaxEntries = 64;
constexpr size_t kMaxBytes = size_t{4} << 20;  // read of one entry, at most

void read_archive(const std::string& path, uint64_t count) {
  auto zip = workbook_io::internal::ZipArchive::open(path);
  if (!zip) return;
  for (uint64_t i = 0; i < count && i < kMaxEntries; ++i) {
    const std::string name = zip->entry_name(i);
    if (!name.empty())
      fuzz::require(zip->find(name) == std::optional<uint64_t>(i), "an entry is found by its name", name);
    size_t streamed = 0;
    (void)zip->stream(
        i,
        [&](const char*, size_t n) {
          streamed += n;
          return streamed < kMaxBytes;
        },
        4096);
    auto entry = zip->open_entry(i);
    if (!entry) continue;
    char buf[4096];
    for (size_t total = 0; total < kMaxBytes;) {
      auto n = entry->read(buf, sizeof buf);
      if (!n || *n == 0) break;
      total += *n;
    }
  }
}

// Reads a streaming part to its end.
Result<void> drain(link_export::internal::TextSource& text, std::string& out) {
  size_t have = 0;
  for (;;) {
    bool complete = false;
    size_t there = text.wait_past(have, complete);
    have = there;
    if (complete) break;
  }
  out.assign(text.data(), have);
  return {};
}

// The linked copy's part readers; the number of entries, or 0 when the archive does not open.
uint64_t read_parts(const std::string& path) {
  int error = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(path.c_str(), ZIP_RDONLY, &error), zip_discard);
  if (!zip) return 0;
  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  for (zip_int64_t i = 0; i < count && static_cast<uint64_t>(i) < kMaxEntries; ++i) {
    const char* n = zip_get_name(zip.get(), static_cast<zip_uint64_t>(i), 0);
    if (!n) continue;
    zip_stat_t st;
    if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || st.size > kMaxBytes) continue;
    const std::string name = n;
    auto whole = link_export::read_package_part(zip.get(), name);
    link_export::internal::LargeText large;
    std::string streamed;
    auto arriving = link_export::read_large_package_part(
        zip.get(), name, large,
        [&](link_export::internal::TextSource& text) { return drain(text, streamed); });
    fuzz::require(whole.ok() == arriving.ok(), "a part reads whole as it reads streaming", name);
    if (whole.ok()) fuzz::require(*whole == streamed, "both part readers give one text", name);
  }
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      fuzz::put_file("archive.xlsx", std::string_view(reinterpret_cast<const char*>(data), size));
  read_archive(path, read_parts(path));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    (void)link_export::internal::read_raw_archive(fd);
    ::close(fd);
  }
  return 0;
}
