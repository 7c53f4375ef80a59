#include "workbook_io/internal/zip_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace qd::workbook_io::internal {

namespace {

constexpr unsigned char kCompoundMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_error_text(int code) {
  switch (code) {
    case ZIP_ER_NOZIP:
      return "文件不是ZIP压缩包";
    case ZIP_ER_INCONS:
      return "ZIP压缩包结构不一致";
    case ZIP_ER_CRC:
      return "ZIP条目校验和错误";
    case ZIP_ER_COMPNOTSUPP:
      return "ZIP条目使用了不支持的压缩方法";
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
      return "ZIP条目已加密";
    case ZIP_ER_ZLIB:
      return "ZIP条目数据损坏，无法解压";
    case ZIP_ER_EOF:
      return "ZIP压缩包意外结束";
    case ZIP_ER_MEMORY:
      return "内存不足";
    default: {
      zip_error_t e;
      zip_error_init_with_code(&e, code);
      std::string text = zip_error_strerror(&e);
      zip_error_fini(&e);
      return "ZIP读取失败：" + text;
    }
  }
}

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
  if (!z) return err(zip_error_text(code));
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
  std::string name = entry_name(index);
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip_.get(), index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
    return err("无法读取ZIP条目“" + name + "”的信息");
  }
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    return err("ZIP条目“" + name + "”已加密");
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(zip_.get(), index, 0));
  if (!f) return err(zip_error_text(zip_error_code_zip(zip_get_error(zip_.get()))) + "（" + name + "）");
  const uint64_t declared = st.size;
  uint64_t total = 0;
  std::vector<char> buf(piece);
  for (;;) {
    // Ask for at most one byte more than the declared size remains, so an overlong entry is caught
    // without inflating it any further.
    uint64_t left = declared - total + 1;
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
    zip_int64_t n = zip_fread(f.get(), buf.data(), want);
    if (n < 0) {
      return err(zip_error_text(zip_error_code_zip(zip_file_get_error(f.get()))) + "（" + name + "）");
    }
    if (n == 0) break;
    total += static_cast<uint64_t>(n);
    if (total > declared) return err("ZIP条目“" + name + "”解压后超过声明的大小");
    if (!sink(buf.data(), static_cast<size_t>(n))) return ok();
  }
  return ok();
}

}  // namespace qd::workbook_io::internal
