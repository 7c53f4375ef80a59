#include "text_io/text_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "platform/messages.h"
#include "platform/sha256.h"
#include "text_io/internal/codecs.h"
#include "text_io/internal/save.h"

namespace qd::text_io {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTooLarge = "文本超过 10 MB，暂不支持";
constexpr const char* kUnsupported = "不支持的文本编码";
constexpr const char* kNotLossless = "文件不能按所选编码无损读取，请选择其他编码";
constexpr const char* kBinary = "文件包含二进制内容，不能作为文本比较";
constexpr const char* kInvalidText = "文本不是有效的 UTF-8，未修改原文件";
constexpr const char* kChanged = "原文件已被外部修改，未保存。请先另存编辑内容，再重新打开原文件";
constexpr const char* kTargetExists = "目标已存在，请选择新文件名";
constexpr const char* kReadOnly = "原文件为只读，未保存。请另存为其他文件名";

enum class Codec { Utf8, Utf16Le, Utf16Be, Gbk };

// How many of the characters GBK cannot hold a refusal names.
constexpr size_t kNamedMisses = 3;

// The refusal of a text GBK cannot hold, naming its first few such characters with their code
// points (an invisible one is told by its code) and the line each first appears on.
std::string gbk_refusal(std::string_view text) {
  const auto misses = codecs::gbk_misses(text, kNamedMisses);
  std::string named;
  for (const auto& m : misses.first) {
    if (!named.empty()) named += "、";
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(m.code_point));
    named += "「";
    codecs::append_utf8(m.code_point, named);
    named += "」(" + std::string(code) + "，第 " + std::to_string(m.line) + " 行)";
  }
  if (misses.more) named += " 等";
  return "文本含有 GBK 无法保存的字符" + named + "，未修改原文件；请使用 UTF-8 编码";
}

std::optional<Codec> codec_of(std::string_view name) {
  if (name == "UTF-8") return Codec::Utf8;
  if (name == "UTF-16LE") return Codec::Utf16Le;
  if (name == "UTF-16BE") return Codec::Utf16Be;
  if (name == "GBK") return Codec::Gbk;
  return std::nullopt;
}

struct Sniffed {
  const char* encoding;
  size_t mark_length;
};

Sniffed sniff_mark(std::string_view b) {
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") return {"UTF-8", 3};
  if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") return {"UTF-16LE", 2};
  if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") return {"UTF-16BE", 2};
  return {"UTF-8", 0};
}

// The last component of a path (trailing "/" and "." ignored); empty for a root or a ".." ending.
std::string last_component(const std::string& path) {
  std::string last;
  size_t i = 0;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string piece = path.substr(i, j - i);
    if (!piece.empty() && piece != ".") last = piece;
    i = j + 1;
  }
  if (last == "..") return "";
  return last;
}

// Refuses what is not a regular file before it is opened (opening a pipe would wait for a writer).
// With `name_missing` a path with nothing at it is refused naming it.
Result<platform::FileInfo> stat_regular(const fs::path& path, bool name_missing = false) {
  bool missing = false;
  auto info = platform::stat_file(path, &missing);
  if (!info.ok() && missing && name_missing) return err(platform::missing_file_text(path.string()));
  if (!info.ok()) return std::move(info).take_error();
  if (!info->regular) return err(platform::kNotRegularFile);
  return info;
}

// Gives the temporary file the target's permissions when the target exists, else a new file's. The
// set-user-id and set-group-id bits are kept only when the new file has the target's owner or group:
// otherwise the saver's own identity would be handed to whoever can run the file.
Result<void> set_temp_permissions(const platform::OutputFile& temp, const fs::path& target) {
  struct stat st;
  mode_t mode;
  if (::stat(target.c_str(), &st) == 0) {
    struct stat own;
    if (::fstat(temp.fd(), &own) != 0) return err(platform::os_error_text(errno));
    mode = st.st_mode & 01777;
    if (st.st_uid == own.st_uid) mode |= st.st_mode & S_ISUID;
    if (st.st_gid == own.st_gid) mode |= st.st_mode & S_ISGID;
  } else if (errno == ENOENT) {
    mode = static_cast<mode_t>(platform::new_file_mode());
  } else {
    return err(platform::os_error_text(errno));
  }
  if (::fchmod(temp.fd(), mode) != 0) return err(platform::os_error_text(errno));
  return {};
}

// The file a path finally names, every symbolic link on the way resolved.
Result<fs::path> resolve_links(const fs::path& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (!real) return err(platform::os_error_text(errno));
  fs::path out(real);
  std::free(real);
  return out;
}

// Replacing a file goes through its folder, so a file the user may not write could be replaced all
// the same: it is refused, as editors do. A file without any write permission bit counts as
// read-only for everyone, the superuser too, whom access() would let write anything.
Result<void> check_writable(const fs::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return err(platform::os_error_text(errno));
  if ((st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0) return err(kReadOnly);
  return {};
}

}  // namespace

std::string file_fingerprint(std::string_view bytes) {
  return platform::sha256_hex(bytes);
}

std::string classify_newlines(std::string_view text) {
  size_t lf = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  size_t cr = static_cast<size_t>(std::count(text.begin(), text.end(), '\r'));
  if (cr == 0) return "LF";
  if (lf == 0) return "CR";
  // Both occur: they form pairs only if every CR is followed by an LF and there are as many of each.
  if (lf != cr) return "混合";
  size_t pairs = 0;
  for (size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1)) {
    if (i + 1 < text.size() && text[i + 1] == '\n') ++pairs;
  }
  return pairs == cr ? "CRLF" : "混合";
}

Result<DecodedText> decode_text(std::string_view bytes, const std::optional<std::string>& requested) {
  Sniffed sniffed = sniff_mark(bytes);
  std::string used = requested ? *requested : sniffed.encoding;
  bool mark_skipped = used == sniffed.encoding;
  std::string_view body = mark_skipped ? bytes.substr(sniffed.mark_length) : bytes;
  auto codec = codec_of(used);
  if (!codec) return err(kUnsupported);

  DecodedText out;
  bool well_formed = false;
  switch (*codec) {
    case Codec::Utf8:
      well_formed = codecs::valid_utf8(body);
      if (well_formed) out.text.assign(body);
      break;
    case Codec::Utf16Le:
    case Codec::Utf16Be:
      well_formed = codecs::decode_utf16(body, *codec == Codec::Utf16Be, out.text);
      break;
    case Codec::Gbk:
      well_formed = codecs::decode_gbk(body, out.text);
      break;
  }
  if (!well_formed) {
    if (!requested && sniffed.mark_length == 0) return decode_text(bytes, std::string("GBK"));
    return err(kNotLossless);
  }
  if (out.text.find('\0') != std::string::npos) return err(kBinary);
  out.encoding = std::move(used);
  out.bom = sniffed.mark_length > 0 && mark_skipped;
  return out;
}

Result<std::string> encode_text(std::string_view text, const std::string& encoding, bool bom) {
  auto codec = codec_of(encoding);
  if (!codec) return err(kUnsupported);
  // Bytes that are no text would be written as they are and could not be read back.
  if (!codecs::valid_utf8(text)) return err(kInvalidText);
  std::string out;
  switch (*codec) {
    case Codec::Utf8:
      if (bom) out = "\xEF\xBB\xBF";
      out.append(text);
      break;
    case Codec::Utf16Le:
      if (bom) out = "\xFF\xFE";
      codecs::encode_utf16(text, false, out);
      break;
    case Codec::Utf16Be:
      if (bom) out = "\xFE\xFF";
      codecs::encode_utf16(text, true, out);
      break;
    case Codec::Gbk:
      if (!codecs::encode_gbk(text, out)) return err(gbk_refusal(text));
      break;
  }
  if (out.size() > kTextSizeLimit) return err(kTooLarge);
  return out;
}

Result<records::TextFile> read_text_file(const std::string& path,
                                         const std::optional<std::string>& encoding) {
  fs::path p(path);
  auto before = stat_regular(p, true);
  if (!before.ok()) return std::move(before).take_error();
  if (before->size > kTextSizeLimit) return err(kTooLarge);
  // Bounded however the file grows after the check above.
  bool too_large = false;
  auto bytes = platform::read_file_bounded(p, kTextSizeLimit, &too_large);
  if (!bytes.ok()) return std::move(bytes).take_error();
  if (too_large) return err(kTooLarge);
  auto decoded = decode_text(*bytes, encoding);
  if (!decoded.ok()) return std::move(decoded).take_error();
  auto after = platform::stat_file(p);
  if (!after.ok()) return std::move(after).take_error();

  records::TextFile file;
  file.path = path;
  file.name = last_component(path);
  file.newline = classify_newlines(decoded->text);
  file.text = std::move(decoded->text);
  file.encoding = std::move(decoded->encoding);
  file.bom = decoded->bom;
  file.size = bytes->size();
  file.modified = after->modified;
  file.fingerprint = file_fingerprint(*bytes);
  return file;
}

Result<void> check_fingerprint(const std::optional<std::string>& expected, const fs::path& path) {
  if (!expected) {
    if (platform::path_exists_nofollow(path)) return err(kTargetExists);
    return {};
  }
  auto info = stat_regular(path);
  if (!info.ok()) return err("无法检查原文件：" + info.error());
  // A file that was read had at most the limit, so a longer one has changed.
  bool too_large = false;
  auto bytes = platform::read_file_bounded(path, kTextSizeLimit, &too_large);
  if (!bytes.ok()) return err("无法检查原文件：" + bytes.error());
  if (too_large || file_fingerprint(*bytes) != *expected) return err(kChanged);
  return {};
}

Result<void> replace_file(platform::OutputFile& source) {
  return source.publish_replace();
}

SaveLock& text_save_lock() {
  static SaveLock lock("保存状态不可用");
  return lock;
}

namespace {
Result<records::TextFile> save_locked(const SaveHooks& hooks, const std::string& path, std::string_view text,
                                      const std::string& encoding, bool bom,
                                      const std::optional<std::string>& fingerprint);
}  // namespace

Result<records::TextFile> write_text_file_with(SaveLock& lock, const SaveHooks& hooks,
                                               const std::string& path, std::string_view text,
                                               const std::string& encoding, bool bom,
                                               const std::optional<std::string>& fingerprint) {
  // Held until the answer is ready, read-back included.
  auto guard = lock.lock();
  if (!guard.ok()) return std::move(guard).take_error();
  // The lock guards no data, only the order of saves: running out of memory (encoding a large text,
  // reading it back) answers so and leaves it usable, and the temporary file is removed on the way out.
  try {
    return save_locked(hooks, path, text, encoding, bom, fingerprint);
  } catch (const std::bad_alloc&) {
    return err(platform::kOutOfMemory);
  } catch (const std::length_error&) {
    return err(platform::kOutOfMemory);
  }
}

namespace {

Result<records::TextFile> save_locked(const SaveHooks& hooks, const std::string& path, std::string_view text,
                                      const std::string& encoding, bool bom,
                                      const std::optional<std::string>& fingerprint) {
  auto bytes = encode_text(text, encoding, bom);
  if (!bytes.ok()) return std::move(bytes).take_error();
  // Such a text could never be read back: refuse it before anything is written.
  if (text.find('\0') != std::string_view::npos) return err(kBinary);

  fs::path target(path);
  QD_TRY(check_fingerprint(fingerprint, target));
  if (fingerprint) {
    // Saved back through a symbolic link, the file it points to is replaced, in its own folder, and
    // the link stays a link.
    auto resolved = resolve_links(target);
    if (!resolved.ok()) return std::move(resolved).take_error();
    target = std::move(*resolved);
    QD_TRY(check_writable(target));
  }

  // Unnamed in the target's folder until it is published (a named temporary file where the file
  // system has no unnamed files), and removed on every failure.
  auto temp = platform::OutputFile::create(target, ".tmp", "");
  if (!temp.ok()) return std::move(temp).take_error();
  QD_TRY(set_temp_permissions(*temp, target));
  QD_TRY(temp->write_all(*bytes));
  if (::fsync(temp->fd()) != 0) return err(platform::os_error_text(errno));
  if (hooks.after_temp_written) hooks.after_temp_written();

  // Catches a change, or a new file, that appeared while the temporary file was written.
  QD_TRY(check_fingerprint(fingerprint, target));
  if (fingerprint) {
    QD_TRY(replace_file(*temp));
  } else {
    QD_TRY(temp->publish_new());
  }
  return read_text_file(path, encoding);
}

}  // namespace

Result<records::TextFile> write_text_file(const std::string& path, std::string_view text,
                                          const std::string& encoding, bool bom,
                                          const std::optional<std::string>& fingerprint) {
  return write_text_file_with(text_save_lock(), SaveHooks{}, path, text, encoding, bom, fingerprint);
}

Result<records::TextFile> text_read(const std::string& path, const std::optional<std::string>& encoding) {
  return read_text_file(path, encoding);
}

Result<records::TextFile> text_write(const std::string& path, const std::string& text,
                                     const std::string& encoding, bool bom,
                                     const std::optional<std::string>& fingerprint) {
  return write_text_file(path, text, encoding, bom, fingerprint);
}

}  // namespace qd::text_io
