/*
 * Appends compact JSON pieces to a std::string and unpacks two host text forms. UTF-8 checking
 * (utf8_sequence_length) is shared by put_string, which escapes quotes, backslashes and control
 * bytes, and put_text, which copies text unescaped and counts UTF-16 units; both replace each bad
 * byte with U+FFFD. The number writers cover 64-bit, 128-bit and the base-32 tape counts.
 * expand_shared_form turns a shared-form text back into plain JSON, and framed_parts and parts_of
 * pack several texts into one and split them apart again.
 */
#include "records/json_writer.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace qd::json {

// Expects s[i] >= 0x80. A continuation byte (0x80–0xBF), C0, C1 or F5 and above as the first byte
// gives 0. E0 80 80 is refused as overlong, ED A0 80 as a surrogate, and F4 90 80 80 as beyond
// U+10FFFF.
size_t utf8_sequence_length(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = s.size() - i;
  if (c >= 0xC2 && c <= 0xDF) return (n >= 2 && (b(i + 1) & 0xC0) == 0x80) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3 || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80) return 0;
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4 || (b(i + 1) & 0xC0) != 0x80 || (b(i + 2) & 0xC0) != 0x80 || (b(i + 3) & 0xC0) != 0x80)
      return 0;
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Picks 1 to 4 bytes by range. For U+20AC: E0|2 = E2, 80|((0x20AC>>6)&3F) = 82, 80|(0x20AC&3F) =
// AC, giving E2 82 AC.
void put_utf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void put_string(std::string& out, std::string_view s) {
  static const char* kHex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  // Bytes that need no change are not appended one by one; they pile up from `run` and are flushed
  // in one append before an escape, before a replacement, or at the end.
  size_t run = 0;  // start of the pending run of bytes copied verbatim
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      size_t len = utf8_sequence_length(s, i);
      if (len) {
        i += len;
        continue;
      }
      out.append(s.data() + run, i - run);
      // Only the one bad byte is replaced, and the next byte is examined afresh. So C3 28 gives
      // U+FFFD followed by "(".
      out += "\xEF\xBF\xBD";
      ++i;
      run = i;
      continue;
    }
    out.append(s.data() + run, i - run);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    ++i;
    run = i;
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

// Nothing is escaped. A 4-byte sequence counts as 2 units (a surrogate pair) and a replaced byte
// as 1, so "a€😀" gives 1 + 1 + 2 = 4.
size_t put_text(std::string& out, std::string_view s) {
  size_t units = 0;
  size_t i = 0;
  size_t run = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      ++units;
      continue;
    }
    const size_t len = utf8_sequence_length(s, i);
    if (len) {
      i += len;
      units += len == 4 ? 2 : 1;
      continue;
    }
    out.append(s.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    ++units;
    run = ++i;
  }
  out.append(s.data() + run, s.size() - run);
  return units;
}

void put_tape_count(std::string& out, uint64_t v) {
  char digits[16];
  int n = 0;
  // The least significant digit is produced first and marked 0x20 + digit. For 100 = 3·32 + 4 the
  // digits are '$' (0x24), then 'C' (0x43), and the reversed output is "C$". Zero gives a single
  // blank. 64 bits need at most 13 digits, which fits the 16-byte buffer.
  digits[n++] = static_cast<char>(0x20 + (v & 31));
  for (v >>= 5; v; v >>= 5) digits[n++] = static_cast<char>(0x40 + (v & 31));
  while (n) out += digits[--n];
}

void put_u64(std::string& out, uint64_t v) {
  char buf[24];
  // 24 bytes hold the 20 digits of the largest u64, and the sign and 19 digits of the smallest
  // i64.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void put_i64(std::string& out, int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Decimal digits come from repeated division, least significant first, and are then reversed. A
// 128-bit value has at most 39 digits, which fits 48 bytes. Zero still gives "0" because of the
// do-while.
void put_u128(std::string& out, unsigned __int128 v) {
  char buf[48];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  } while (v);
  while (n) out += buf[--n];
}

}  // namespace qd::json

namespace qd::json {

// Text without the kSharedForm lead is passed to `sink` whole. Otherwise scanning starts after the
// lead byte. Each kept string stays in the output with only its mark dropped, and each reference
// is replaced by the string it numbers.
void expand_shared_form(std::string_view text, const std::function<void(std::string_view)>& sink) {
  if (!is_shared_form(text)) {
    sink(text);
    return;
  }
  std::vector<std::string_view> kept;
  size_t i = 1, run = 1;
  const size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (c != kKeepMark && c != kRefMark) {
      ++i;
      continue;
    }
    // The bytes since the last mark go out before the mark is handled.
    if (i > run) sink(text.substr(run, i - run));
    if (c == kKeepMark) {
      // The string that follows, quotes included: escaped characters never end it.
      size_t end = i + 2;
      while (end < n && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      // A string with no closing quote runs to the end of the text.
      end = std::min(end + 1, n);
      kept.push_back(text.substr(i + 1, end - i - 1));
      // The kept string is not sent here. Run restarts just after the mark, so the string goes out
      // with the next plain run and only the mark byte is dropped.
      run = i + 1;
      i = end;
      continue;
    }
    size_t end = i + 1;
    uint64_t id = 0;
    while (end < n && text[end] >= '0' && text[end] <= '9')
      id = id * 10 + static_cast<uint64_t>(text[end++] - '0');
    // A number with no kept string behind it, or a mark with no digits after it beyond the first
    // kept string, gives null. For example, mark + "1" with one string kept writes null.
    sink(id < kept.size() ? kept[id] : std::string_view("null"));
    run = i = end;
  }
  if (n > run) sink(text.substr(run));
}

std::string expand_shared_form(std::string_view text) {
  std::string out;
  expand_shared_form(text, [&](std::string_view piece) { out += piece; });
  return out;
}

// For {"ab", "xyz"} the result is "2 3 \nabxyz". An empty list gives "\n".
std::string framed_parts(const std::vector<std::string>& parts) {
  std::string out;
  size_t total = 0;
  for (const auto& p : parts) {
    put_u64(out, p.size());
    out += ' ';
    total += p.size();
  }
  out += '\n';
  out.reserve(out.size() + total);
  for (const auto& p : parts) out += p;
  return out;
}

// Reading "2 3 \nabxyz" gives "ab" and "xyz", and "\n" alone gives no parts. Nothing at all comes
// back for a text with no line feed, for a count not ended by a blank, or for counts that do not
// use up exactly the bytes after the line feed.
std::optional<std::vector<std::string_view>> parts_of(std::string_view framed) {
  const size_t head = framed.find('\n');
  if (head == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  size_t at = head + 1;
  size_t i = 0;
  while (i < head) {
    uint64_t n = 0;
    const size_t from = i;
    // At most 19 digits are read into a count, so it cannot overflow 64 bits. A 20th digit stops
    // the count early, and the following check then fails because the next character is not a
    // blank.
    while (i < head && framed[i] >= '0' && framed[i] <= '9' && i - from < 19)
      n = n * 10 + static_cast<uint64_t>(framed[i++] - '0');
    // `at` never passes framed.size(), so the subtraction cannot wrap. A count longer than the
    // bytes left is refused before any substr is taken.
    if (i == from || i >= head || framed[i] != ' ' || n > framed.size() - at) return std::nullopt;
    ++i;
    parts.push_back(framed.substr(at, n));
    at += n;
  }
  if (at != framed.size()) return std::nullopt;
  return parts;
}

}  // namespace qd::json
