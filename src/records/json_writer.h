// Compact JSON output appended to a std::string. Writing never fails: invalid UTF-8 in a text is
// replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qd::json {

void put_string(std::string& out, std::string_view text);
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
