/*
 * Scans a UTF-8 XML fragment in place and reports its elements and text to a RowEvents receiver.
 * scan_rows() first checks every byte with valid_xml_chars(), then walks from one '<' to the next.
 * Names and attribute values are NUL-terminated where they lie and unescaped by unescape_xml(),
 * which only ever shortens them. A stack of the open elements' full names matches each end tag.
 * The receiver gets prefix-free names, is asked through wants_text() before character data or
 * CDATA is unescaped, and can stop the scan through done().
 */
#include "workbook_io/internal/row_scanner.h"

#include "workbook_io/internal/cell_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstdint>
#include <cstring>
#include <vector>

namespace qd::workbook_io::internal {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_name_end(char c) {
  return is_space(c) || c == '>' || c == '/' || c == '=';
}

// The name without its prefix; names are a few bytes long, so a plain loop beats a search call.
std::string_view local_name(const char* name, size_t len) {
  // Searches from the end, so only what follows the last ':' is kept: "x:row" gives "row".
  for (size_t i = len; i-- > 0;) {
    if (name[i] == ':') return std::string_view(name + i + 1, len - i - 1);
  }
  return std::string_view(name, len);
}

// The characters XML 1.0 allows: no other control characters, no surrogates, neither 0xFFFE nor
// 0xFFFF.
bool allowed_char(uint32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

}  // namespace

char* unescape_xml(char* b, char* e, bool text) {
  // What comes before the first reference or line end stays where it is (most texts have none); in
  // long texts it is found with memory searches.
  char* p = b;
  // Text keeps tabs and line feeds, so only '&' or '\r' ends the untouched prefix, and a '<'
  // within it still fails.
  if (text) {
    char* stop = static_cast<char*>(std::memchr(p, '&', static_cast<size_t>(e - p)));
    if (!stop) stop = e;
    if (char* cr = static_cast<char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)))) stop = cr;
    if (std::memchr(p, '<', static_cast<size_t>(stop - p))) return nullptr;
    p = stop;
  } else {
    while (p < e && *p != '&' && *p != '\r' && *p != '<' && *p != '\n' && *p != '\t') ++p;
  }
  // No replacement is longer than its source ("&amp;" 5 bytes to 1, "&#x10FFFF;" 10 to 4, CR LF 2
  // to 1), so out never passes p and the buffer is rewritten as it is read.
  char* out = p;
  while (p < e) {
    char c = *p;
    if (c == '&') {
      char* semi = static_cast<char*>(std::memchr(p, ';', static_cast<size_t>(e - p)));
      if (!semi) return nullptr;
      std::string_view ent(p + 1, static_cast<size_t>(semi - p - 1));
      if (ent == "amp") {
        *out++ = '&';
      } else if (ent == "lt") {
        *out++ = '<';
      } else if (ent == "gt") {
        *out++ = '>';
      } else if (ent == "quot") {
        *out++ = '"';
      } else if (ent == "apos") {
        *out++ = '\'';
      } else if (ent.size() >= 2 && ent[0] == '#') {
        uint32_t cp = 0;
        bool hex = ent[1] == 'x';
        size_t i = hex ? 2 : 1;
        // A reference without digits ("&#;", "&#x;") or longer than 10 characters fails; only a
        // lowercase x marks hex.
        if (i >= ent.size() || ent.size() > 10) return nullptr;
        for (; i < ent.size(); ++i) {
          char d = ent[i];
          int v = d >= '0' && d <= '9'          ? d - '0'
                  : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                  : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                : -1;
          if (v < 0) return nullptr;
          cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
          // Checked after each digit, so cp is at most 0x10FFFF before the next multiply and never
          // overflows; "#x41" gives 4, then 65.
          if (cp > 0x10FFFF) return nullptr;
        }
        if (!allowed_char(cp)) return nullptr;
        out = put_utf8(out, cp);
      } else {
        return nullptr;  // no other entities exist without a DTD
      }
      p = semi + 1;
    } else if (c == '\r') {
      // Line ends read as one line feed (in attributes as a space).
      *out++ = text ? '\n' : ' ';
      p += (p + 1 < e && p[1] == '\n') ? 2 : 1;
    } else if (c == '<') {
      return nullptr;
    } else {
      *out++ = (!text && (c == '\n' || c == '\t')) ? ' ' : c;
      ++p;
    }
  }
  return out;
}

namespace {

// Expects a non-empty `what`: memchr finds its first byte, memcmp the rest, and nullptr comes once
// fewer bytes than `what` remain.
char* find(char* p, char* end, std::string_view what) {
  while (p < end) {
    char* q = static_cast<char*>(std::memchr(p, what[0], static_cast<size_t>(end - p)));
    if (!q || static_cast<size_t>(end - q) < what.size()) return nullptr;
    if (std::memcmp(q, what.data(), what.size()) == 0) return q;
    p = q + 1;
  }
  return nullptr;
}

}  // namespace

namespace {

// True when the 64 bytes at p are all printable ASCII.
bool plain_block(const unsigned char* p) {
#if defined(__SSE2__)
  // A byte below 0x20, or one with its high bit set, is below 0x20 as a signed byte.
  const __m128i space = _mm_set1_epi8(0x20);
  auto low = [&](int k) {
    return _mm_cmplt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k)), space);
  };
  // A signed compare puts bytes 0x80 and above below 0x20 too; a block with a tab or line end also
  // goes to the byte loop, which accepts them.
  return _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(low(0), low(1)), _mm_or_si128(low(2), low(3)))) == 0;
#else
  uint64_t any = 0;
  for (int k = 0; k < 8; ++k) {
    uint64_t w;
    std::memcpy(&w, p + 8 * k, 8);
    // The first term catches bytes with the high bit set; the second is the borrow test for a byte
    // below 0x20, with ~w keeping already-high bytes out of it.
    any |= (w & 0x8080808080808080ULL) | ((w - 0x2020202020202020ULL) & ~w & 0x8080808080808080ULL);
  }
  return any == 0;
#endif
}

}  // namespace

bool valid_xml_chars(const char* data, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  const auto* end = p + size;
  while (p < end) {
    // Long stretches of printable ASCII a block at a time; a block with other bytes character by
    // character.
    if (end - p >= 64 && plain_block(p)) {
      p += 64;
      continue;
    }
    // A slow stretch stops after 64 bytes so that a plain one after it gets the fast path again; a
    // character may end past block_end.
    const unsigned char* block_end = end - p > 64 ? p + 64 : end;
    while (p < block_end) {
      unsigned char c = *p;
      if (c < 0x80) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        ++p;
        continue;
      }
      // A lead byte 110xxxxx starts 2 bytes, 1110xxxx 3, and 11110xxx 4; a continuation byte, or
      // 0xF8 and above, gives 0 and fails.
      size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (len == 0 || static_cast<size_t>(end - p) < len) return false;
      uint32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (p[k] & 0x3F);
      }
      // Overlong forms fail (C0 80 comes to 0 in two bytes), as do surrogates and values above
      // 0x10FFFF; C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
      if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
          !allowed_char(cp))
        return false;
      p += len;
    }
  }
  return true;
}

bool scan_rows(char* data, size_t size, RowEvents& ev, std::string& error) {
  // The walk below relies on this check: it never meets a NUL, a stray control character or broken
  // UTF-8.
  if (!valid_xml_chars(data, size)) {
    error = "无效的字符或UTF-8字节";
    return false;
  }
  char* p = data;
  char* end = data + size;
  std::vector<std::string_view> stack;  // names of the open elements
  std::vector<const char*> atts;
  auto bad = [&](const char* what) {
    error = what;
    return false;
  };
  while (p < end) {
    // Once the receiver is done, the rest is not looked at and the scan succeeds.
    if (ev.done()) return true;
    if (*p != '<') {
      char* q = static_cast<char*>(std::memchr(p, '<', static_cast<size_t>(end - p)));
      if (!q) q = end;
      // Unwanted text is skipped without unescaping, so a bad reference in it goes unreported;
      // comments or CDATA can split one element's text into several calls.
      if (ev.wants_text()) {
        char* e = unescape_xml(p, q, true);
        if (!e) return bad("无效的实体引用");
        ev.on_text(std::string_view(p, static_cast<size_t>(e - p)));
      }
      p = q;
      continue;
    }
    if (end - p < 2) return bad("标签未结束");
    char c1 = p[1];
    if (c1 == '/') {  // end tag
      char* name = p + 2;
      char* q = name;
      while (q < end && !is_name_end(*q)) ++q;
      char* gt = q;
      while (gt < end && is_space(*gt)) ++gt;
      // "</row >" passes; "</row x>", "</>" or a missing '>' fail.
      if (gt >= end || *gt != '>' || q == name) return bad("结束标签无效");
      *q = '\0';
      std::string_view closed(name, static_cast<size_t>(q - name));
      // An end tag with nothing open, or for another element than the innermost, fails.
      if (stack.empty() || stack.back() != closed) return bad("标签不匹配");
      stack.pop_back();
      ev.on_end(local_name(name, closed.size()));
      p = gt + 1;
      continue;
    }
    if (c1 == '!') {
      // Nine bytes cover the longest prefix tested, "<![CDATA["; fewer remain near the end.
      std::string_view rest(p, static_cast<size_t>(std::min<ptrdiff_t>(end - p, 9)));
      if (rest.starts_with("<!--")) {
        char* close = find(p + 4, end, "-->");
        if (!close) return bad("注释未结束");
        p = close + 3;
        continue;
      }
      if (rest.starts_with("<![CDATA[")) {
        char* body = p + 9;
        char* close = find(body, end, "]]>");
        if (!close) return bad("CDATA未结束");
        if (ev.wants_text()) {
          // Only line ends change inside CDATA.
          char* out = body;
          for (char* r = body; r < close; ++r) {
            if (*r == '\r') {
              *out++ = '\n';
              if (r + 1 < close && r[1] == '\n') ++r;
            } else {
              *out++ = *r;
            }
          }
          ev.on_text(std::string_view(body, static_cast<size_t>(out - body)));
        }
        p = close + 3;
        continue;
      }
      return bad(rest.starts_with("<!DOCTYPE") ? "不允许文档类型定义（DTD）" : "无效的声明");
    }
    // Processing instructions, the XML declaration among them, are skipped unread.
    if (c1 == '?') {
      char* close = find(p + 2, end, "?>");
      if (!close) return bad("处理指令未结束");
      p = close + 2;
      continue;
    }
    // Start tag.
    char* name = p + 1;
    char* q = name;
    while (q < end && !is_name_end(*q)) ++q;
    if (q == name || q >= end) return bad("开始标签无效");
    char after = *q;
    *q = '\0';
    atts.clear();
    bool empty = false;
    char* r = q + (after == '\0' ? 0 : 1);
    if (after == '>') {
      r = q + 1;
    } else if (after == '/') {
      if (q + 1 >= end || q[1] != '>') return bad("开始标签无效");
      empty = true;
      r = q + 2;
    } else if (after == '=') {
      return bad("开始标签无效");
    } else {
      // Attributes.
      for (;;) {
        while (r < end && is_space(*r)) ++r;
        if (r >= end) return bad("开始标签未结束");
        if (*r == '>') {
          ++r;
          break;
        }
        if (*r == '/') {
          if (r + 1 >= end || r[1] != '>') return bad("开始标签无效");
          empty = true;
          r += 2;
          break;
        }
        char* an = r;
        while (r < end && !is_name_end(*r)) ++r;
        if (r == an || r >= end) return bad("属性无效");
        char* an_end = r;
        while (r < end && is_space(*r)) ++r;
        if (r >= end || *r != '=') return bad("属性无效");
        ++r;
        while (r < end && is_space(*r)) ++r;
        if (r >= end || (*r != '"' && *r != '\'')) return bad("属性值无效");
        char quote = *r++;
        char* vb = r;
        char* ve = static_cast<char*>(std::memchr(r, quote, static_cast<size_t>(end - r)));
        if (!ve) return bad("属性值未结束");
        // Attribute values are unescaped whether or not text is wanted; a '<' in one fails.
        char* nv = unescape_xml(vb, ve, false);
        if (!nv) return bad("属性值无效");
        *an_end = '\0';
        *nv = '\0';
        atts.push_back(an);
        atts.push_back(vb);
        r = ve + 1;
        // Attributes need space between them: a="1"b="2" fails.
        if (r < end && !is_space(*r) && *r != '>' && *r != '/') return bad("属性之间缺少空白");
      }
    }
    // The list ends with nullptr; its pointers last only until the next start tag clears atts.
    atts.push_back(nullptr);
    const size_t name_len = static_cast<size_t>(q - name);
    std::string_view local = local_name(name, name_len);
    ev.on_start(local, atts.data());
    if (empty) {
      ev.on_end(local);
    } else {
      stack.push_back(std::string_view(name, name_len));
    }
    p = r;
  }
  // A receiver that stopped makes the scan succeed even with elements still open.
  if (ev.done()) return true;
  if (!stack.empty()) return bad("元素未闭合");
  return true;
}

}  // namespace qd::workbook_io::internal
