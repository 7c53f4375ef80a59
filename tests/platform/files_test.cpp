#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/files.h"
#include "platform/sha256.h"

namespace qd::platform {
namespace {

namespace fs = std::filesystem;

struct Dir {
  fs::path path = fs::temp_directory_path() / ("qd-platform-" + std::to_string(::getpid()));
  Dir() { fs::create_directories(path); }
  ~Dir() { fs::remove_all(path); }
  size_t entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(path), {})); }
};

TEST(TempFile, PersistNeverReplacesAndGivesNormalPermissions) {
  Dir dir;
  mode_t old_mask = ::umask(027);
  {
    auto t = TempFile::create(dir.path, ".x-", ".tmp");
    ASSERT_TRUE(t.ok());
    ASSERT_TRUE(t->write_all("abc").ok());
    ASSERT_TRUE(t->persist_noclobber(dir.path / "out.xlsx").ok());
  }
  ::umask(old_mask);
  struct stat st;
  ASSERT_EQ(::stat((dir.path / "out.xlsx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the umask, not the temporary file's 0600
  EXPECT_EQ(dir.entries(), 1u);

  // A second file to the same name is refused, the first one is kept, and no temporary file is left.
  {
    auto t = TempFile::create(dir.path, ".x-", ".tmp");
    ASSERT_TRUE(t->write_all("other").ok());
    bool existed = false;
    EXPECT_FALSE(t->persist_noclobber(dir.path / "out.xlsx", &existed).ok());
    EXPECT_TRUE(existed);
  }
  EXPECT_EQ(dir.entries(), 1u);
  std::ifstream in(dir.path / "out.xlsx");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "abc");

  // A dangling link counts as an existing target.
  fs::create_symlink(dir.path / "nowhere", dir.path / "link.xlsx");
  auto t = TempFile::create(dir.path, ".x-", ".tmp");
  EXPECT_FALSE(t->persist_noclobber(dir.path / "link.xlsx").ok());
  EXPECT_FALSE(fs::exists(dir.path / "nowhere"));
}

TEST(ReadFileBounded, StopsOneBytePastTheLimitAndRefusesNonRegularFiles) {
  Dir dir;
  {
    std::ofstream out(dir.path / "f", std::ios::binary);
    out << std::string(100, 'a');
  }
  bool too_large = false;
  auto r = read_file_bounded(dir.path / "f", 10, &too_large);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->size(), 11u);
  EXPECT_TRUE(too_large);
  r = read_file_bounded(dir.path / "f", 100, &too_large);
  EXPECT_EQ(r->size(), 100u);
  EXPECT_FALSE(too_large);
  EXPECT_FALSE(read_file_bounded(dir.path, 10).ok());
  ASSERT_EQ(::mkfifo((dir.path / "pipe").c_str(), 0600), 0);
  EXPECT_FALSE(read_file_bounded(dir.path / "pipe", 10).ok());  // refused, not waiting for a writer
}

TEST(Sha256, FileAndBytesAgree) {
  Dir dir;
  {
    std::ofstream out(dir.path / "f", std::ios::binary);
    out << "abc";
  }
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(*sha256_file(dir.path / "f"), sha256_hex("abc"));
  EXPECT_FALSE(sha256_file(dir.path / "missing").ok());
}

}  // namespace
}  // namespace qd::platform
