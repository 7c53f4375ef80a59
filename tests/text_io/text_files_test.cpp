// Reading and saving text files on disk: size limit, metadata, fingerprints, the target checks, the
// temporary file and the save lock.
#include <gtest/gtest.h>

#include <functional>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/sha256.h"
#include "support/xlsx_fixture.h"
#include "text_io/internal/save.h"
#include "text_io/text_io.h"

namespace qd::text_io {
namespace {

namespace fs = std::filesystem;

// These messages are compared verbatim against the errors of `read_text_file` and
// `write_text_file`.
const char* kChanged = "原文件已被外部修改，未保存。请先另存编辑内容，再重新打开原文件";
const char* kTargetExists = "目标已存在，请选择新文件名";
const char* kTooLarge = "文本超过 10 MB，暂不支持";

// Opens in binary mode and truncates, so the bytes land on disk unchanged (CRLF included) and
// replace anything a previous case left.
void put(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Reads the whole file in binary mode; a missing file gives an empty string.
std::string get(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Names are sorted so comparisons do not depend on directory order. The tests use this to prove
// that no temporary file is left behind.
std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Masking with 07777 keeps the permission, set-id and sticky bits and drops the file-type bits.
mode_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// The umask can only be read by setting it, so it is set to 022 and at once restored to the value
// that call returned.
mode_t current_umask() {
  mode_t m = ::umask(022);
  ::umask(m);
  return m;
}

// ---- reading ------------------------------------------------------------------------------------

struct ReadCase {
  // An empty `message` means success, checked against the fields below. Otherwise the read must
  // fail with that message.
  const char* name;
  std::string bytes;
  std::optional<std::string> requested;
  std::string message;  // empty: success with the fields below
  std::string text = {};
  std::string encoding = {};
  bool bom = false;
  std::string newline = {};
};

// Besides the decoded fields, every successful read must report the raw byte count as `size` and
// the SHA-256 of the raw bytes as `fingerprint`.
TEST(ReadTextFile, BytesAndRequestedEncoding) {
  const std::vector<ReadCase> cases = {
      {"empty", "", std::nullopt, "", "", "UTF-8", false, "LF"},
      {"GBK CRLF", "\xD6\xD0\xCE\xC4\r\n", std::nullopt, "", "中文\r\n", "GBK", false, "CRLF"},
      {"UTF-8 mark as GBK", "\uFEFFa", "GBK", "", "锘縜", "GBK", false, "LF"},
      {"UTF-16LE mark, mixed",
       std::string("\xFF\xFE"
                   "a\0\r\0\n\0b\0\n\0",
                   12),
       std::nullopt, "", "a\r\nb\n", "UTF-16LE", true, "混合"},
      {"UTF-16BE without mark", std::string("\0a\0b", 4), "UTF-16BE", "", "ab", "UTF-16BE", false, "LF"},
      {"NUL read as UTF-8", std::string("\0a\0b", 4), std::nullopt, "文件包含二进制内容，不能作为文本比较"},
      {"lone CRs", "a\rb\r", "UTF-8", "", "a\rb\r", "UTF-8", false, "CR"},
      {"euro", "\x80", std::nullopt, "", "€", "GBK", false, "LF"},
      {"yen", "\x81\x30\x84\x36", std::nullopt, "", "¥", "GBK", false, "LF"},
      {"lower-case name", "a", "utf-8", "不支持的文本编码"},
      {"GBK refused as UTF-8", "\xD6\xD0", "UTF-8", "文件不能按所选编码无损读取，请选择其他编码"},
  };
  // One folder serves every row; `put` rewrites the same path each time.
  qd::test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path p = dir / "case.txt";
    put(p, c.bytes);
    auto r = read_text_file(p.string(), c.requested);
    if (!c.message.empty()) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), c.message);
      continue;
    }
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->path, p.string());
    EXPECT_EQ(r->name, "case.txt");
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->encoding, c.encoding);
    EXPECT_EQ(r->bom, c.bom);
    EXPECT_EQ(r->newline, c.newline);
    // `size` counts the bytes on disk, not the length of the decoded text; the UTF-16LE row
    // differs in the two.
    EXPECT_EQ(r->size, c.bytes.size());
    EXPECT_EQ(r->fingerprint, platform::sha256_hex(c.bytes));
  }
}

TEST(ReadTextFile, EmptyFileFingerprintAndTime) {
  qd::test::TempDir dir;
  fs::path p = dir / "empty.txt";
  put(p, "");
  // Both access and modification time are set, so `modified` can be checked exactly.
  struct timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto r = read_text_file(p.string(), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  // The fingerprint of zero bytes is still reported as a full SHA-256 hex string.
  EXPECT_EQ(r->fingerprint, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(r->size, 0u);
  EXPECT_EQ(r->modified, 1600000000u);

  // A time before 1970 gives 0.
  struct timespec old[2] = {{-100, 0}, {-100, 0}};
  // A negative timestamp, before 1970, must come back as 0 instead of wrapping in the unsigned
  // field.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);
  r = read_text_file(p.string(), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->modified, 0u);
}

// The limit is inclusive: `kTextSizeLimit` (10485760) bytes are read, and one byte more is
// refused.
TEST(ReadTextFile, SizeLimitIsInclusive) {
  qd::test::TempDir dir;
  fs::path p = dir / "big.txt";
  put(p, std::string(kTextSizeLimit, 'a'));
  auto r = read_text_file(p.string(), std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->size, 10485760u);
  EXPECT_EQ(r->text.size(), 10485760u);

  put(p, std::string(kTextSizeLimit + 1, 'a'));
  r = read_text_file(p.string(), std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kTooLarge);
}

TEST(ReadTextFile, NamesOfPaths) {
  qd::test::TempDir dir;
  fs::create_directory(dir / "sub");
  put(dir / "a.txt", "x");
  // The path is returned as given, `..` and `.` included, while `name` is only its last component.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(dir / "a.txt").string(), "a.txt"},
      {(dir / "sub" / ".." / "a.txt").string(), "a.txt"},
      {(dir / "." / "a.txt").string(), "a.txt"},
  };
  for (const auto& [path, name] : cases) {
    auto r = read_text_file(path, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->path, path);
    EXPECT_EQ(r->name, name);
  }
}

TEST(ReadTextFile, RefusesWhatIsNoRegularFile) {
  qd::test::TempDir dir;
  fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The missing-file message includes the path that was asked for.
  const std::vector<std::pair<fs::path, std::string>> cases = {
      {dir.path(), "不是普通文件"},
      {fifo, "不是普通文件"},  // refused before it is opened: opening would wait for a writer
      {dir / "missing.txt", "找不到文件：" + (dir / "missing.txt").string()},
  };
  for (const auto& [path, message] : cases) {
    auto r = read_text_file(path.string(), std::nullopt);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), message);
  }
}

// ---- saving -------------------------------------------------------------------------------------

TEST(WriteTextFile, NewFileGetsNormalPermissionsAndExactBytes) {
  qd::test::TempDir dir;
  fs::path p = dir / "new.txt";
  // `nullopt` as the fingerprint makes this a new-file save.
  auto r = write_text_file(p.string(), "中文\r\n", "UTF-8", false, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(get(p), "中文\r\n");
  EXPECT_EQ(r->newline, "CRLF");
  EXPECT_EQ(r->encoding, "UTF-8");
  EXPECT_FALSE(r->bom);
  EXPECT_EQ(r->fingerprint, platform::sha256_hex("中文\r\n"));
  // A new file gets 0666 minus the umask, for example 0644 under a umask of 022.
  EXPECT_EQ(mode_of(p), 0666 & ~current_umask());
  // Only the target is left in the folder, so the temporary file was renamed or removed.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"new.txt"});
}

// The result describes the file as read back after the save. That is why the `…_read_back` fields
// can differ from the input: a leading U+FEFF saved without a mark reads back as a mark, and GBK
// drops the requested mark.
TEST(WriteTextFile, EncodingsAndMarksReadBack) {
  struct Case {
    const char* name;
    std::string text;
    std::string encoding;
    bool bom;
    std::string bytes;
    bool bom_read_back;
    std::string text_read_back;
  };
  const std::vector<Case> cases = {
      {"UTF-16BE mark CRLF", "a\r\nb", "UTF-16BE", true, std::string("\xFE\xFF\0a\0\r\0\n\0b", 10), true,
       "a\r\nb"},
      {"UTF-16LE", "中", "UTF-16LE", false, "\x2D\x4E", false, "中"},
      {"GBK ignores the mark", "€中", "GBK", true, "\x80\xD6\xD0", false, "€中"},
      {"leading U+FEFF becomes a mark", "\uFEFFa", "UTF-8", false, "\uFEFFa", true, "a"},
      {"HTML report", "<!doctype html><meta charset=\"utf-8\"><title>Word差异报告</title>", "UTF-8", false,
       "<!doctype html><meta charset=\"utf-8\"><title>Word差异报告</title>", false,
       "<!doctype html><meta charset=\"utf-8\"><title>Word差异报告</title>"},
  };
  qd::test::TempDir dir;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row writes a new name, since a new-file save to an existing path is refused.
    fs::path p = dir / ("out" + std::to_string(n++) + ".txt");
    auto r = write_text_file(p.string(), c.text, c.encoding, c.bom, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(get(p), c.bytes);
    EXPECT_EQ(r->encoding, c.encoding);
    EXPECT_EQ(r->bom, c.bom_read_back);
    EXPECT_EQ(r->text, c.text_read_back);
    EXPECT_EQ(r->size, c.bytes.size());
  }
}

// Each refusal leaves the folder exactly as it was: no target, no temporary file.
TEST(WriteTextFile, RefusalsWriteNothing) {
  struct Case {
    const char* name;
    std::string text;
    std::string encoding;
    std::string message;
  };
  // Each row is refused before anything is written. NUL is refused because the saved file would
  // read back as binary, and the last row shows the text is checked as UTF-8 whatever the target
  // encoding.
  const std::vector<Case> cases = {
      {"GBK cannot hold the yen sign", "¥", "GBK",
       "文本含有 GBK 无法保存的字符「¥」(U+00A5，第 1 行)，未修改原文件；请使用 UTF-8 编码"},
      {"unsupported name", "a", "utf-8", "不支持的文本编码"},
      {"NUL cannot be read back", std::string("a\0b", 3), "UTF-8", "文件包含二进制内容，不能作为文本比较"},
      {"too large", std::string(kTextSizeLimit + 1, 'a'), "UTF-8", kTooLarge},
      {"not UTF-8", "\xC0\x80", "UTF-16LE", "文本不是有效的 UTF-8，未修改原文件"},
  };
  qd::test::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = write_text_file((dir / "t.txt").string(), c.text, c.encoding, false, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
    // The folder stays empty after every refusal, which means no temporary file was left either.
    EXPECT_TRUE(entries(dir.path()).empty());
  }
}

TEST(WriteTextFile, NewPathThatExistsIsRefused) {
  qd::test::TempDir dir;
  put(dir / "taken.txt", "keep");
  ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
  // A dangling symlink counts as an existing target too, and it is left in place.
  for (const char* name : {"taken.txt", "dangling"}) {
    auto r = write_text_file((dir / name).string(), "new", "UTF-8", false, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), kTargetExists);
  }
  EXPECT_EQ(get(dir / "taken.txt"), "keep");
  EXPECT_EQ(entries(dir.path()), (std::vector<std::string>{"dangling", "taken.txt"}));
}

TEST(WriteTextFile, SaveBackReplacesAndKeepsPermissions) {
  qd::test::TempDir dir;
  fs::path p = dir / "doc.txt";
  put(p, "old\n");
  // The mode is set away from the umask default, so keeping it is distinguishable from creating a
  // new file.
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  auto read = read_text_file(p.string(), std::nullopt);
  ASSERT_TRUE(read.ok());
  // Passing the fingerprint from the read makes this a save-back that replaces the file.
  auto r = write_text_file(p.string(), "new\r\n", "UTF-8", true, read->fingerprint);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(get(p), "\uFEFFnew\r\n");
  EXPECT_TRUE(r->bom);
  // The replacement keeps the old file's mode rather than taking the umask default.
  EXPECT_EQ(mode_of(p), 0640u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"doc.txt"});

  // The old fingerprint no longer matches the saved file.
  r = write_text_file(p.string(), "again", "UTF-8", false, read->fingerprint);
  // The second save reuses the first read's fingerprint, which now describes old contents.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kChanged);
}

// The saved file keeps the target's mode; the set-id bits only where the new file keeps the target's
// owner or group (a save by another user must not hand out that user's identity).
TEST(WriteTextFile, SaveBackPermissionsBySetIdAndOwner) {
  struct Case {
    const char* name;
    mode_t mode;
    bool other_owner;
    bool other_group;
    mode_t expected;
  };
  const std::vector<Case> cases = {
      {"plain", 0640, false, false, 0640},
      {"set-id bits, same owner and group", 06755, false, false, 06755},
      {"sticky bit", 01644, false, false, 01644},
      {"other owner", 06755, true, false, 02755},
      {"other group", 06755, false, true, 04755},
      {"other owner and group", 06755, true, true, 0755},
  };
  // Changing a file's owner needs root, so rows that need it are skipped for other users.
  const bool root = ::geteuid() == 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.other_owner || c.other_group) && !root) continue;  // only root can give a file away
    qd::test::TempDir dir;
    fs::path p = dir / "tool.sh";
    put(p, "#!/bin/sh\n");
    if (c.other_owner || c.other_group) {
      // An id of -1 leaves that id unchanged, as `chown` defines it.
      ASSERT_EQ(::chown(p.c_str(), c.other_owner ? 54321 : static_cast<uid_t>(-1),
                        c.other_group ? 54321 : static_cast<gid_t>(-1)),
                0);
    }
    ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    // The fingerprint matches what `put` wrote, so the save-back is allowed.
    auto r = write_text_file(p.string(), "#!/bin/sh\nexit 0\n", "UTF-8", false,
                             platform::sha256_hex(std::string("#!/bin/sh\n")));
    ASSERT_TRUE(r.ok()) << r.error();
    // Only the set-id bit of the changed id is cleared: another owner turns 06755 into 02755, and
    // another group turns it into 04755.
    EXPECT_EQ(mode_of(p), c.expected);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"tool.sh"});
  }
}

TEST(WriteTextFile, OutsideChangeIsRefusedBeforeOrWhileWriting) {
  struct Case {
    const char* name;
    bool during_write;
    bool new_file;
    std::string outside;
    std::string message;
  };
  // Growing past the size limit reports the outside change, not the size.
  const std::vector<Case> cases = {
      {"changed before the save", false, false, "outside", kChanged},
      {"grown past the limit", false, false, std::string(kTextSizeLimit + 1, 'o'), kChanged},
      {"changed while writing", true, false, "outside", kChanged},
      {"new file appeared while writing", true, true, "outside", kTargetExists},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qd::test::TempDir dir;
    fs::path p = dir / "doc.txt";
    std::optional<std::string> fingerprint;
    if (!c.new_file) {
      put(p, "original");
      fingerprint = platform::sha256_hex(std::string("original"));
      // Changing the file before the save makes the fingerprint check fail at the start.
      if (!c.during_write) put(p, c.outside);
    }
    SaveHooks hooks;
    // The hook runs after the temporary file is written and before the replacement, so the check
    // made at replacement time must catch the change.
    if (c.during_write) hooks.after_temp_written = [&] { put(p, c.outside); };
    // A private lock keeps this test apart from the process-wide save lock.
    SaveLock lock("保存状态不可用");
    auto r = write_text_file_with(lock, hooks, p.string(), "mine", "UTF-8", false, fingerprint);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
    // The outside content survives, so the save never replaced the file.
    EXPECT_TRUE(get(p) == c.outside);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"doc.txt"});
  }
}

TEST(WriteTextFile, UncheckableOriginal) {
  qd::test::TempDir dir;
  // The fingerprint's value does not matter here, since the original cannot be checked at all. The
  // message carries the system's error text.
  auto r = write_text_file((dir / "gone.txt").string(), "x", "UTF-8", false, std::string(64, '0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法检查原文件：没有那个文件或目录");
  r = write_text_file(dir.path().string(), "x", "UTF-8", false, std::string(64, '0'));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "无法检查原文件：不是普通文件");
  EXPECT_TRUE(entries(dir.path()).empty());
}

TEST(WriteTextFile, BareFileNameWritesInCurrentFolder) {
  qd::test::TempDir dir;
  fs::path previous = fs::current_path();
  // The working folder is restored before any assertion, so a failure cannot leave it changed for
  // later tests.
  fs::current_path(dir.path());
  auto r = write_text_file("bare.txt", "x", "UTF-8", false, std::nullopt);
  fs::current_path(previous);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->name, "bare.txt");
  EXPECT_EQ(get(dir / "bare.txt"), "x");
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"bare.txt"});
}

// ---- the save lock ------------------------------------------------------------------------------

TEST(SaveLock, PoisonedLockRefusesEverySave) {
  qd::test::TempDir dir;
  SaveLock lock("保存状态不可用");
  {
    // `lock` returns a result. `poison` on the guard marks the lock, and that mark outlives the
    // guard.
    auto guard = lock.lock();
    ASSERT_TRUE(guard.ok());
    guard->poison();
  }
  // Two attempts show that the poisoning persists rather than clearing after one refusal.
  for (int i = 0; i < 2; ++i) {
    auto r = write_text_file_with(lock, {}, (dir / "x.txt").string(), "x", "UTF-8", false, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "保存状态不可用");
  }
  EXPECT_TRUE(entries(dir.path()).empty());
}

// A save that ends by an exception while holding the lock leaves no temporary file and the target as
// it was. An unexpected exception poisons the lock, so every later save is refused; running out of
// memory is answered instead, and the lock, which guards no data, stays usable.
TEST(SaveLock, SaveEndedByAnExceptionPoisonsTheLockUnlessItRanOutOfMemory) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    bool poisons;
  } cases[] = {
      {"unexpected", [] { throw std::runtime_error("stopped"); }, true},
      {"out of memory", [] { throw std::bad_alloc(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qd::test::TempDir dir;
    fs::path p = dir / "doc.txt";
    put(p, "original");
    const std::string fingerprint = platform::sha256_hex(std::string("original"));
    SaveLock lock("保存状态不可用");
    SaveHooks hooks;
    hooks.after_temp_written = c.fail;
    // `runtime_error` passes out of `write_text_file_with`, while `bad_alloc` comes back as an
    // error result.
    if (c.poisons) {
      EXPECT_THROW((void)write_text_file_with(lock, hooks, p.string(), "mine", "UTF-8", false, fingerprint),
                   std::runtime_error);
    } else {
      auto failed = write_text_file_with(lock, hooks, p.string(), "mine", "UTF-8", false, fingerprint);
      ASSERT_FALSE(failed.ok());
      EXPECT_EQ(failed.error(), "内存不足，操作未执行");
    }
    // In both cases the original is intact and the temporary file is gone.
    EXPECT_EQ(get(p), "original");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"doc.txt"});
    // A second save with the same fingerprint tells a poisoned lock from a usable one.
    auto r = write_text_file_with(lock, {}, p.string(), "mine", "UTF-8", false, fingerprint);
    if (c.poisons) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "保存状态不可用");
      EXPECT_EQ(get(p), "original");
    } else {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(get(p), "mine");
    }
  }
}

// Saves back with the same fingerprint: check and replacement are one step, so exactly one wins. Each
// save waits briefly after writing its temporary file for the others to catch up, which makes their
// checks overlap if the lock fails to keep them apart.
TEST(SaveLock, ConcurrentSaveBacksOfOneReadAreSerialised) {
  qd::test::TempDir dir;
  fs::path p = dir / "shared.txt";
  put(p, "base");
  const std::string fingerprint = platform::sha256_hex(std::string("base"));
  constexpr int kThreads = 6;
  SaveLock lock("保存状态不可用");
  std::mutex m;
  std::condition_variable cv;
  int arrived = 0;
  SaveHooks hooks;
  // While the lock keeps the saves apart, only one thread is ever inside the hook, so each wait
  // runs to its 50 ms timeout. Without the lock, all six meet here and their checks overlap.
  hooks.after_temp_written = [&] {
    std::unique_lock<std::mutex> l(m);
    ++arrived;
    cv.notify_all();
    cv.wait_for(l, std::chrono::milliseconds(50), [&] { return arrived == kThreads; });
  };
  // An error other than the changed-file message is counted in neither total, so the two checks
  // below also catch it.
  std::atomic<int> wins{0}, refusals{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto r = write_text_file_with(lock, hooks, p.string(), "writer " + std::to_string(i), "UTF-8", false,
                                    fingerprint);
      if (r.ok()) {
        ++wins;
      } else if (r.error() == kChanged) {
        ++refusals;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wins.load(), 1);
  EXPECT_EQ(refusals.load(), kThreads - 1);
  // `rfind` at position 0 tests for the prefix: the file holds one writer's whole text.
  EXPECT_EQ(get(p).rfind("writer ", 0), 0u);
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"shared.txt"});
}

TEST(SaveLock, SaveWaitsWhileTheLockIsHeld) {
  qd::test::TempDir dir;
  fs::path p = dir / "later.txt";
  // Holds the process-wide lock that `write_text_file` takes.
  auto guard = text_save_lock().lock();
  ASSERT_TRUE(guard.ok());
  std::thread saver(
      [&] { EXPECT_TRUE(write_text_file(p.string(), "x", "UTF-8", false, std::nullopt).ok()); });
  // Whatever the scheduling, nothing is written while the lock is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(p));
  { auto released = std::move(*guard); }
  // The join waits for the released save to finish before its bytes are checked.
  saver.join();
  EXPECT_EQ(get(p), "x");
}

}  // namespace
}  // namespace qd::text_io
