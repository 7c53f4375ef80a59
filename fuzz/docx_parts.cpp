// The .docx reader on its XML parts: the input holds, separated by NUL bytes, the body, a header, the
// footnotes and the body's relationships. Each part goes through the tree builder and the block and
// warning collectors on its own, and all of them together, zipped by the tests' fixture writer, through
// the package reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "word_compare/docx_fixture.h"
#include "word_compare/internal/docx_package.h"
#include "word_compare/internal/docx_xml.h"

namespace {

void read_part(std::string_view xml, const std::string& part) {
  if (!qd::word_compare::is_valid_utf8(xml)) return;
  auto tree = qd::word_compare::docx_xml_tokenizer(xml);
  if (!tree) return;
  std::vector<std::string> warnings;
  std::vector<qd::records::Block> blocks;
  qd::word_compare::collect_docx_warnings(*tree, warnings);
  (void)qd::word_compare::collect_docx_blocks(*tree, part, blocks, warnings);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = qd::fuzz::split_parts(std::string_view(reinterpret_cast<const char*>(data), size), 4);
  const char* names[] = {"word/document.xml", "word/header1.xml", "word/footnotes.xml",
                         "word/_rels/document.xml.rels"};
  std::vector<qd::word_compare::testing::ZipEntry> entries;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i < 3) read_part(parts[i], names[i]);
    if (i == 0 || !parts[i].empty()) entries.push_back({names[i], std::string(parts[i]), i == 1});
  }
  entries.push_back({"word/media/image1.png", "\x89PNG", true});
  const std::string path = qd::fuzz::put_file("parts.docx", qd::word_compare::testing::build_zip(entries));
  (void)qd::word_compare::read_docx_package(path);
  return 0;
}
