// Safe file output: a temporary file created exclusively in the target's folder, moved into place at the
// end without replacing anything (or replacing exactly one file, for proven overwrites), removed on
// every failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qd::platform {

// Text of the operating system's last error (errno).
std::string os_error_text(int errnum);

// Permissions of a new file: 0666 less the process's umask (read without changing it).
unsigned new_file_mode();

class TempFile {
 public:
  // Creates "<prefix><random><suffix>" in `dir` with O_EXCL and mode 0600; a planted file or link of
  // the same name is never followed or reused.
  static Result<TempFile> create(const std::filesystem::path& dir, std::string_view prefix,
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
Result<FileInfo> stat_file(const std::filesystem::path& path);

}  // namespace qd::platform
