#include "text_io/internal/codecs.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "text_io/internal/gbk_table.h"

namespace qd::text_io::codecs {

namespace {

inline uint8_t byte_at(std::string_view s, size_t i) {
  return static_cast<uint8_t>(s[i]);
}

// Writes the UTF-8 form of a code point at p and returns the position after it.
inline char* put_utf8(char* p, uint32_t cp) {
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

// Codecs write into an uninitialised buffer sized for the worst case, which avoids a bounds check per
// character, and append what they wrote to the output at the end.
class Output {
 public:
  explicit Output(size_t max_bytes) : buf_(new char[max_bytes + 8]), p_(buf_.get()) {}
  // Appends what was written to `out` when `ok`; on failure `out` is left as it was.
  bool finish(bool ok, std::string& out) {
    if (ok) out.append(buf_.get(), static_cast<size_t>(p_ - buf_.get()));
    return ok;
  }
  char*& p() { return p_; }

 private:
  std::unique_ptr<char[]> buf_;
  char* p_;
};

// Copies the ASCII run at s[i..] to p, eight bytes at a time; advances both.
inline void copy_ascii(std::string_view s, size_t& i, char*& p) {
  while (i + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) break;
    std::memcpy(p, &w, 8);
    p += 8;
    i += 8;
  }
  while (i < s.size() && static_cast<uint8_t>(s[i]) < 0x80) *p++ = s[i++];
}

// Length of the ASCII prefix of s[i..], eight bytes at a time.
inline size_t ascii_run(std::string_view s, size_t i) {
  size_t start = i;
  while (i + 8 <= s.size()) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < s.size() && byte_at(s, i) < 0x80) ++i;
  return i - start;
}

// Decodes one well-formed UTF-8 sequence at s[i] (the caller validated the text) and advances i.
inline uint32_t next_code_point(std::string_view s, size_t& i) {
  uint8_t b0 = byte_at(s, i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  if (b0 < 0xE0) {
    uint32_t cp = ((b0 & 0x1Fu) << 6) | (byte_at(s, i + 1) & 0x3Fu);
    i += 2;
    return cp;
  }
  if (b0 < 0xF0) {
    uint32_t cp = ((b0 & 0x0Fu) << 12) | ((byte_at(s, i + 1) & 0x3Fu) << 6) | (byte_at(s, i + 2) & 0x3Fu);
    i += 3;
    return cp;
  }
  uint32_t cp = ((b0 & 0x07u) << 18) | ((byte_at(s, i + 1) & 0x3Fu) << 12) |
                ((byte_at(s, i + 2) & 0x3Fu) << 6) | (byte_at(s, i + 3) & 0x3Fu);
  i += 4;
  return cp;
}

inline char* put_unit(char* p, uint32_t unit, bool big_endian) {
  if (big_endian) {
    p[0] = static_cast<char>(unit >> 8);
    p[1] = static_cast<char>(unit & 0xFF);
  } else {
    p[0] = static_cast<char>(unit & 0xFF);
    p[1] = static_cast<char>(unit >> 8);
  }
  return p + 2;
}

// Code point of a four-byte gb18030 pointer, or 0 when the pointer has none.
uint32_t ranges_code_point(uint32_t pointer) {
  if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
  if (pointer == 7457) return 0xE7C7;
  // The last range whose pointer is not above `pointer`.
  size_t lo = 0, hi = gbk::kRangeCount;
  while (hi - lo > 1) {
    size_t mid = (lo + hi) / 2;
    if (gbk::kRanges[mid][0] <= pointer) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return gbk::kRanges[lo][1] + (pointer - gbk::kRanges[lo][0]);
}

// The private-use code points that 18 two-byte codes decoded to before GB18030-2022. Those codes now
// decode to standard code points, but text written with the old code points still encodes to them, so
// existing files keep their bytes.
constexpr std::array<std::array<uint16_t, 2>, 18> kFormerPrivateUse = {{
    {0xE78D, 0xA6D9},
    {0xE78E, 0xA6DA},
    {0xE78F, 0xA6DB},
    {0xE790, 0xA6DC},
    {0xE791, 0xA6DD},
    {0xE792, 0xA6DE},
    {0xE793, 0xA6DF},
    {0xE794, 0xA6EC},
    {0xE795, 0xA6ED},
    {0xE796, 0xA6F3},
    {0xE81E, 0xFE59},
    {0xE826, 0xFE61},
    {0xE82B, 0xFE66},
    {0xE82C, 0xFE67},
    {0xE832, 0xFE6D},
    {0xE843, 0xFE7E},
    {0xE854, 0xFE90},
    {0xE864, 0xFEA0},
}};

// Two-byte GBK code of every BMP code point (0 when it has none): the former private-use code points
// above, else the first pointer that maps to the code point; built once from the decoding index.
const std::array<uint16_t, 0x10000>& gbk_encode_table() {
  static const std::array<uint16_t, 0x10000>* table = [] {
    auto* t = new std::array<uint16_t, 0x10000>();
    t->fill(0);
    for (size_t pointer = gbk::kIndexSize; pointer-- > 0;) {
      uint32_t lead = static_cast<uint32_t>(pointer / 190 + 0x81);
      uint32_t trail = static_cast<uint32_t>(pointer % 190);
      trail += trail < 0x3F ? 0x40 : 0x41;
      (*t)[gbk::kIndex[pointer]] = static_cast<uint16_t>((lead << 8) | trail);  // lower pointers win
    }
    for (const auto& [cp, code] : kFormerPrivateUse) (*t)[cp] = code;  // ahead of the index
    return t;
  }();
  return *table;
}

}  // namespace

bool valid_utf8(std::string_view s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    i += ascii_run(s, i);
    if (i >= n) break;
    uint8_t b0 = byte_at(s, i);
    size_t len;
    uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      len = 3;
      if (b0 == 0xE0) lo = 0xA0;  // overlong
      if (b0 == 0xED) hi = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      len = 4;
      if (b0 == 0xF0) lo = 0x90;  // overlong
      if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;  // continuation byte, overlong two-byte lead, or beyond F4
    }
    if (n - i < len) return false;
    uint8_t b1 = byte_at(s, i + 1);
    if (b1 < lo || b1 > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      if ((byte_at(s, i + k) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

bool decode_utf16(std::string_view s, bool big_endian, std::string& out) {
  if (s.size() % 2 != 0) return false;
  // A unit gives at most three bytes; a surrogate pair (two units) gives four.
  Output o(s.size() / 2 * 3);
  char*& p = o.p();
  auto unit_at = [&](size_t i) -> uint32_t {
    uint32_t a = byte_at(s, i), b = byte_at(s, i + 1);
    return big_endian ? (a << 8) | b : (b << 8) | a;
  };
  for (size_t i = 0; i < s.size(); i += 2) {
    uint32_t u = unit_at(i);
    if (u < 0x80) {
      *p++ = static_cast<char>(u);
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 2 >= s.size()) return o.finish(false, out);
      uint32_t low = unit_at(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return o.finish(false, out);
      p = put_utf8(p, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
      i += 2;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return o.finish(false, out);  // a trail surrogate without its lead
    } else {
      p = put_utf8(p, u);
    }
  }
  return o.finish(true, out);
}

bool decode_gbk(std::string_view s, std::string& out) {
  // One byte gives at most three (0x80 is U+20AC), two bytes three, four bytes four.
  Output o(s.size() * 3);
  char*& p = o.p();
  size_t i = 0, n = s.size();
  while (i < n) {
    copy_ascii(s, i, p);
    if (i >= n) break;
    uint8_t b0 = byte_at(s, i);
    if (b0 == 0x80) {
      p = put_utf8(p, 0x20AC);
      ++i;
      continue;
    }
    if (b0 == 0xFF || i + 1 >= n) return o.finish(false, out);
    uint8_t b1 = byte_at(s, i + 1);
    if (b1 >= 0x30 && b1 <= 0x39) {
      // Four bytes: lead, digit, 0x81..0xFE, digit.
      if (n - i < 4) return o.finish(false, out);
      uint8_t b2 = byte_at(s, i + 2), b3 = byte_at(s, i + 3);
      if (b2 < 0x81 || b2 > 0xFE || b3 < 0x30 || b3 > 0x39) return o.finish(false, out);
      uint32_t pointer = (b0 - 0x81u) * 12600 + (b1 - 0x30u) * 1260 + (b2 - 0x81u) * 10 + (b3 - 0x30u);
      uint32_t cp = ranges_code_point(pointer);
      if (cp == 0) return o.finish(false, out);
      p = put_utf8(p, cp);
      i += 4;
      continue;
    }
    if (b1 < 0x40 || b1 == 0x7F || b1 == 0xFF) return o.finish(false, out);
    size_t pointer = (b0 - 0x81u) * 190 + (b1 - (b1 < 0x7F ? 0x40u : 0x41u));
    p = put_utf8(p, gbk::kIndex[pointer]);  // every two-byte pointer has a code point
    i += 2;
  }
  return o.finish(true, out);
}

void encode_utf16(std::string_view text, bool big_endian, std::string& out) {
  // Every UTF-8 byte gives at most two bytes (a four-byte sequence gives a four-byte pair).
  Output o(text.size() * 2);
  char*& p = o.p();
  size_t i = 0;
  while (i < text.size()) {
    uint32_t cp = next_code_point(text, i);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      p = put_unit(p, 0xD800 + (cp >> 10), big_endian);
      p = put_unit(p, 0xDC00 + (cp & 0x3FF), big_endian);
    } else {
      p = put_unit(p, cp, big_endian);
    }
  }
  o.finish(true, out);
}

namespace {

// The two-byte code of a code point other than U+20AC, or 0 when it has none.
inline uint16_t gbk_code(const std::array<uint16_t, 0x10000>& table, uint32_t cp) {
  // U+E5E5 has no code of its own: the pointer once given to it now decodes to U+3000.
  return cp < 0x10000 && cp != 0xE5E5 ? table[cp] : 0;
}

}  // namespace

bool encode_gbk(std::string_view text, std::string& out) {
  const auto& table = gbk_encode_table();
  // Never longer than the UTF-8 text: ASCII stays one byte, everything else takes two or fewer.
  Output o(text.size());
  char*& p = o.p();
  size_t i = 0;
  while (i < text.size()) {
    copy_ascii(text, i, p);
    if (i >= text.size()) break;
    uint32_t cp = next_code_point(text, i);
    if (cp == 0x20AC) {
      *p++ = static_cast<char>(0x80);
      continue;
    }
    uint16_t code = gbk_code(table, cp);
    if (code == 0) return o.finish(false, out);
    *p++ = static_cast<char>(code >> 8);
    *p++ = static_cast<char>(code & 0xFF);
  }
  return o.finish(true, out);
}

void append_utf8(uint32_t code_point, std::string& out) {
  char buffer[4];
  out.append(buffer, put_utf8(buffer, code_point));
}

GbkMisses gbk_misses(std::string_view text, size_t limit) {
  const auto& table = gbk_encode_table();
  GbkMisses misses;
  size_t line = 1;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) ++line;
    if (byte_at(text, i) < 0x80) {
      ++i;
      continue;
    }
    const uint32_t cp = next_code_point(text, i);
    if (cp == 0x20AC || gbk_code(table, cp) != 0) continue;
    bool seen = false;
    for (const auto& m : misses.first) seen = seen || m.code_point == cp;
    if (seen) continue;
    if (misses.first.size() == limit) {
      misses.more = true;
      break;
    }
    misses.first.push_back({cp, line});
  }
  return misses;
}

}  // namespace qd::text_io::codecs
