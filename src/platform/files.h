// Safe file output: a temporary file created exclusively in the target's folder, moved into place at the
// end without replacing anything (or replacing exactly one file, for proven overwrites), removed on
// every failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "platform/result.h"

namespace qd::platform {

// Permissions of a new file: 0666 less the process's umask (read without changing it).
unsigned new_file_mode();

class TempFile {
 public:
  // Creates "<prefix><random><suffix>" in `dir` with O_EXCL and mode 0600; a planted file or link of
  // the same name is never followed or reused.
  static Result<TempFile> create(const std::filesystem::path& dir, std::string_view prefix,
                                 std::string_view suffix);
  // The same in the folder of the output `target`, for writing it. A folder the user may not write,
  // or one that is missing, names the output: "无法写入{target}：权限不够".
  static Result<TempFile> create_beside(const std::filesystem::path& target, std::string_view prefix,
                                        std::string_view suffix);

  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  // Removes the file unless it was persisted.
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

  Result<void> write_all(const void* data, size_t size);
  Result<void> write_all(std::string_view bytes) { return write_all(bytes.data(), bytes.size()); }
  // Flushes the bytes to disk and closes the descriptor (idempotent).
  Result<void> sync_and_close();
  // Moves the file to `target` only if nothing exists there (never replaces, also not a file that
  // appeared meanwhile). The new file gets the permissions of `new_file_mode`, not the private ones
  // of the temporary file. The error is the operating system's text; EEXIST is reported by
  // `target_existed`.
  Result<void> persist_noclobber(const std::filesystem::path& target, bool* target_existed = nullptr);
  // Atomically replaces `target` (which may or may not exist) with this file.
  Result<void> replace(const std::filesystem::path& target);
  // Removes the file now.
  void discard();

 private:
  TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  static Result<TempFile> create_in(const std::filesystem::path& dir, std::string_view prefix,
                                    std::string_view suffix, int& failure);
  std::filesystem::path path_;
  int fd_ = -1;
  bool owned_ = true;
};

// The folder a target is written in: its parent, "." when it has none.
std::filesystem::path parent_dir_of(const std::filesystem::path& target);

// True when the path names an existing directory entry (a dangling link counts as existing).
bool path_exists_nofollow(const std::filesystem::path& path);

// Reads a whole regular file, refusing it when it holds more than `limit` bytes (reads at most limit+1
// bytes, however the file grows). `too_large` is set when the limit was passed.
Result<std::string> read_file_bounded(const std::filesystem::path& path, uint64_t limit,
                                      bool* too_large = nullptr);

// Size and modification time (whole seconds since 1970-01-01 UTC, 0 when unknown) of a file.
struct FileInfo {
  uint64_t size = 0;
  uint64_t modified = 0;
  bool regular = false;
};
// `missing` is set when the failure is that nothing is at the path (or a folder on the way is not one).
Result<FileInfo> stat_file(const std::filesystem::path& path, bool* missing = nullptr);

// A path as a user pastes it or a file manager copies it, made into the path of the file it names:
// blanks around it and one pair of surrounding quotes (single or double) go, a file:// address
// (file:///…, file://localhost/…, file:/…) becomes its percent-decoded path, and a leading "~" or
// "~/" is the home folder. A path that names an existing entry exactly as given is taken as it
// stands, so no real file name is ever changed.
std::string resolve_user_path(const std::string& typed);

// What a path that names no regular file (a folder, a pipe, a device, a socket) is refused with.
inline constexpr const char* kNotRegularFile = "不是普通文件";

// A regular file opened for reading. Opening never waits and reads nothing: a pipe, a device or a
// folder at the path (also behind a link, also one put there between the check and the open) is
// refused with `kNotRegularFile`; a path that cannot be opened with the operating system's text.
class ReadFile {
 public:
  static Result<ReadFile> open(const std::filesystem::path& path);

  ReadFile(ReadFile&& other) noexcept;
  ReadFile& operator=(ReadFile&& other) noexcept;
  ReadFile(const ReadFile&) = delete;
  ReadFile& operator=(const ReadFile&) = delete;
  ~ReadFile();

  int fd() const { return fd_; }
  // Hands the descriptor over; the caller closes it.
  int release();
  // Size and time of the opened file.
  const FileInfo& info() const { return info_; }

 private:
  ReadFile(int fd, FileInfo info) : fd_(fd), info_(info) {}
  int fd_ = -1;
  FileInfo info_;
};

}  // namespace qd::platform
