// The Word commands the dispatcher calls.
#include <algorithm>
#include <array>
#include <cstring>

#include "word_compare/internal/docx_package.h"
#include "word_compare/internal/docx_xml.h"
#include "word_compare/word_compare.h"

namespace qd::word_compare {

void word_read_begin() {
  word_cancel_flag.store(false, std::memory_order_relaxed);
}

void word_cancel() {
  word_cancel_flag.store(true, std::memory_order_relaxed);
}

Result<records::Document> word_read(const std::string& path) {
  return read_docx_package(path);
}

Result<std::string> word_package_bytes(const std::string& path, const std::string& fingerprint) {
  return word_package_body(path, fingerprint);
}

Result<records::JsonText> word_package(const std::string& path, const std::string& fingerprint) {
  auto bytes = word_package_body(path, fingerprint);
  if (!bytes) return std::move(bytes).take_error();
  // Written straight to text: a 20 MiB file becomes up to 80 MB of digits and commas.
  static const auto digits = [] {
    struct Entry {
      char text[4];
      unsigned char len;
    };
    std::array<Entry, 256> table{};
    for (int v = 0; v < 256; ++v) {
      std::string s = std::to_string(v) + ",";
      std::copy(s.begin(), s.end(), table[v].text);
      table[v].len = static_cast<unsigned char>(s.size());
    }
    return table;
  }();
  records::JsonText out;
  out.text.resize(bytes->size() * 4 + 2);
  char* w = out.text.data();
  *w++ = '[';
  for (unsigned char b : *bytes) {
    std::memcpy(w, digits[b].text, 4);  // the comma after the digits is written in the same copy
    w += digits[b].len;
  }
  if (!bytes->empty()) --w;  // the last comma
  *w++ = ']';
  out.text.resize(static_cast<size_t>(w - out.text.data()));
  return out;
}

}  // namespace qd::word_compare
