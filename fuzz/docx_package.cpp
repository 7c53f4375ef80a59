// The .docx reader on whole packages: any bytes as a .docx file. A document that reads has sorted,
// distinct warnings and body blocks first, and the preview serves the same bytes under its fingerprint.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "word_compare/internal/docx_package.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string path = qd::fuzz::put_file("document.docx", bytes);
  auto doc = qd::word_compare::read_docx_package(path);
  if (!doc) return 0;
  qd::fuzz::require(
      std::adjacent_find(doc->warnings.begin(), doc->warnings.end(),
                         [](const auto& a, const auto& b) { return !(a < b); }) == doc->warnings.end(),
      "warnings are sorted and distinct");
  qd::fuzz::require(std::is_sorted(doc->blocks.begin(), doc->blocks.end(),
                                   [](const auto& a, const auto& b) {
                                     return qd::word_compare::block_part_key(a) <
                                            qd::word_compare::block_part_key(b);
                                   }),
                    "blocks are in part order");
  auto served = qd::word_compare::word_package_body(path, doc->fingerprint);
  qd::fuzz::require(served.ok() && *served == bytes, "the preview serves the bytes that were read");
  return 0;
}
