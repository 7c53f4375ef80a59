#include "records/page_path.h"

#include "platform/files.h"
#include "records/json_writer.h"

namespace qd::json {
namespace {

// Bytes an address may hold as they are besides letters and digits; '%' and everything else is
// escaped.
constexpr std::string_view kPlain = "-._~/!$&'()*+,;=:@";

bool plain_ascii(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kPlain.find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

bool valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string page_path(std::string_view path) {
  // A relative path has no address; the page never gets one that is not UTF-8 (it comes from a
  // dialog, a drop or the page's own text), so it is written as text.
  if (valid_utf8(path) || path.empty() || path.front() != '/') return std::string(path);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (size_t i = 0; i < path.size();) {
    const auto c = static_cast<unsigned char>(path[i]);
    const size_t n = c >= 0x80 ? utf8_sequence_length(path, i) : 0;
    if (n > 0) {  // a whole UTF-8 character stays readable
      out.append(path.substr(i, n));
      i += n;
      continue;
    }
    if (plain_ascii(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    ++i;
  }
  return out;
}

std::string path_from_page(std::string_view text) {
  if (auto path = platform::file_uri_path(text); path && !valid_utf8(*path)) return *path;
  return std::string(text);
}

void put_path(std::string& out, std::string_view path) {
  put_string(out, page_path(path));
}

}  // namespace qd::json
