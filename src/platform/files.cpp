/*
 * Creates output files that appear under their final name only when complete, plus scratch files,
 * bounded reads and parsing of user-typed paths. OutputFolder holds a descriptor for the target's
 * parent, so every later step works relative to that folder, and check_in_place() refuses to
 * publish once the path leads elsewhere. OutputFile writes into an unnamed O_TMPFILE file where
 * the file system allows it, or else into an exclusively created random name. It then either links
 * the file in without replacing anything (publish_new) or renames it over the target
 * (publish_replace). Until one of those succeeds, discard() removes it on destruction. ScratchFile
 * takes the same creation path but drops any name at once.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

namespace qd::platform {

namespace fs = std::filesystem;

// Reads the umask from /proc instead of calling umask(2), which can only read the value by setting
// it. If the file or its line is missing, 022 is assumed. Example: a Umask of 0027 gives 0666 &
// ~0027 = 0640.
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
  // Seeded per thread from random_device mixed with the pid, so threads and processes draw
  // different sequences.
  static thread_local std::mt19937_64 rng{std::random_device{}() ^ (static_cast<uint64_t>(::getpid()) << 32)};
  static const char* kAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(12, 'x');
  // Twelve characters from the 36 lowercase letters and digits, the shape is_replace_name checks
  // for.
  for (auto& c : s) c = kAlphabet[rng() % 36];
  return s;
}

namespace {

// Cleared only through set_unnamed_files_for_testing, to force the named fallback.
std::atomic<bool> g_unnamed_files{true};

Result<void> write_fd(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // A short write continues from where it stopped, and an interrupted one is retried; any other
    // error ends the loop with its text.
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// An unnamed file in the folder, or -1 with errno set.
int open_unnamed(int dir_fd) {
  if (!g_unnamed_files.load(std::memory_order_relaxed)) {
    errno = EOPNOTSUPP;
    return -1;
  }
  // O_TMPFILE makes a 0600 file with no name in the folder; it vanishes with its last descriptor
  // unless it is linked in.
  return ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

// The failures of a file system (or a kernel) that has no unnamed files.
bool lacks_unnamed_files(int e) {
  // Only these codes lead callers to the named fallback; any other failure, such as a full disk or
  // a refused permission, is reported as it is.
  return e == EOPNOTSUPP || e == EISDIR || e == EINVAL;
}

// "<prefix><random><suffix>" created exclusively in the folder (never following a planted link), or
// -1 with errno set.
int create_named(int dir_fd, std::string_view prefix, std::string_view suffix, std::string& name) {
  // O_EXCL fails on any existing entry, so a name that is already taken is never reused. Up to 64
  // random names are tried before the call fails with EEXIST.
  for (int attempt = 0; attempt < 64; ++attempt) {
    name = std::string(prefix) + random_token() + std::string(suffix);
    int fd = ::openat(dir_fd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Any failure other than a name clash is returned at once.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Gives the unnamed file `fd` the name `name` in the folder; fails with EEXIST when anything is there.
int link_unnamed(int fd, int dir_fd, const char* name) {
  char proc[40];
  std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  // Linking the /proc entry with AT_SYMLINK_FOLLOW names the open file. linkat never replaces an
  // existing entry, which is where the EEXIST that callers test for comes from.
  if (::linkat(AT_FDCWD, proc, dir_fd, name, AT_SYMLINK_FOLLOW) == 0) return 0;
  // Without /proc, the descriptor itself (which needs a privilege some systems grant).
  if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
    return ::linkat(fd, "", dir_fd, name, AT_EMPTY_PATH);
  return -1;
}

// The name under which a finished file waits, for an instant, to replace its target.
constexpr std::string_view kReplacePrefix = ".quandrel-replace-";
constexpr std::string_view kReplaceSuffix = ".tmp";
// Must equal random_token's length, or is_replace_name would match none of the names
// publish_replace makes.
constexpr size_t kTokenLength = 12;

bool is_replace_name(std::string_view name) {
  // Exact shape: prefix, then 12 lowercase letters or digits, then suffix. No other entry in the
  // folder, however similar, is ever removed.
  if (name.size() != kReplacePrefix.size() + kTokenLength + kReplaceSuffix.size()) return false;
  if (!name.starts_with(kReplacePrefix) || !name.ends_with(kReplaceSuffix)) return false;
  for (char c : name.substr(kReplacePrefix.size(), kTokenLength)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Strict: equal times do not count as earlier.
bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Now, on the clock the file system stamps files with: a file stamped before it existed before it.
timespec file_clock_now() {
  // If the clock call fails, `now` stays zero, so no file counts as earlier and remove_leftovers
  // deletes nothing.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

// The result is dropped: this runs only after the file already has its name.
void sync_folder(int dir_fd) {
  (void)::fsync(dir_fd);
}

}  // namespace

// Affects every later create in the process, in any thread.
void set_unnamed_files_for_testing(bool available) {
  g_unnamed_files.store(available);
}

// ---- OutputFolder ----------------------------------------------------------------------------------

Result<OutputFolder> OutputFolder::open(const fs::path& target) {
  // Splits the target into a folder and a final name. Publishing links or renames to that name, so
  // an empty, "." or ".." name (from paths such as "a/" or "a/..") is refused as a folder.
  OutputFolder folder;
  folder.target_ = target;
  folder.dir_ = parent_dir_of(target);
  folder.name_ = target.filename().string();
  if (folder.name_.empty() || folder.name_ == "." || folder.name_ == "..") {
    return err(write_error_text(target.string(), EISDIR));
  }
  // A readable descriptor lets remove_leftovers list the folder and published() fsync it;
  // listable_ records whether this open worked.
  folder.fd_ = ::open(folder.dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  folder.listable_ = folder.fd_ >= 0;
  // A folder the user may enter and write but not list is held as a path.
  if (folder.fd_ < 0 && errno == EACCES)
    folder.fd_ = ::open(folder.dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // errno comes from the O_PATH retry when the first open hit EACCES, and otherwise from the first
  // open.
  if (folder.fd_ < 0) return err(write_error_text(target.string(), errno));
  return folder;
}

OutputFolder::OutputFolder(OutputFolder&& o) noexcept
    : target_(std::move(o.target_)),
      dir_(std::move(o.dir_)),
      name_(std::move(o.name_)),
      fd_(o.fd_),
      listable_(o.listable_) {
  // Only one object closes the descriptor: the moved-from folder gives it up.
  o.fd_ = -1;
}

OutputFolder& OutputFolder::operator=(OutputFolder&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    target_ = std::move(o.target_);
    dir_ = std::move(o.dir_);
    name_ = std::move(o.name_);
    fd_ = o.fd_;
    listable_ = o.listable_;
    o.fd_ = -1;
  }
  return *this;
}

OutputFolder::~OutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// The copy gets its own descriptor, so an OutputFile built from it can outlive the folder it was
// copied from.
Result<OutputFolder> OutputFolder::duplicate() const {
  OutputFolder copy;
  copy.target_ = target_;
  copy.dir_ = dir_;
  copy.name_ = name_;
  copy.listable_ = listable_;
  copy.fd_ = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy.fd_ < 0) return err(write_error_text(target_.string(), errno));
  return copy;
}

// Compares the device and inode of the held folder with what dir_ names now. If the folder was
// moved or replaced, the file would land in that folder rather than at the target's path, so
// publishing fails with kFolderMoved.
Result<void> OutputFolder::check_in_place() const {
  struct stat held, now;
  if (::fstat(fd_, &held) != 0) return err(os_error_text(errno));
  if (::stat(dir_.c_str(), &now) != 0 || now.st_dev != held.st_dev || now.st_ino != held.st_ino) {
    return err(kFolderMoved);
  }
  return {};
}

// ---- OutputFile ------------------------------------------------------------------------------------

Result<OutputFile> OutputFile::create(const OutputFolder& held, std::string_view prefix,
                                      std::string_view suffix) {
  // Each file holds its own duplicate of the folder descriptor, independent of `held`.
  auto folder = held.duplicate();
  if (!folder) return std::move(folder).take_error();
  // Taken before the file exists, so this save's own file is never older than started_, and
  // remove_leftovers deletes only files older than it.
  const timespec started = file_clock_now();
  int fd = open_unnamed(folder->fd());
  std::string name;
  // `name` stays empty when an unnamed file was made, so discard() has nothing to unlink.
  if (fd < 0 && lacks_unnamed_files(errno)) fd = create_named(folder->fd(), prefix, suffix, name);
  if (fd < 0) return err(write_error_text(held.target().string(), errno));
  // Moved, not copied: nothing between the open and the owner that removes the file may fail.
  return OutputFile(std::move(*folder), fd, std::move(name), started);
}

Result<OutputFile> OutputFile::create(const fs::path& target, std::string_view prefix,
                                      std::string_view suffix) {
  auto folder = OutputFolder::open(target);
  if (!folder) return std::move(folder).take_error();
  return create(*folder, prefix, suffix);
}

OutputFile::OutputFile(OutputFile&& o) noexcept
    : folder_(std::move(o.folder_)),
      fd_(o.fd_),
      temp_name_(std::move(o.temp_name_)),
      started_(o.started_),
      owned_(o.owned_) {
  // The moved-from file neither closes nor unlinks anything.
  o.fd_ = -1;
  o.owned_ = false;
}

OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  if (this != &o) {
    // The file held now is removed first, just as on destruction.
    discard();
    folder_ = std::move(o.folder_);
    fd_ = o.fd_;
    temp_name_ = std::move(o.temp_name_);
    started_ = o.started_;
    owned_ = o.owned_;
    o.fd_ = -1;
    o.owned_ = false;
  }
  return *this;
}

OutputFile::~OutputFile() {
  discard();
}

void OutputFile::discard() {
  // Unlinked only while still owned: publishing clears the temp name, and an unnamed file has
  // none.
  if (owned_ && !temp_name_.empty()) ::unlinkat(folder_.fd(), temp_name_.c_str(), 0);
  owned_ = false;
  // An unnamed file goes with its last descriptor.
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

std::string OutputFile::read_path() const {
  // An unnamed file has no path in the folder, so it is reached through its /proc descriptor
  // entry, which is valid only while fd_ stays open.
  if (!unnamed()) return (folder_.dir_ / temp_name_).string();
  return "/proc/self/fd/" + std::to_string(fd_);
}

Result<void> OutputFile::write_all(const void* data, size_t size) {
  return write_fd(fd_, data, size);
}

void OutputFile::published() {
  // From here on, discard() only closes the descriptor, and the published file stays.
  owned_ = false;
  temp_name_.clear();
  // The new name is durable once the folder is on disk too. The file is published by now, so a
  // failure here is not a failed save.
  if (folder_.listable_) sync_folder(folder_.fd());
}

void OutputFile::remove_leftovers() const {
  // A folder held only as a path cannot be listed, so any leftovers stay.
  if (!folder_.listable_) return;
  // A separate descriptor for reading the folder: fdopendir takes it over and closedir closes it,
  // while folder_'s own descriptor stays open.
  int list_fd = ::openat(folder_.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return;
  }
  const uid_t me = ::geteuid();
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_replace_name(entry->d_name)) continue;
    // Only a plain file of ours with no other name, untouched since before this save began: one a save
    // running now (in another process) is about to rename is newer.
    struct stat st;
    // AT_SYMLINK_NOFOLLOW: a link carrying a leftover's name is judged as the link itself, and
    // then skipped because it is not a regular file.
    if (::fstatat(folder_.fd(), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != me || st.st_nlink != 1) continue;
    // Both the change time and the modify time must come strictly before this save began.
    if (!earlier(st.st_ctim, started_) || !earlier(st.st_mtim, started_)) continue;
    ::unlinkat(folder_.fd(), entry->d_name, 0);
  }
  ::closedir(dir);
}

// Publishes without overwriting: when the target name exists, the link fails with EEXIST and
// target_existed reports it. The steps run in order: set the mode, fsync the data, check the
// folder, sweep leftovers, then link. The data is therefore on disk before it has a name.
Result<void> OutputFile::publish_new(bool* target_existed) {
  if (target_existed) *target_existed = false;
  // Both creation paths make 0600 files; the published file gets the usual umask-based mode.
  if (::fchmod(fd_, static_cast<mode_t>(new_file_mode())) != 0) return err(os_error_text(errno));
  if (::fsync(fd_) != 0) return err(os_error_text(errno));
  QD_TRY(folder_.check_in_place());
  remove_leftovers();
  const int dir = folder_.fd();
  const char* name = folder_.name().c_str();
  // A named temp file is hard-linked to the target, which fails rather than replaces when the
  // target exists; the temp name is removed below.
  int rc = unnamed() ? link_unnamed(fd_, dir, name) : ::linkat(dir, temp_name_.c_str(), dir, name, 0);
  if (rc != 0 && !unnamed() && (errno == EPERM || errno == EOPNOTSUPP || errno == EXDEV || errno == EMLINK)) {
    // File systems without hard links: a rename with the kernel's no-replace flag.
    rc = ::renameat2(dir, temp_name_.c_str(), dir, name, RENAME_NOREPLACE);
    // After a rename the temp name no longer exists, so the unlink below is skipped.
    if (rc == 0) temp_name_.clear();
  }
  if (rc != 0) {
    int e = errno;
    if (e == EEXIST && target_existed) *target_existed = true;
    return err(os_error_text(e));
  }
  // Leaves the target as the file's only name.
  if (!temp_name_.empty()) ::unlinkat(dir, temp_name_.c_str(), 0);
  published();
  return {};
}

// rename replaces the target in one step, so a reader sees either the old file or the new one,
// never a mix.
Result<void> OutputFile::publish_replace() {
  if (::fsync(fd_) != 0) return err(os_error_text(errno));
  QD_TRY(folder_.check_in_place());
  remove_leftovers();
  const int dir = folder_.fd();
  const char* name = folder_.name().c_str();
  if (!unnamed()) {
    if (::renameat(dir, temp_name_.c_str(), dir, name) != 0) return err(os_error_text(errno));
    published();
    return {};
  }
  // An unnamed file cannot be renamed directly. It is first linked under a random replace name,
  // and that name is then renamed over the target. A name left behind by a process that died
  // between the two steps is later swept by remove_leftovers.
  for (int attempt = 0; attempt < 64; ++attempt) {
    std::string link = std::string(kReplacePrefix) + random_token() + std::string(kReplaceSuffix);
    if (link_unnamed(fd_, dir, link.c_str()) != 0) {
      // A name clash simply draws another random name.
      if (errno == EEXIST) continue;
      return err(os_error_text(errno));
    }
    if (::renameat(dir, link.c_str(), dir, name) == 0) {
      published();
      return {};
    }
    int e = errno;
    ::unlinkat(dir, link.c_str(), 0);
    // Only another process's clean-up, seeing the name too late, could have taken it: link again.
    if (e == ENOENT && ::faccessat(dir, ".", F_OK, 0) == 0) continue;
    // Any other rename failure is returned; the link just made is already removed.
    return err(os_error_text(e));
  }
  // 64 clashing names in a row end as EEXIST.
  return err(os_error_text(EEXIST));
}

// ---- ScratchFile -----------------------------------------------------------------------------------

Result<ScratchFile> ScratchFile::create(const fs::path& dir, std::string_view prefix,
                                        std::string_view suffix) {
  // O_PATH is enough, because the folder only serves as the base for openat and unlinkat.
  int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return err(os_error_text(errno));
  int fd = open_unnamed(dir_fd);
  if (fd < 0 && lacks_unnamed_files(errno)) {
    std::string name;
    fd = create_named(dir_fd, prefix, suffix, name);
    // The name is removed at once, so the fallback also leaves a file that exists only through fd.
    if (fd >= 0) ::unlinkat(dir_fd, name.c_str(), 0);
  }
  // Saved before close, which may overwrite errno.
  int e = errno;
  ::close(dir_fd);
  if (fd < 0) return err(os_error_text(e));
  return ScratchFile(fd);
}

ScratchFile& ScratchFile::operator=(ScratchFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

ScratchFile::~ScratchFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> ScratchFile::write_all(const void* data, size_t size) {
  return write_fd(fd_, data, size);
}

// A bare name such as "report.txt" has an empty parent, and maps to "." so that the folder can
// still be opened.
fs::path parent_dir_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  if (parent.empty()) return fs::path(".");
  return parent;
}

// lstat: a dangling symlink counts as existing.
bool path_exists_nofollow(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

namespace {

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.size = static_cast<uint64_t>(st.st_size);
  // Times before the epoch are reported as 0.
  info.modified = st.st_mtim.tv_sec > 0 ? static_cast<uint64_t>(st.st_mtim.tv_sec) : 0;
  info.regular = S_ISREG(st.st_mode);
  return info;
}

}  // namespace

// The path is checked twice. stat before the open refuses devices and pipes without opening them,
// and fstat after the open checks the object actually opened, in case the path changed in between.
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

ReadFile::ReadFile(ReadFile&& o) noexcept : fd_(o.fd_), info_(o.info_) {
  o.fd_ = -1;
}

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

// The caller now owns the descriptor and must close it; this object's destructor then does
// nothing.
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
  // Asks for one byte more than limit, so an oversized file is detected without reading all of it.
  // Example: limit 10 on a 15-byte file reads 11 bytes, sets too_large, and returns those 11
  // bytes.
  uint64_t want = limit + 1;
  // The stat size only sizes the reservation; the loop reads to end of file, so a file that grew
  // or shrank since then is still read correctly.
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
    // ENOTDIR counts as missing too: a path through a regular file, such as "a.txt/b", cannot
    // exist.
    if (missing) *missing = e == ENOENT || e == ENOTDIR;
    return err(os_error_text(e));
  }
  return info_of(st);
}

namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only `s` is lowered, and only for ASCII, so the prefix must be given in lowercase.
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
    // i + 2 < size ensures that both digits exist: "%4" at the end and "%zz" stay literal.
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// HOME wins when it is set and not empty. Otherwise the password entry of the real user is used,
// and the result is empty when neither gives a folder.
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

// An existing path, even a dangling link, is used verbatim, so a real file whose name has quotes
// or spaces is never altered. Otherwise the surrounding blanks, one pair of matching quotes, a
// file: URI and a leading ~ are undone, in that order. Example: `  "~/doc.xlsx" ` becomes the home
// folder plus "/doc.xlsx".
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
      // Here s is "~" or "~/", and both mean the home folder itself.
      if (s.size() <= 2) return home;
      if (home.back() != '/') home += '/';
      return home + std::string(s.substr(2));
    }
  }
  return std::string(s);
}

}  // namespace qd::platform
