// Compact JSON output appended to a std::string. Writing never fails: invalid UTF-8 in a text is
// replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qd::json {

void put_string(std::string& out, std::string_view text);
// Appends a code point (below 0x110000, not a surrogate) as UTF-8.
void put_utf8(std::string& out, uint32_t cp);
// Length of the valid UTF-8 sequence starting at s[i] (a byte of 0x80 or above), or 0 when it is
// malformed (overlong, a surrogate, beyond U+10FFFF, cut short).
size_t utf8_sequence_length(std::string_view s, size_t i);
void put_u64(std::string& out, uint64_t v);
void put_i64(std::string& out, int64_t v);
void put_u128(std::string& out, unsigned __int128 v);
inline void put_bool(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void put_null(std::string& out) { out += "null"; }

// Writes `"key":` (with a leading comma unless first).
inline void put_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

}  // namespace qd::json
