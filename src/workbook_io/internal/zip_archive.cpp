#include "workbook_io/internal/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "platform/files.h"

namespace qd::workbook_io::internal {

namespace {

constexpr unsigned char kCompoundMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

using platform::zip_error_message;

}  // namespace

Result<ZipArchive> ZipArchive::open(const std::string& path) {
  // Opened once, without waiting, and only as a regular file: the archive reads this descriptor.
  auto file = platform::ReadFile::open(path);
  if (!file.ok()) return std::move(file).take_error();
  // A password-protected workbook is a compound file, not a zip package: say so plainly.
  unsigned char head[8] = {};
  ssize_t n = ::pread(file->fd(), head, sizeof head, 0);
  if (n == 8 && std::memcmp(head, kCompoundMagic, 8) == 0) {
    return err("文件是加密工作簿或旧版复合文档，不是XLSX压缩包");
  }
  int code = 0;
  // The archive takes the descriptor over only when it opens.
  zip_t* z = zip_fdopen(file->fd(), 0, &code);
  if (!z) return err(zip_error_message(code));
  (void)file->release();
  ZipArchive a;
  a.zip_.reset(z);
  QD_TRY(a.index_names());
  return a;
}

namespace {

// Part names are looked up with letter case ignored and a backslash read as a slash (some writers on
// Windows put backslashes into entry names).
std::string lookup_key(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c == '\\')
      c = '/';
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

Result<void> ZipArchive::index_names() {
  zip_int64_t count = zip_get_num_entries(zip_.get(), 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* n = zip_get_name(zip_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (!n) continue;
    // Two entries of one name would be read differently by different programs: no copy is right.
    if (!names_.emplace(lookup_key(n), static_cast<uint64_t>(i)).second)
      return err("ZIP压缩包中有重名的条目“" + std::string(n) + "”");
  }
  return ok();
}

std::optional<uint64_t> ZipArchive::find(std::string_view name) const {
  auto it = names_.find(lookup_key(name));
  if (it == names_.end()) return std::nullopt;
  return it->second;
}

std::string ZipArchive::entry_name(uint64_t index) const {
  const char* n = zip_get_name(zip_.get(), index, ZIP_FL_ENC_GUESS);
  return n ? n : "";
}

uint64_t ZipArchive::declared_size(uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return 0;
  return st.size;
}

Result<platform::ZipEntryReader> ZipArchive::open_entry(uint64_t index) const {
  return platform::ZipEntryReader::open(zip_.get(), index);
}

Result<void> ZipArchive::stream(uint64_t index, const std::function<bool(const char*, size_t)>& sink,
                                size_t piece) const {
  return platform::stream_zip_entry(zip_.get(), index, sink, piece);
}

}  // namespace qd::workbook_io::internal
