#include "platform/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace qd::platform {

namespace fs = std::filesystem;

unsigned new_file_mode() {
  unsigned mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = value;
        break;
      }
    }
    std::fclose(f);
  }
  return 0666 & ~mask;
}

static std::string random_token() {
  static thread_local std::mt19937_64 rng{std::random_device{}() ^
                                          (static_cast<uint64_t>(::getpid()) << 32)};
  static const char* kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(12, 'x');
  for (auto& c : s) c = kAlphabet[rng() % 36];
  return s;
}

Result<TempFile> TempFile::create_in(const fs::path& dir, std::string_view prefix, std::string_view suffix,
                                     int& failure) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    fs::path p = dir / (std::string(prefix) + random_token() + std::string(suffix));
    int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Moved, not copied: nothing between the open and the owner that removes the file may fail.
    if (fd >= 0) return TempFile(std::move(p), fd);
    if (errno != EEXIST) {
      failure = errno;
      return err(os_error_text(failure));
    }
  }
  failure = EEXIST;
  return err(os_error_text(failure));
}

Result<TempFile> TempFile::create(const fs::path& dir, std::string_view prefix, std::string_view suffix) {
  int failure = 0;
  return create_in(dir, prefix, suffix, failure);
}

Result<TempFile> TempFile::create_beside(const fs::path& target, std::string_view prefix,
                                         std::string_view suffix) {
  int failure = 0;
  auto temp = create_in(parent_dir_of(target), prefix, suffix, failure);
  if (!temp.ok()) return err(write_error_text(target.string(), failure));
  return temp;
}

TempFile::TempFile(TempFile&& o) noexcept : path_(std::move(o.path_)), fd_(o.fd_), owned_(o.owned_) {
  o.fd_ = -1;
  o.owned_ = false;
}

TempFile& TempFile::operator=(TempFile&& o) noexcept {
  if (this != &o) {
    discard();
    path_ = std::move(o.path_);
    fd_ = o.fd_;
    owned_ = o.owned_;
    o.fd_ = -1;
    o.owned_ = false;
  }
  return *this;
}

TempFile::~TempFile() { discard(); }

void TempFile::discard() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (owned_) {
    ::unlink(path_.c_str());
    owned_ = false;
  }
}

Result<void> TempFile::write_all(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Result<void> TempFile::sync_and_close() {
  if (fd_ < 0) return {};
  if (::fsync(fd_) != 0) return err(os_error_text(errno));
  int rc = ::close(fd_);
  fd_ = -1;
  if (rc != 0) return err(os_error_text(errno));
  return {};
}

Result<void> TempFile::persist_noclobber(const fs::path& target, bool* target_existed) {
  if (target_existed) *target_existed = false;
  if (fd_ >= 0 && ::fchmod(fd_, static_cast<mode_t>(new_file_mode())) != 0) return err(os_error_text(errno));
  QD_TRY(sync_and_close());
  // link() fails with EEXIST when anything (also a dangling link) is at the target, so an existing
  // file is never replaced; the temporary name is removed afterwards.
  if (::link(path_.c_str(), target.c_str()) != 0) {
    int e = errno;
    if (e == EEXIST) {
      if (target_existed) *target_existed = true;
      return err(os_error_text(e));
    }
    if (e == EPERM || e == EOPNOTSUPP || e == EXDEV || e == EMLINK) {
      // File systems without hard links: rename with the kernel's no-replace flag.
      if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        owned_ = false;
        return {};
      }
      int e2 = errno;
      if (e2 == EEXIST && target_existed) *target_existed = true;
      return err(os_error_text(e2));
    }
    return err(os_error_text(e));
  }
  ::unlink(path_.c_str());
  owned_ = false;
  return {};
}

Result<void> TempFile::replace(const fs::path& target) {
  QD_TRY(sync_and_close());
  if (::rename(path_.c_str(), target.c_str()) != 0) return err(os_error_text(errno));
  owned_ = false;
  return {};
}

fs::path parent_dir_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  if (parent.empty()) return fs::path(".");
  return parent;
}

bool path_exists_nofollow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.size = static_cast<uint64_t>(st.st_size);
  info.modified = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  info.regular = S_ISREG(st.st_mode);
  return info;
}

}  // namespace

Result<ReadFile> ReadFile::open(const fs::path& path) {
  // Refused before it is opened: opening some devices has effects of its own.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return err(os_error_text(errno));
  if (!S_ISREG(st.st_mode)) return err(kNotRegularFile);
  // Without O_NONBLOCK, opening a pipe put at the path meanwhile would wait for a writer for good.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return err(os_error_text(errno));
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return err(os_error_text(e));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return err(kNotRegularFile);
  }
  // Reads of a regular file never wait; the flag is cleared so that the descriptor behaves as usual
  // for whoever it is handed to.
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return ReadFile(fd, info_of(st));
}

ReadFile::ReadFile(ReadFile&& o) noexcept : fd_(o.fd_), info_(o.info_) { o.fd_ = -1; }

ReadFile& ReadFile::operator=(ReadFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    info_ = o.info_;
    o.fd_ = -1;
  }
  return *this;
}

ReadFile::~ReadFile() {
  if (fd_ >= 0) ::close(fd_);
}

int ReadFile::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

Result<std::string> read_file_bounded(const fs::path& path, uint64_t limit, bool* too_large) {
  if (too_large) *too_large = false;
  auto file = ReadFile::open(path);
  if (!file.ok()) return std::move(file).take_error();
  int fd = file->fd();
  std::string out;
  uint64_t want = limit + 1;
  out.reserve(static_cast<size_t>(std::min<uint64_t>(want, file->info().size + 1)));
  char buf[64 * 1024];
  while (out.size() < want) {
    size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof buf, want - out.size()));
    ssize_t n = ::read(fd, buf, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  if (out.size() > limit && too_large) *too_large = true;
  return out;
}

Result<FileInfo> stat_file(const fs::path& path, bool* missing) {
  if (missing) *missing = false;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    int e = errno;
    if (missing) *missing = e == ENOENT || e == ENOTDIR;
    return err(os_error_text(e));
  }
  return info_of(st);
}

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// "%41" is "A"; a "%" not followed by two hexadecimal digits stays as it is.
std::string percent_decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The local path of a file:// address, or nothing for any other text (an address of another host
// names no local file and is left alone).
std::optional<std::string> file_uri_path(std::string_view s) {
  if (!starts_with_nocase(s, "file:")) return std::nullopt;
  std::string_view rest = s.substr(5);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    if (starts_with_nocase(rest, "localhost")) rest.remove_prefix(9);
    if (rest.empty() || rest.front() != '/') return std::nullopt;
  } else if (rest.empty() || rest.front() != '/') {
    return std::nullopt;
  }
  std::string path = percent_decoded(rest);
  // A decoded NUL would cut the path short in every system call.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

std::string home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "";
}

}  // namespace

std::string resolve_user_path(const std::string& typed) {
  if (typed.empty() || path_exists_nofollow(typed)) return typed;
  std::string_view s(typed);
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    s.remove_prefix(1);
    s.remove_suffix(1);
  }
  if (auto path = file_uri_path(s)) return *path;
  if (s == "~" || s.substr(0, 2) == "~/") {
    std::string home = home_folder();
    if (!home.empty()) {
      if (s.size() <= 2) return home;
      if (home.back() != '/') home += '/';
      return home + std::string(s.substr(2));
    }
  }
  return std::string(s);
}

}  // namespace qd::platform
