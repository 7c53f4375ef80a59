#include "workbook_io/internal/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace qd::workbook_io::internal {

namespace {

constexpr unsigned char kCompoundMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

using platform::zip_error_message;

}  // namespace

Result<ZipArchive> ZipArchive::open(const std::string& path) {
  // A password-protected workbook is a compound file, not a zip package: say so plainly.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    unsigned char head[8] = {};
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    if (n == 8 && std::memcmp(head, kCompoundMagic, 8) == 0) {
      return err("文件是加密工作簿或旧版复合文档，不是XLSX压缩包");
    }
  }
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) return err(zip_error_message(code));
  ZipArchive a;
  a.zip_.reset(z);
  return a;
}

std::optional<uint64_t> ZipArchive::find(std::string_view name) const {
  std::string n(name);
  zip_int64_t i = zip_name_locate(zip_.get(), n.c_str(), ZIP_FL_NOCASE | ZIP_FL_ENC_GUESS);
  if (i < 0) return std::nullopt;
  return static_cast<uint64_t>(i);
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

Result<void> ZipArchive::stream(uint64_t index, const std::function<bool(const char*, size_t)>& sink,
                                size_t piece) const {
  return platform::stream_zip_entry(zip_.get(), index, sink, piece);
}

}  // namespace qd::workbook_io::internal
