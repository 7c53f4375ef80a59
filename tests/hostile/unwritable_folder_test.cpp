// Every writer, asked to write into a folder that cannot be written, names the file it could not write
// and says why, and leaves nothing behind. The tests run as root, whom permission bits do not stop, so
// the folders are ones that refuse everybody: the kernel's sysfs (which refuses new files with
// "permission denied", or is mounted read-only in a container), and a plain file in place of a folder.
#include <fstream>

#include "comparison/harness.h"
#include "platform/messages.h"
#include "platform/sha256.h"

namespace qd::test {
namespace {

namespace fs = std::filesystem;

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class UnwritableFolder : public CommandTest {};

TEST_F(UnwritableFolder, EveryWriterNamesTheFileAndTheReason) {
  if (!fs::is_directory("/sys/kernel")) GTEST_SKIP() << "no sysfs";
  write_sheet(dir / "l.xlsx", {{"编号", "名称"}, {"1", "苹果"}});
  write_sheet(dir / "r.xlsx", {{"编号", "名称"}, {"1", "梨"}});
  ASSERT_EQ(load("left", dir / "l.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(load("right", dir / "r.xlsx").substr(0, 3), "ok:");
  ASSERT_EQ(run("run_compare", compare_rules("position")).substr(0, 3), "ok:");
  const std::string base = (dir / "l.xlsx").string();
  const std::string fingerprint = platform::sha256_hex(file_bytes(dir / "l.xlsx"));
  { std::ofstream(dir / "plain-file") << "x"; }

  // sysfs refuses a new file to root too; where it is mounted read-only the reason is that instead.
  const std::string denied = platform::os_error_text(EACCES);
  const std::string read_only = platform::os_error_text(EROFS);
  struct Folder {
    fs::path path;
    std::vector<std::string> reasons;
  } folders[] = {
      {"/sys/kernel", {denied, read_only}},
      {dir / "plain-file", {platform::os_error_text(ENOTDIR)}},
  };
  struct Writer {
    const char* command;
    const char* file;
    std::string (*args)(const std::string& target, const std::string& base, const std::string& fingerprint);
  } writers[] = {
      {"save_data", "q.xlsx",
       [](const std::string& t, const std::string&, const std::string&) {
         return "{\"side\":\"left\",\"path\":" + q(t) + "}";
       }},
      {"export_report", "q.xlsx",
       [](const std::string& t, const std::string&, const std::string&) {
         return "{\"path\":" + q(t) + ",\"filter\":\"all\",\"search\":\"\"}";
       }},
      {"export_tables", "q.xlsx",
       [](const std::string& t, const std::string&, const std::string&) {
         return "{\"path\":" + q(t) +
                ",\"sources\":[],\"sheets\":[{\"name\":\"结果\",\"headers\":[\"a\"],\"rows\":[]}]}";
       }},
      {"export_linked_copy", "q.xlsx",
       [](const std::string& t, const std::string& b, const std::string& f) {
         return "{\"path\":" + q(t) + ",\"request\":{\"source\":" + q(b) +
                ",\"sheet\":\"Sheet1\",\"header\":1,\"columns\":[\"新列\"],\"rows\":[[" + cell_json("x") +
                "]],\"sources\":[{\"path\":" + q(b) + ",\"fingerprint\":" + q(f) + "}]},\"sheets\":[]}";
       }},
      {"text_write", "q.txt",
       [](const std::string& t, const std::string&, const std::string&) {
         return "{\"path\":" + q(t) +
                ",\"text\":\"文本\",\"encoding\":\"UTF-8\",\"bom\":false,\"fingerprint\":null}";
       }},
  };
  for (const auto& folder : folders) {
    for (const auto& w : writers) {
      SCOPED_TRACE(std::string(w.command) + " into " + folder.path.string());
      const std::string target = (folder.path / ("quandrel-" + std::string(w.file))).string();
      const std::string answer = run(w.command, w.args(target, base, fingerprint));
      bool named = false;
      for (const auto& reason : folder.reasons)
        named = named || answer == "err:无法写入" + target + "：" + reason;
      EXPECT_TRUE(named) << answer;
      EXPECT_FALSE(fs::exists(target));
    }
  }
  // Nothing was left beside the sources either.
  size_t entries = 0;
  for (auto it = fs::directory_iterator(dir.path()); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 3u);
}

}  // namespace
}  // namespace qd::test
