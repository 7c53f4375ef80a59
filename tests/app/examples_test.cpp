/*
 * Tests example_paths and find_resource_dir against throwaway folder trees. Each fixture test gets
 * a fresh directory from mkdtemp, removed again in TearDown, and touch creates a file below its
 * examples folder along with any parent folders. example_paths is expected to give two
 * role-to-path pairs for each known tool name, or a message naming the first missing file.
 * find_resource_dir must choose the resource folder from the program's own location, with the
 * source tree used only by a program in the build folder.
 */
#include "examples.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace qd::app {
namespace {

namespace fs = std::filesystem;

class ExamplePathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so tmpl then holds the created path; a failed ASSERT
    // in SetUp stops the test before its body runs.
    char tmpl[] = "/tmp/qd-examples-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override { fs::remove_all(root_); }
  void touch(const std::string& rel) {
    fs::create_directories((root_ / "examples" / rel).parent_path());
    // Writes one byte so that a regular file exists at the path.
    std::ofstream(root_ / "examples" / rel) << "x";
  }
  fs::path root_;
};

TEST_F(ExamplePathsTest, AnswersBothRolesOfEachTool) {
  struct Case {
    const char* tool;
    std::map<std::string, std::string> want;
  } cases[] = {
      {"word", {{"left", "word-compare/采购合同_原版.docx"}, {"right", "word-compare/采购合同_修订版.docx"}}},
      {"compare",
       {{"left", "excel-compare/应收账款_9月.xlsx"}, {"right", "excel-compare/应收账款_10月.xlsx"}}},
      {"linkmatch", {{"base", "linkmatch/工资明细.xlsx"}, {"source", "linkmatch/员工基础信息.xlsx"}}},
  };
  // The files of every tool exist before any query, so each tool must pick its own two files out
  // of all of them.
  for (const auto& c : cases)
    for (const auto& [role, rel] : c.want) touch(rel);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    auto r = example_paths(root_, c.tool);
    ASSERT_TRUE(r.ok()) << r.error();
    // The map makes the comparison independent of the order r yields its pairs in; checking r's
    // own size catches extra or repeated roles that the map would collapse.
    std::map<std::string, std::string> got(r->begin(), r->end());
    ASSERT_EQ(r->size(), 2u);
    std::map<std::string, std::string> want;
    for (const auto& [role, rel] : c.want) want[role] = (root_ / "examples" / rel).string();
    EXPECT_EQ(got, want);
  }
}

TEST_F(ExamplePathsTest, UnknownToolNames) {
  touch("excel-compare/应收账款_9月.xlsx");
  touch("excel-compare/应收账款_10月.xlsx");
  // Names are matched exactly even when the files exist: a different case, a trailing space, an
  // empty name or a folder name is refused.
  for (const char* tool : {"Compare", "excel-compare", "word-compare", "", "compare ", "WORD"}) {
    auto r = example_paths(root_, tool);
    ASSERT_FALSE(r.ok()) << tool;
    EXPECT_EQ(r.error(), "未知示例类型");
  }
}

TEST_F(ExamplePathsTest, NamesTheFirstMissingFile) {
  const fs::path dir = root_ / "examples" / "excel-compare";
  // Both missing: the first role's file is named.
  auto both = example_paths(root_, "compare");
  ASSERT_FALSE(both.ok());
  EXPECT_EQ(both.error(), "示例文件不存在：" + (dir / "应收账款_9月.xlsx").string());
  // Only the second missing.
  touch("excel-compare/应收账款_9月.xlsx");
  auto second = example_paths(root_, "compare");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "示例文件不存在：" + (dir / "应收账款_10月.xlsx").string());
}

TEST_F(ExamplePathsTest, FolderOrDanglingLinkCountsAsMissingButLinkToFileCounts) {
  // A folder standing where the file should be counts as missing, while the other file of the tool
  // is present.
  fs::create_directories(root_ / "examples" / "word-compare" / "采购合同_原版.docx");
  touch("word-compare/采购合同_修订版.docx");
  auto folder = example_paths(root_, "word");
  ASSERT_FALSE(folder.ok());
  EXPECT_NE(folder.error().find("采购合同_原版.docx"), std::string::npos);

  touch("real.xlsx");
  fs::create_directories(root_ / "examples" / "linkmatch");
  // A link to an existing file is accepted; the dangling link for the second role is what the
  // error names.
  fs::create_symlink(root_ / "examples" / "real.xlsx", root_ / "examples" / "linkmatch" / "工资明细.xlsx");
  fs::create_symlink(root_ / "examples" / "gone.xlsx",
                     root_ / "examples" / "linkmatch" / "员工基础信息.xlsx");
  auto dangling = example_paths(root_, "linkmatch");
  ASSERT_FALSE(dangling.ok());
  EXPECT_NE(dangling.error().find("员工基础信息.xlsx"), std::string::npos);
}

TEST_F(ExamplePathsTest, PathThatIsNotUtf8IsShownWithReplacement) {
  // The root need not exist; the error still names the path, with the invalid byte shown as U+FFFD
  // (EF BF BD in UTF-8).
  const fs::path odd = root_ / "bad\xff";
  auto r = example_paths(odd, "compare");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("bad\xEF\xBF\xBD/examples"), std::string::npos) << r.error();
}

// Runs against the real source tree rather than a temporary one, so every shipped example file
// must be present.
TEST(ShippedExamples, EveryToolFindsItsFilesInTheSourceTree) {
  for (const char* tool : {"word", "compare", "linkmatch"}) {
    auto r = example_paths(QUANDREL_SOURCE_ROOT, tool);
    EXPECT_TRUE(r.ok()) << tool << ": " << r.error();
  }
}

// Each case lays out folders under a temporary root ("+dir" makes dir/examples) and asks where the
// program at `program` finds its resources; "" means none is found.
TEST_F(ExamplePathsTest, ResourceDirectoryFollowsTheProgramsOwnLocation) {
  struct Case {
    const char* what;
    std::vector<std::string> examples_in;
    const char* program;
    const char* want;
  } cases[] = {
      {"installed tree", {"usr/share/quandrel", "src"}, "usr/bin/quandrel", "usr/share/quandrel"},
      {"installed tree moved elsewhere",
       {"opt/q/share/quandrel"},
       "opt/q/bin/quandrel",
       "opt/q/share/quandrel"},
      {"installed data first, then the program's folder",
       {"p/share/quandrel", "p/bin"},
       "p/bin/quandrel",
       "p/share/quandrel"},
      {"examples beside the program", {"here"}, "here/quandrel", "here"},
      {"build tree falls back to the source tree", {"src"}, "build/bin/quandrel", "src"},
      {"installed program never uses the source tree", {"src"}, "usr/bin/quandrel", ""},
      {"build tree without a source tree", {}, "build/bin/quandrel", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty root and rebuilds every program folder, so only examples_in
    // differs between cases.
    fs::remove_all(root_);
    for (const char* d : {"usr/bin", "opt/q/bin", "p/bin", "here", "build/bin", "src"})
      fs::create_directories(root_ / d);
    for (const auto& d : c.examples_in) fs::create_directories(root_ / d / "examples");
    // The build folder is always root/build/bin and the source folder root/src, so only a program
    // in build/bin may fall back to src.
    auto dir = find_resource_dir(root_ / c.program, root_ / "build/bin", root_ / "src");
    if (std::string(c.want).empty()) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error(), "无法确定资源目录");
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error();
      // fs::equivalent compares the folders by identity on disk, so a result spelled differently,
      // such as with "..", still matches.
      EXPECT_TRUE(fs::equivalent(*dir, root_ / c.want)) << dir->string();
    }
  }
}

}  // namespace
}  // namespace qd::app
