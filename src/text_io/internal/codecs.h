// Strict byte codecs behind the text files: every decoder refuses a malformed sequence instead of
// replacing it, so a text that decodes can be written back to the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qd::text_io::codecs {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view bytes);

// Each decoder appends UTF-8 text to `out` and returns false on the first malformed sequence.
bool decode_utf16(std::string_view bytes, bool big_endian, std::string& out);
// GBK decodes like gb18030: one-byte ASCII, 0x80 as U+20AC, two-byte codes and four-byte codes.
bool decode_gbk(std::string_view bytes, std::string& out);

// The encoders take well-formed UTF-8 (see valid_utf8) and append the encoded bytes to `out`.
void encode_utf16(std::string_view text, bool big_endian, std::string& out);
// Two-byte codes only (and U+20AC as 0x80); false when a character has no GBK code.
bool encode_gbk(std::string_view text, std::string& out);

// A character that GBK cannot hold and the 1-based line it first appears on (CR LF, LF and a lone
// CR each end a line).
struct GbkMiss {
  uint32_t code_point = 0;
  size_t line = 0;
};
struct GbkMisses {
  std::vector<GbkMiss> first;  // the first `limit` distinct characters, in text order
  bool more = false;           // further distinct characters follow
};
// Appends the UTF-8 form of a code point.
void append_utf8(uint32_t code_point, std::string& out);

// The characters of a well-formed UTF-8 text that encode_gbk refuses.
GbkMisses gbk_misses(std::string_view text, size_t limit);

}  // namespace qd::text_io::codecs
