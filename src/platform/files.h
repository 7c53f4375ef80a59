// Safe file output. A new file is written unnamed in the folder it is meant for and linked under its
// name only when complete, so no name ever shows a half-written file and a killed program leaves
// nothing behind; the folder is held by a descriptor from the start, so a folder moved or replaced
// meanwhile never receives a stray file. Scratch files are unnamed too.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/messages.h"
#include "platform/result.h"

namespace qd::platform {

// Permissions of a new file: 0666 less the process's umask (read without changing it).
unsigned new_file_mode();

// What a publication answers when the folder at the target's path is no longer the one the save began
// in.
inline constexpr const char* kFolderMoved = "保存期间目标文件夹已被移动、替换或删除";

// The folder of an output, held open from the start of a save: whatever happens to its path, the
// output goes into this folder or nowhere.
class OutputFolder {
 public:
  // Opens the folder of `target` (its parent, "." when it has none). A folder that cannot be opened
  // names the output: "无法写入{target}：{reason}".
  static Result<OutputFolder> open(const std::filesystem::path& target);

  OutputFolder(OutputFolder&& other) noexcept;
  OutputFolder& operator=(OutputFolder&& other) noexcept;
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  const std::filesystem::path& target() const { return target_; }
  // The target's last component, the name the output is published under.
  const std::string& name() const { return name_; }
  int fd() const { return fd_; }

 private:
  friend class OutputFile;
  OutputFolder() = default;
  Result<OutputFolder> duplicate() const;
  // Fails with `kFolderMoved` unless the target's folder path still leads to the held folder.
  Result<void> check_in_place() const;

  std::filesystem::path target_;
  std::filesystem::path dir_;
  std::string name_;
  int fd_ = -1;
  bool listable_ = false;  // opened for reading (not only as a path): it can be listed and flushed
};

// A new file for the target of an output folder: unnamed until it is published, removed with its
// descriptor on every failure. Where the file system has no unnamed files it is a temporary file
// "<prefix><random><suffix>" in the folder, created exclusively (mode 0600, never following a planted
// link) and removed on failure.
class OutputFile {
 public:
  static Result<OutputFile> create(const OutputFolder& folder, std::string_view prefix,
                                   std::string_view suffix);
  // The same with the target's folder opened here.
  static Result<OutputFile> create(const std::filesystem::path& target, std::string_view prefix,
                                   std::string_view suffix);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the file unless it was published.
  ~OutputFile();

  int fd() const { return fd_; }
  // False only for the named temporary file of a file system without unnamed files.
  bool unnamed() const { return temp_name_.empty(); }
  // A path the unpublished file can be opened by for reading (to check what was written).
  std::string read_path() const;

  Result<void> write_all(const void* data, size_t size);
  Result<void> write_all(std::string_view bytes) { return write_all(bytes.data(), bytes.size()); }

  // Publishes the file under the target's name only if nothing is there, also not a file that
  // appeared meanwhile or a dangling link (the link itself refuses an existing name, so there is no
  // moment between a check and the publication). The file is flushed to disk first and gets the
  // permissions of `new_file_mode`. The error is the operating system's text, or `kFolderMoved`;
  // an existing name is reported by `target_existed`.
  Result<void> publish_new(bool* target_existed = nullptr);
  // Replaces the target (which may or may not exist) with this file in one step, keeping the file's
  // own permissions. The name it is linked under for that step exists only until the rename; one
  // left by a killed save is removed by a later publication in the folder.
  Result<void> publish_replace();
  // Removes the file now.
  void discard();

 private:
  OutputFile(OutputFolder folder, int fd, std::string temp_name, timespec started)
      : folder_(std::move(folder)), fd_(fd), temp_name_(std::move(temp_name)), started_(started) {}
  // Removes the replacement names of ours that earlier, killed saves left in the folder.
  void remove_leftovers() const;
  void published();

  OutputFolder folder_;
  int fd_ = -1;
  std::string temp_name_;  // empty for an unnamed file
  timespec started_{};
  bool owned_ = true;
};

// A scratch file in `dir` that exists only through its descriptor: unnamed, or, where the file system
// has none, created exclusively as "<prefix><random><suffix>" and removed at once.
class ScratchFile {
 public:
  static Result<ScratchFile> create(const std::filesystem::path& dir, std::string_view prefix,
                                    std::string_view suffix);

  ScratchFile(ScratchFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ScratchFile& operator=(ScratchFile&& other) noexcept;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile();

  int fd() const { return fd_; }
  Result<void> write_all(const void* data, size_t size);
  Result<void> write_all(std::string_view bytes) { return write_all(bytes.data(), bytes.size()); }

 private:
  explicit ScratchFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// For tests: makes every folder behave as one on a file system without unnamed files.
void set_unnamed_files_for_testing(bool available);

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

// The local path of a file:// address (file:///…, file://localhost/…, file:/…), percent-decoded, or
// nothing for any other text (an address of another host names no local file) and for an address
// whose decoded path would hold a NUL.
std::optional<std::string> file_uri_path(std::string_view text);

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
