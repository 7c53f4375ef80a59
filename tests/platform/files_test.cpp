/*
 * Tests the platform file and message helpers against a real temporary folder. Reading is bounded
 * and refuses anything but a regular file, and SHA-256 of bytes must agree with SHA-256 of a file.
 * System, exception, XML and zip errors get Chinese texts whatever the locale. Paths are cleaned
 * up the way users paste them, and a missing file is told apart from other stat failures. Tests
 * that change the environment put it back, through LocaleEnv or by hand for HOME.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <expat.h>
#include <zip.h>

#include "platform/files.h"
#include "platform/messages.h"
#include "platform/sha256.h"

namespace qd::platform {
namespace {

namespace fs = std::filesystem;

// Scratch folder named after the process id; it is created on construction and removed, with
// everything in it, on destruction.
struct Dir {
  fs::path path = fs::temp_directory_path() / ("qd-platform-" + std::to_string(::getpid()));
  Dir() { fs::create_directories(path); }
  ~Dir() { fs::remove_all(path); }
  // Counts the folder's direct entries by walking a directory_iterator to its end.
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path), {})); }
};

TEST(ReadFileBounded, StopsOneBytePastTheLimitAndRefusesNonRegularFiles) {
  Dir dir;
  {
    std::ofstream out(dir.path / "f", std::ios::binary);
    out << std::string(100, 'a');
  }
  bool too_large = false;
  // With a limit of 10 on a 100-byte file the result holds 11 bytes, one past the limit, and
  // too_large is set; the rest of the file is not needed to know it is too large.
  auto r = read_file_bounded(dir.path / "f", 10, &too_large);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 11u);
  EXPECT_TRUE(too_large);
  // At exactly the file's size the whole 100 bytes come back, and too_large goes from true to
  // false, so the flag is written on both outcomes.
  r = read_file_bounded(dir.path / "f", 100, &too_large);
  EXPECT_EQ(r->size(), 100u);
  EXPECT_FALSE(too_large);
  // A directory is refused like any other file that is not regular.
  EXPECT_FALSE(read_file_bounded(dir.path, 10).ok());
  // This FIFO never gets a writer, so an open that waited for one would hang the test instead of
  // failing.
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(read_file_bounded(dir.path / "pipe", 10).ok());  // refused, not waiting for a writer
}

TEST(Sha256, FileAndBytesAgree) {
  Dir dir;
  {
    std::ofstream out(dir.path / "f", std::ios::binary);
    out << "abc";
  }
  // A fixed digest of the three bytes "abc" pins the byte hash before the file hash is compared
  // with it.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*sha256_file(dir.path / "f"), sha256_hex("abc"));
  // A file that cannot be opened gives an error result, not a digest of nothing.
  EXPECT_FALSE(sha256_file(dir.path / "missing").ok());
}

TEST(ReadFile, OpensOnlyRegularFilesAndNeverWaits) {
  Dir dir;
  fs::path fifo = dir.path / "pipe", link = dir.path / "zero", plain = dir.path / "plain";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A link to a character device: the check must apply to what the link reaches, not to the link
  // itself.
  fs::create_symlink("/dev/zero", link);
  std::ofstream(plain) << "abc";
  // A FIFO, a link to a device and a folder must all fail with the same kNotRegularFile error.
  for (const fs::path& p : {fifo, link, dir.path}) {
    auto f = ReadFile::open(p);
    ASSERT_FALSE(f.ok()) << p;
    EXPECT_EQ(f.error(), kNotRegularFile);
  }
  auto f = ReadFile::open(plain);
  ASSERT_TRUE(f.ok()) << f.error();
  EXPECT_EQ(f->info().size, 3u);
  char buf[8];
  // The returned descriptor reads from offset 0 and yields exactly the three bytes written.
  EXPECT_EQ(::read(f->fd(), buf, sizeof buf), 3);
  EXPECT_FALSE(ReadFile::open(dir.path / "missing").ok());
}

// Restores the environment variables a test changes.
struct LocaleEnv {
  // Each name is paired with its old value, or with nullopt when it was unset, so the destructor
  // unsets it rather than setting an empty value.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  LocaleEnv() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(name);
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~LocaleEnv() {
    for (const auto& [name, v] : saved) {
      if (v)
        ::setenv(name, v->c_str(), 1);
      else
        ::unsetenv(name);
    }
  }
};

TEST(Messages, SystemTextsAreChineseWhateverTheLocale) {
  LocaleEnv env;
  // LC_ALL and LANGUAGE are both overridden on each pass, and the expected texts are the same in
  // all three locales, so none of them may depend on the locale.
  for (const char* language : {"C", "en_US.UTF-8", "zh_CN.UTF-8"}) {
    ::setenv("LC_ALL", language, 1);
    ::setenv("LANGUAGE", language, 1);
    EXPECT_EQ(os_error_text(ENOENT), "没有那个文件或目录") << language;
    EXPECT_EQ(os_error_text(EACCES), "权限不够") << language;
    EXPECT_EQ(os_error_text(ENOSPC), "设备上没有空间") << language;
    // A refused file read carries the same text.
    auto r = read_file_bounded("/nonexistent/file", 10);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "没有那个文件或目录") << language;
  }
  // No error number the system has is shown in English: each has a text of ours or the numbered one.
  for (int e = 1; e < 134; ++e) {
    // For codes 1 to 133 each text must differ from strerror's and contain a byte of 0x80 or
    // above, that is, some non-ASCII UTF-8 character.
    const std::string text = os_error_text(e);
    EXPECT_NE(text, std::strerror(e)) << e;
    EXPECT_TRUE(
        std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        << e << " " << text;
  }
  // A number with no text of its own gets the fallback, which carries the number itself.
  EXPECT_EQ(os_error_text(100000), "系统错误（错误号 100000）");
  // A write failure puts the target path and the error's text into one fixed frame.
  EXPECT_EQ(write_error_text("/data/out.xlsx", EACCES), "无法写入/data/out.xlsx：权限不够");
}

TEST(Messages, ExceptionsAreToldInChineseWithoutTheirEnglishText) {
  // Allocation failures, including a length_error thrown when a string cannot grow, map to
  // kOutOfMemory. Every other type checked here, system_error included, maps to
  // kStoppedUnexpectedly, so no what() text reaches the user.
  EXPECT_STREQ(exception_text(std::bad_alloc()), kOutOfMemory);
  EXPECT_STREQ(exception_text(std::length_error("basic_string::_M_create")), kOutOfMemory);
  EXPECT_STREQ(exception_text(std::runtime_error("boom")), kStoppedUnexpectedly);
  EXPECT_STREQ(exception_text(std::system_error(EIO, std::generic_category())), kStoppedUnexpectedly);
}

TEST(Messages, XmlAndZipErrorsInOurOwnWords) {
  // Walks expat's error codes in their numeric range; a code this expat lacks has a null string
  // and is skipped.
  for (int code = XML_ERROR_NO_MEMORY; code <= XML_ERROR_AMPLIFICATION_LIMIT_BREACH; ++code) {
    const XML_LChar* english = XML_ErrorString(static_cast<XML_Error>(code));
    if (!english) continue;  // codes this expat does not have
    EXPECT_NE(xml_error_text(code), english) << code;
  }
  EXPECT_EQ(xml_error_text(XML_ERROR_JUNK_AFTER_DOC_ELEMENT), "文档元素之后有多余内容");
  for (int code = ZIP_ER_MULTIDISK; code <= ZIP_ER_CANCELLED; ++code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string english = zip_error_strerror(&e);
    zip_error_fini(&e);
    // Our text must not occur inside libzip's English one; an empty text would be found at
    // position 0 and so would fail here too.
    EXPECT_EQ(english.find(zip_error_text(code)), std::string::npos) << code;
  }
  EXPECT_EQ(zip_error_text(ZIP_ER_EXISTS), "压缩包中已有同名条目");
  // A zip error that carries a system error gives that error's text after ours.
  zip_error_t read_failed;
  zip_error_init(&read_failed);
  // ZIP_ER_READ carrying EIO as its system error.
  zip_error_set(&read_failed, ZIP_ER_READ, EIO);
  EXPECT_EQ(zip_error_text(&read_failed), "读取文件失败：" + os_error_text(EIO));
  zip_error_fini(&read_failed);
}

TEST(ResolveUserPath, TakesAPathTheWayAFileManagerGivesIt) {
  Dir dir;
  const std::string d = dir.path.string();
  const std::string spaced = d + "/a b.xlsx";
  std::ofstream(spaced) << "x";
  // Names that look like pasted paths but are real files are never changed.
  std::ofstream(d + "/ lead.txt") << "x";
  std::ofstream(d + "/'q'") << "x";
  // HOME is saved and set to a fixed value so that ~ expands predictably. Only non-fatal EXPECTs
  // run before the restore below, so the restore is always reached.
  const char* old_home = std::getenv("HOME");
  std::optional<std::string> saved = old_home ? std::optional<std::string>(old_home) : std::nullopt;
  ::setenv("HOME", "/home/someone", 1);

  // Each case pairs typed input with the expected path. Surrounding whitespace and one pair of
  // matching quotes are stripped. A file URL whose host is empty or localhost, in any case, is
  // percent-decoded, while an escape without two hex digits stays as typed. A %00 or another host
  // leaves the whole input unchanged, a leading ~ or ~/ becomes HOME, and blank input or '' gives
  // an empty string.
  struct Case {
    std::string typed;
    std::string resolved;
  } cases[] = {
      {spaced, spaced},
      {"  " + spaced + " \t\r\n", spaced},
      {"'" + spaced + "'", spaced},
      {"\"" + spaced + "\"", spaced},
      {"  \"" + spaced + "\"\n", spaced},
      {"'" + spaced + "\"", "'" + spaced + "\""},  // quotes that do not pair stay
      {"file://" + d + "/a%20b.xlsx", spaced},
      {"file://localhost" + d + "/a%20b.xlsx", spaced},
      {"FILE://LocalHost" + d + "/a b.xlsx", spaced},
      {"file:" + d + "/a%20b.xlsx", spaced},
      {"'file://" + d + "/a%20b.xlsx'", spaced},
      {"file:///tmp/%E6%96%87%E4%BB%B6.txt", "/tmp/文件.txt"},
      {"file:///tmp/100%.txt", "/tmp/100%.txt"},  // a % without two hex digits is kept
      {"file:///tmp/a%2", "/tmp/a%2"},
      {"file:///tmp/a%00b", "file:///tmp/a%00b"},                    // a NUL is never made up
      {"file://server/share/a.xlsx", "file://server/share/a.xlsx"},  // another host's file
      {"~", "/home/someone"},
      {"~/", "/home/someone"},
      {"~/报表/a.xlsx", "/home/someone/报表/a.xlsx"},
      {" '~/a.xlsx' ", "/home/someone/a.xlsx"},
      {"~other/a.xlsx", "~other/a.xlsx"},
      {"/no/such/~/a.xlsx", "/no/such/~/a.xlsx"},
      {d + "/ lead.txt", d + "/ lead.txt"},
      {d + "/'q'", d + "/'q'"},
      {"", ""},
      {"   ", ""},
      {"''", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolve_user_path(c.typed), c.resolved) << "typed: [" << c.typed << "]";
  if (saved)
    ::setenv("HOME", saved->c_str(), 1);
  else
    ::unsetenv("HOME");
}

TEST(StatFile, TellsAMissingFileFromOtherFailures) {
  Dir dir;
  std::ofstream(dir.path / "f.txt") << "x";
  struct Case {
    fs::path path;
    bool ok;
    bool missing;
  } cases[] = {
      {dir.path / "f.txt", true, false},
      {dir.path / "absent.txt", false, true},
      {dir.path / "f.txt" / "inside.txt", false, true},  // a file where a folder was expected
      {dir.path, true, false},
  };
  // A path through a regular file counts as missing, just like an absent name, while a folder
  // stats successfully.
  for (const auto& c : cases) {
    // The flag starts at the opposite of the expected value, so a stat_file that never writes it
    // fails the check.
    bool missing = !c.missing;
    auto info = stat_file(c.path, &missing);
    EXPECT_EQ(info.ok(), c.ok) << c.path;
    EXPECT_EQ(missing, c.missing) << c.path;
  }
  // missing_file_text frames the path in a fixed text.
  EXPECT_EQ(missing_file_text("/d/a.xlsx"), "找不到文件：/d/a.xlsx");
}

}  // namespace
}  // namespace qd::platform
