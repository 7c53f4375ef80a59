// The one place that publishes files: an output is unnamed until it is complete, linked under its name
// only if nothing is there, and written into the folder held since the save began or nowhere.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/messages.h"
#include "support/xlsx_fixture.h"

namespace qd::platform {
namespace {

namespace fs = std::filesystem;

// Returns the sorted file names of a folder, so comparisons do not depend on directory order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the whole contents of a file, read in binary mode.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates a file so that it holds exactly these bytes.
void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

// Each case runs with unnamed files and on a file system that has none.
class OutputFileTest : public ::testing::TestWithParam<bool> {
 protected:
  // The parameter turns unnamed files on or off for the whole process. TearDown sets the switch
  // back to true so that later tests never inherit the off state.
  void SetUp() override { set_unnamed_files_for_testing(GetParam()); }
  void TearDown() override { set_unnamed_files_for_testing(true); }
  bool unnamed() const { return GetParam(); }
  // What the folder shows while the file is written: nothing, or the one temporary file.
  void expect_while_writing(const fs::path& dir, std::vector<std::string> others = {}) {
    auto names = names_in(dir);
    // Without unnamed files the save shows one temporary name built from the ".w-" prefix and
    // ".part" suffix, which is taken out before the other names are compared. An ASSERT here
    // returns only from this helper.
    if (!unnamed()) {
      auto temp =
          std::find_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with(".w-"); });
      ASSERT_NE(temp, names.end());
      EXPECT_TRUE(temp->ends_with(".part"));
      names.erase(temp);
    }
    std::sort(others.begin(), others.end());
    EXPECT_EQ(names, others);
  }
  test::TempDir dir;
};

// Runs each TEST_P twice, with false and then true, and names each run by its mode in the test
// output.
INSTANTIATE_TEST_SUITE_P(Folders, OutputFileTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Unnamed" : "WithoutUnnamedFiles"; });

TEST_P(OutputFileTest, NoNameIsSeenUntilTheWholeFileIsPublished) {
  // With umask 027 the published file should get 0666 & ~027 = 0640. The old mask is restored once
  // out has been destroyed.
  mode_t old_mask = ::umask(027);
  {
    auto out = OutputFile::create(dir / "out.xlsx", ".w-", ".part");
    ASSERT_TRUE(out.ok()) << out.error();
    // unnamed() reports the mode actually used, which must follow the switch.
    EXPECT_EQ(out->unnamed(), unnamed());
    ASSERT_TRUE(out->write_all("first half,"));
    expect_while_writing(dir.path());
    ASSERT_TRUE(out->write_all(" second half"));
    // read_path lets the written bytes be read back before publication.
    EXPECT_EQ(bytes_of(out->read_path()), "first half, second half");
    // publish_new links the finished file under its name; until this point the folder held nothing
    // under that name.
    auto published = out->publish_new();
    ASSERT_TRUE(published.ok()) << published.error();
  }
  ::umask(old_mask);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.xlsx"});
  EXPECT_EQ(bytes_of(dir / "out.xlsx"), "first half, second half");
  struct stat st;
  ASSERT_EQ(::stat((dir / "out.xlsx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // 0666 less the umask, not the private 0600 of the writing
  // A single link means no temporary name is left pointing at the same file.
  EXPECT_EQ(st.st_nlink, 1u);
}

TEST_P(OutputFileTest, ANameThatAppearsBeforeTheLinkIsNeverReplaced) {
  fs::create_directory(dir / "elsewhere");
  struct Case {
    const char* what;
    // Captureless lambdas convert to this function pointer. Each one plants something at the
    // target after the data is written but before publication.
    void (*plant)(const fs::path& target, const fs::path& dir);
  } cases[] = {
      {"a file", [](const fs::path& t, const fs::path&) { put(t, "precious"); }},
      {"a dangling link", [](const fs::path& t, const fs::path& d) { fs::create_symlink(d / "nowhere", t); }},
      {"a folder", [](const fs::path& t, const fs::path&) { fs::create_directory(t); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path target = dir / ("t" + std::to_string(++n) + ".xlsx");
    auto out = OutputFile::create(target, ".w-", ".part");
    ASSERT_TRUE(out.ok());
    ASSERT_TRUE(out->write_all("new"));
    c.plant(target, dir.path());
    bool existed = false;
    // publish_new must report existed and fail with EEXIST's text, rather than overwrite what was
    // planted, follow it or write into it.
    auto published = out->publish_new(&existed);
    ASSERT_FALSE(published.ok());
    EXPECT_TRUE(existed);
    EXPECT_EQ(published.error(), os_error_text(EEXIST));
    // discard drops the unpublished file so that no temporary name stays behind.
    out->discard();
  }
  // Only the planted names remain: t1 keeps its bytes, the dangling link was not followed to
  // create nowhere, and the t3 folder stays empty.
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere", "t1.xlsx", "t2.xlsx", "t3.xlsx"}));
  EXPECT_EQ(bytes_of(dir / "t1.xlsx"), "precious");
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(fs::is_empty(dir / "t3.xlsx"));
}

TEST_P(OutputFileTest, TwoOutputsForOneNameGiveExactlyOneWinner) {
  auto first = OutputFile::create(dir / "same.txt", ".w-", ".part");
  // Two outputs for one target can exist side by side; which one wins is settled at publication.
  auto second = OutputFile::create(dir / "same.txt", ".w-", ".part");
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_TRUE(first->write_all("first"));
  ASSERT_TRUE(second->write_all("second"));
  // The second output publishes first and wins, so the first then finds the name taken.
  ASSERT_TRUE(second->publish_new());
  bool existed = false;
  EXPECT_FALSE(first->publish_new(&existed).ok());
  EXPECT_TRUE(existed);
  first->discard();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"same.txt"});
  EXPECT_EQ(bytes_of(dir / "same.txt"), "second");
}

// The folder the save began in is renamed, and something may be put at its old path, between the
// opening and the publication: nothing lands in either folder.
TEST_P(OutputFileTest, AFolderMovedOrReplacedMidSaveReceivesNothing) {
  struct Case {
    const char* what;
    const char* replacement;  // what is put at the old path: nothing, a folder, a link to a folder
    bool replace;             // the publication replaces an existing target
    bool folder_held_first;   // the folder was held before the file was created (and moved between)
  } cases[] = {
      {"renamed", "", false, false},
      {"renamed, a new folder in its place", "folder", false, false},
      {"renamed, a link to another folder in its place", "link", false, false},
      {"renamed before the file was made", "folder", false, true},
      {"renamed during a replacing save", "folder", true, false},
      {"renamed during a replacing save, a link in its place", "link", true, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own root, so folders left by earlier cases cannot interfere.
    const fs::path root = dir / std::to_string(++n);
    const fs::path out_dir = root / "out", moved = root / "moved", other = root / "other";
    fs::create_directories(out_dir);
    fs::create_directories(other);
    if (c.replace) put(out_dir / "doc.txt", "old");
    // OutputFolder::open takes the target path and holds its folder. OutputFile::create then works
    // in that held folder rather than looking up the path again.
    auto folder = OutputFolder::open(out_dir / "doc.txt");
    ASSERT_TRUE(folder.ok());
    // The folder is renamed either here, before the output exists, or below, after its data is
    // written.
    if (c.folder_held_first) fs::rename(out_dir, moved);
    auto out = OutputFile::create(*folder, ".w-", ".part");
    ASSERT_TRUE(out.ok()) << out.error();
    ASSERT_TRUE(out->write_all("new"));
    if (!c.folder_held_first) fs::rename(out_dir, moved);
    // Something new may stand at the old path: a plain folder, or a link to other.
    if (std::string(c.replacement) == "folder") fs::create_directory(out_dir);
    if (std::string(c.replacement) == "link") fs::create_directory_symlink(other, out_dir);
    auto published = c.replace ? out->publish_replace() : out->publish_new();
    ASSERT_FALSE(published.ok());
    // Both publish_new and publish_replace must notice that the held folder is no longer at its
    // path, and fail with kFolderMoved without linking anything.
    EXPECT_EQ(published.error(), kFolderMoved);
    out->discard();
    // The moved folder gains no new name, and in a replacing save its old doc.txt keeps its old
    // bytes.
    EXPECT_EQ(names_in(moved), c.replace ? std::vector<std::string>{"doc.txt"} : std::vector<std::string>{});
    if (c.replace) {
      EXPECT_EQ(bytes_of(moved / "doc.txt"), "old");
    }
    EXPECT_TRUE(fs::is_empty(other));
    if (std::string(c.replacement) == "folder") {
      EXPECT_TRUE(fs::is_empty(out_dir));
    }
  }
}

TEST_P(OutputFileTest, AReplaceSwapsTheTargetInOneStepAndKeepsTheFilesMode) {
  put(dir / "doc.txt", "old");
  auto out = OutputFile::create(dir / "doc.txt", ".w-", ".part");
  ASSERT_TRUE(out.ok());
  // The mode is set on the writing descriptor, and a replace must keep it: 0604 at the end.
  ASSERT_EQ(::fchmod(out->fd(), 0604), 0);
  ASSERT_TRUE(out->write_all("new"));
  // While the new data is written, the old doc.txt stays visible and unchanged, beside at most the
  // one temporary name.
  expect_while_writing(dir.path(), {"doc.txt"});
  EXPECT_EQ(bytes_of(dir / "doc.txt"), "old");
  // publish_replace swaps the new file in under the existing name.
  auto published = out->publish_replace();
  ASSERT_TRUE(published.ok()) << published.error();
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"doc.txt"});
  EXPECT_EQ(bytes_of(dir / "doc.txt"), "new");
  struct stat st;
  ASSERT_EQ(::stat((dir / "doc.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

TEST_P(OutputFileTest, FailuresNameTheTargetAndLeaveNothing) {
  put(dir / "plain", "x");
  // A missing parent and a parent that is a regular file both fail at create.
  for (const fs::path& target : {dir / "missing" / "a.txt", dir / "plain" / "a.txt"}) {
    auto out = OutputFile::create(target, ".w-", ".part");
    ASSERT_FALSE(out.ok());
    // rfind from position 0 is a prefix check: the message must start with the write-failure frame
    // naming the target, as write_error_text builds it.
    EXPECT_EQ(out.error().rfind("无法写入" + target.string() + "：", 0), 0u) << out.error();
  }
  {
    auto out = OutputFile::create(dir / "dropped.txt", ".w-", ".part");
    ASSERT_TRUE(out.ok());
    // The output is destroyed without publish or discard, and must still leave no name behind.
    ASSERT_TRUE(out->write_all("never published"));
  }
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"plain"});
}

// A replacing save killed between its link and its rename leaves its file under a name of our own; a
// later publication in that folder removes it, and nothing else.
TEST(OutputFileLeftovers, ALaterSaveRemovesOnlyOurOwnStaleReplacementNames) {
  test::TempDir dir;
  // Of the planted names, only this one is expected to go: it fits the pattern, and it is a plain
  // file with a single link, made before the save began.
  const std::string stale = ".quandrel-replace-abcdefghij12.tmp";
  put(dir / stale, "left by a killed save");
  put(dir / ".quandrel-replace-abcdefghij34.tmp", "linked elsewhere too");
  // The pattern name with a second hard link is kept, and so are the folder and the symbolic link
  // that also match the pattern, and the names that break it by length or case.
  fs::create_hard_link(dir / ".quandrel-replace-abcdefghij34.tmp", dir / "second-name");
  fs::create_directory(dir / ".quandrel-replace-abcdefghij56.tmp");
  fs::create_symlink(dir / "second-name", dir / ".quandrel-replace-abcdefghij78.tmp");
  put(dir / ".quandrel-replace-short.tmp", "not our pattern");
  put(dir / ".quandrel-replace-ABCDEFGHIJ12.tmp", "not our pattern");
  put(dir / "other.tmp", "someone else's");
  // Only root can give a file another owner, so the foreign-owner case exists only when the test
  // runs as root.
  const bool root = ::geteuid() == 0;
  if (root) {
    put(dir / ".quandrel-replace-otherowner00.tmp", "another user's");
    ASSERT_EQ(::chown((dir / ".quandrel-replace-otherowner00.tmp").c_str(), 4321, 4321), 0);
  }
  // The file clock ticks coarsely: the save begins measurably after the files above were made.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto out = OutputFile::create(dir / "doc.txt", ".w-", ".part");
  ASSERT_TRUE(out.ok());
  // One that a save running now made after this one began is kept.
  put(dir / ".quandrel-replace-runningnow0.tmp", "a save in progress");
  ASSERT_TRUE(out->write_all("x"));
  // The cleanup of stale names happens as part of this publication.
  ASSERT_TRUE(out->publish_new());

  std::vector<std::string> kept = {".quandrel-replace-ABCDEFGHIJ12.tmp",
                                   ".quandrel-replace-abcdefghij34.tmp",
                                   ".quandrel-replace-abcdefghij56.tmp",
                                   ".quandrel-replace-abcdefghij78.tmp",
                                   ".quandrel-replace-runningnow0.tmp",
                                   ".quandrel-replace-short.tmp",
                                   "doc.txt",
                                   "other.tmp",
                                   "second-name"};
  if (root) kept.push_back(".quandrel-replace-otherowner00.tmp");
  std::sort(kept.begin(), kept.end());
  // The stale name is absent from the sorted kept list, so it must be gone from the folder.
  EXPECT_EQ(names_in(dir.path()), kept);
}

TEST(ScratchFile, HasNoNameWithOrWithoutUnnamedFiles) {
  test::TempDir dir;
  for (bool unnamed : {true, false}) {
    // The switch is reset right after create, so a failing ASSERT below cannot leave it off for
    // later tests.
    set_unnamed_files_for_testing(unnamed);
    auto scratch = ScratchFile::create(dir.path(), ".s-", ".bin");
    set_unnamed_files_for_testing(true);
    ASSERT_TRUE(scratch.ok()) << scratch.error();
    ASSERT_TRUE(scratch->write_all("spooled"));
    // In both modes the folder stays empty: a scratch file never gets a visible name.
    EXPECT_TRUE(fs::is_empty(dir.path()));
    char back[7];
    // pread at offset 0 reads the spooled bytes back without relying on the file position.
    ASSERT_EQ(::pread(scratch->fd(), back, sizeof back, 0), 7);
    EXPECT_EQ(std::string(back, 7), "spooled");
  }
  // A missing folder fails with ENOENT's text.
  auto missing = ScratchFile::create(dir / "missing", ".s-", ".bin");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), os_error_text(ENOENT));
}

}  // namespace
}  // namespace qd::platform
