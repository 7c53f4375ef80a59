// Compact JSON output appended to a std::string. Writing never fails: invalid UTF-8 in a text is
// replaced by U+FFFD.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qd::json {

void put_string(std::string& out, std::string_view text);
// Appends a text as it stands, each byte that is no part of valid UTF-8 replaced by U+FFFD as
// put_string replaces it; gives the number of UTF-16 units appended.
size_t put_text(std::string& out, std::string_view text);
// Appends a code point (below 0x110000, not a surrogate) as UTF-8.
void put_utf8(std::string& out, uint32_t cp);
// Length of the valid UTF-8 sequence starting at s[i] (a byte of 0x80 or above), or 0 when it is
// malformed (overlong, a surrogate, beyond U+10FFFF, cut short).
size_t utf8_sequence_length(std::string_view s, size_t i);
void put_u64(std::string& out, uint64_t v);
// A count on the page's tapes: base 32, most significant digit first, every digit but the last as
// 0x40 + digit and the last as 0x20 + digit (so a tape stays printable ASCII and needs no separators).
void put_tape_count(std::string& out, uint64_t v);
void put_i64(std::string& out, int64_t v);
void put_u128(std::string& out, unsigned __int128 v);
inline void put_bool(std::string& out, bool v) {
  out += v ? "true" : "false";
}
inline void put_null(std::string& out) {
  out += "null";
}

// Writes `"key":` (with a leading comma unless first).
inline void put_key(std::string& out, std::string_view key, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += key;
  out += "\":";
}

// The shared form of a JSON text, for answers whose long strings repeat: it starts with kSharedForm,
// a string value written right after kKeepMark is numbered (from 0, in order), and kRefMark followed
// by the decimal digits of such a number stands for that string again. The marks are control
// characters, which the writer never leaves unescaped, so nothing else in the text can be taken for
// them. The host packs such a text for the page with each of those strings once; `expand_shared_form`
// gives the plain JSON text.
inline constexpr char kSharedForm = '\x1e';
inline constexpr char kKeepMark = '\x02';
inline constexpr char kRefMark = '\x01';
inline bool is_shared_form(std::string_view text) {
  return !text.empty() && text[0] == kSharedForm;
}
// Writes the plain JSON text of a shared-form (or plain) text to `sink`, piece by piece.
void expand_shared_form(std::string_view text, const std::function<void(std::string_view)>& sink);
std::string expand_shared_form(std::string_view text);

// Several texts as one answer: the byte count of each in decimal followed by a blank, a line feed,
// then the texts one after the other. `parts_of` gives them back, or nothing for a text not so made.
std::string framed_parts(const std::vector<std::string>& parts);
std::optional<std::vector<std::string_view>> parts_of(std::string_view framed);

}  // namespace qd::json
