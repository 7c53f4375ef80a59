/*
 * Finds each tool's example files and the resource directory that holds them. A fixed table maps a
 * tool word to a folder and two role-tagged file names. example_paths joins these under the
 * directory's "examples" folder, requires each to be a regular file, and returns role and path
 * pairs. find_resource_dir accepts the first candidate directory, in a fixed order, that has an
 * "examples" folder. Paths are returned as text with invalid UTF-8 replaced, so results and error
 * messages stay well-formed.
 */
#include "examples.h"

#include <array>
#include <string_view>
#include <system_error>

namespace qd::app {
namespace {

struct ExampleFile {
  std::string_view role;
  std::string_view file;
};
struct ExampleSet {
  std::string_view tool;
  std::string_view folder;
  std::array<ExampleFile, 2> files;
};

constexpr std::array<ExampleSet, 3> kExamples{{
    {"word", "word-compare", {{{"left", "采购合同_原版.docx"}, {"right", "采购合同_修订版.docx"}}}},
    {"compare", "excel-compare", {{{"left", "应收账款_9月.xlsx"}, {"right", "应收账款_10月.xlsx"}}}},
    {"linkmatch", "linkmatch", {{{"base", "工资明细.xlsx"}, {"source", "员工基础信息.xlsx"}}}},
}};

// Path text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& p) {
  const std::string& s = p.native();
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = 0;
    uint32_t min = 0;
    // The lead byte fixes the sequence length and the smallest code point it may encode; a stray
    // continuation byte, or a byte of 0xF8 or above, leaves len at 0 and is invalid.
    if (c < 0x80)
      len = 1;
    else if ((c & 0xE0) == 0xC0)
      len = 2, min = 0x80;
    else if ((c & 0xF0) == 0xE0)
      len = 3, min = 0x800;
    else if ((c & 0xF8) == 0xF0)
      len = 4, min = 0x10000;
    bool valid = len > 0 && i + len <= s.size();
    // For E4 B8 80: 0xE4 gives 4, then (4<<6)|0x38 = 0x138, then (0x138<<6)|0 = 0x4E00, which
    // passes the checks below.
    uint32_t cp = len == 1 ? c : (len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07);
    for (size_t k = 1; valid && k < len; ++k) {
      const unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Refuses overlong forms such as C0 80 (it decodes to 0, below the minimum 0x80), surrogates,
    // and values past U+10FFFF.
    if (valid && len > 1 && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (valid) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      // Only the first byte is skipped, so each following byte of a broken sequence is examined
      // again as a possible start.
      ++i;
    }
  }
  return out;
}

// A regular file, links followed; a folder, a missing path or unreadable metadata all count as missing.
bool names_regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec) && !ec;
}

}  // namespace

Result<records::ExamplePaths> example_paths(const std::filesystem::path& resource_dir,
                                            const std::string& tool) {
  const std::filesystem::path examples = resource_dir / "examples";
  for (const ExampleSet& set : kExamples) {
    if (tool != set.tool) continue;
    records::ExamplePaths paths;
    for (const ExampleFile& f : set.files) {
      const std::filesystem::path p = examples / std::filesystem::path(std::string(set.folder)) /
                                      std::filesystem::path(std::string(f.file));
      // The first missing file ends the call, so no partial list is returned.
      if (!names_regular_file(p)) return err("示例文件不存在：" + path_text(p));
      paths.emplace_back(std::string(f.role), path_text(p));
    }
    return paths;
  }
  return err("未知示例类型");
}

namespace {

bool holds_examples(const std::filesystem::path& dir) {
  std::error_code ec;
  return !dir.empty() && std::filesystem::is_directory(dir / "examples", ec) && !ec;
}

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && std::filesystem::equivalent(a, b, ec) && !ec;
}

}  // namespace

Result<std::filesystem::path> find_resource_dir(const std::filesystem::path& program,
                                                const std::filesystem::path& build_bin_dir,
                                                const std::filesystem::path& source_root) {
  const std::filesystem::path folder = program.parent_path();
  const std::filesystem::path installed = (folder / kInstalledDataDir).lexically_normal();
  if (holds_examples(installed)) return installed;
  if (holds_examples(folder)) return folder;
  // Empty paths never match, and a comparison that fails counts as a different folder.
  if (same_folder(folder, build_bin_dir) && holds_examples(source_root)) return source_root;
  return err("无法确定资源目录");
}

}  // namespace qd::app
