/*
 * Helpers for writing sheet XML: escaping text for character data and attributes, building
 * A1-style cell references, reading decimals strictly, and turning date and time text into day
 * serials or checking it against ISO 8601. The functions share no state. Escaping runs on the
 * kSpecial table and utf8_sequence, so plain ASCII is copied in runs, valid UTF-8 passes
 * unchanged, and each invalid byte becomes U+FFFD. Controls and U+FFFE/U+FFFF become _xHHHH_
 * escapes.
 */
#include "workbook_io/writer_xml.h"

#include <locale.h>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>

namespace qd::workbook_io::writer {

namespace {

// Bytes that need a look in character data: controls, & < > _ " and every non-ASCII byte.
constexpr std::array<bool, 256> make_special() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['&'] = t['<'] = t['>'] = t['_'] = t['"'] = true;
  return t;
}
// Built at compile time so escape can pass over every ordinary ASCII byte with a single lookup;
// tab, newline and carriage return are among the flagged controls.
constexpr std::array<bool, 256> kSpecial = make_special();

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Length of the valid UTF-8 sequence at `p` (0 when invalid) and its code point.
size_t utf8_sequence(const unsigned char* p, size_t left, uint32_t& cp) {
  unsigned char b = p[0];
  size_t len;
  uint32_t min;
  if (b < 0x80) {
    cp = b;
    return 1;
  } else if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, so its lead byte is handled alone.
  if (left < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), values past U+10FFFF and UTF-16
  // surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

void append_hex_escape(std::string& out, uint32_t cp) {
  static const char* kHex = "0123456789ABCDEF";
  // Only four hex digits: callers pass a control byte below 0x20 or U+FFFE/U+FFFF, so for example
  // 0x1B gives _x001B_.
  char buf[7] = {
      '_', 'x', kHex[(cp >> 12) & 0xF], kHex[(cp >> 8) & 0xF], kHex[(cp >> 4) & 0xF], kHex[cp & 0xF], '_'};
  out.append(buf, 7);
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

void escape(std::string& out, std::string_view text, bool attribute, bool escape_literals) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Bytes from `run` to `i` are appended in one call only when something replaces a byte or the
  // text ends.
  size_t run = 0;  // start of the pending run of bytes copied as they are
  size_t i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (!kSpecial[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      uint32_t cp;
      size_t len = utf8_sequence(p + i, n - i, cp);
      // Valid sequences stay in the pending run, so non-ASCII text is copied as it is.
      if (len != 0 && cp != 0xFFFE && cp != 0xFFFF) {
        i += len;
        continue;
      }
      out.append(text.data() + run, i - run);
      if (len == 0) {
        // One U+FFFD per bad byte: for E2 28, E2 fails its continuation check and is replaced,
        // then '(' is copied.
        out.append(kReplacement);
        i += 1;
      } else {
        append_hex_escape(out, cp);  // U+FFFE and U+FFFF are not XML characters
        i += len;
      }
      run = i;
      continue;
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '&':
        out.append("&amp;");
        break;
      case '<':
        out.append("&lt;");
        break;
      case '>':
        out.append("&gt;");
        break;
      case '"':
        // A quote is escaped only inside attribute values; in character data it needs no
        // reference.
        if (attribute)
          out.append("&quot;");
        else
          out.push_back('"');
        break;
      case '_':
        // Literal text shaped like an escape, such as "_x0041_", would otherwise read back as 'A';
        // writing its underscore as _x005F_ keeps it literal. `i + 6 < n` ensures all seven bytes
        // exist. Formulas skip this.
        if (escape_literals && i + 6 < n && p[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
            is_hex(text[i + 4]) && is_hex(text[i + 5]) && p[i + 6] == '_') {
          out.append("_x005F_");
        } else {
          out.push_back('_');
        }
        break;
      case '\t':
        // In an attribute, XML value normalization would turn a bare tab into a space, so it is
        // written as a reference.
        if (attribute)
          out.append("&#9;");
        else
          out.push_back('\t');
        break;
      // Newline and carriage return are written as references in text and attributes alike, so
      // normalization of line ends or attribute values cannot change them.
      case '\n':
        out.append("&#10;");
        break;
      case '\r':
        out.append("&#13;");
        break;
      default:
        // Any other control below 0x20 becomes an _x00HH_ escape.
        append_hex_escape(out, c);
        break;  // controls XML forbids
    }
    ++i;
    run = i;
  }
  out.append(text.data() + run, n - run);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, bool attribute) {
  escape(out, text, attribute, true);
}

void append_escaped_formula(std::string& out, std::string_view text) {
  escape(out, text, false, false);
}

// Looks only at the first and last byte; empty text gives false.
bool has_edge_space(std::string_view text) {
  if (text.empty()) return false;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  return space(text.front()) || space(text.back());
}

size_t count_code_points(std::string_view text) {
  // Counted as written: a valid sequence is one character, and so is each byte of an invalid one
  // (it becomes U+FFFD).
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t count = 0;
  // `count` advances once per loop pass, that is once per character or invalid byte.
  for (size_t i = 0; i < text.size(); ++count) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    uint32_t cp;
    size_t len = utf8_sequence(p + i, text.size() - i, cp);
    i += len == 0 ? 1 : len;
  }
  return count;
}

// Applies the replacement rule of escape without escaping, so the output can be longer than the
// input: one bad byte becomes three.
std::string valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t cp;
    size_t len = utf8_sequence(p + i, text.size() - i, cp);
    if (len == 0) {
      out.append(kReplacement);
      ++i;
    } else {
      out.append(text.substr(i, len));
      i += len;
    }
  }
  return out;
}

// Zero-based bijective base 26: 0 gives A, 25 gives Z, 26 gives AA (26 % 26 is A, then 26 / 26 - 1
// is 0, A), 701 gives ZZ. A uint32_t needs at most seven letters, which fits `buf`.
void append_column_letters(std::string& out, uint32_t col) {
  char buf[8];
  int pos = 8;
  uint64_t n = col;
  while (true) {
    buf[--pos] = static_cast<char>('A' + n % 26);
    if (n < 26) break;
    n = n / 26 - 1;
  }
  out.append(buf + pos, 8 - pos);
}

void append_cell_ref(std::string& out, uint32_t row, uint32_t col) {
  append_column_letters(out, col);
  char buf[16];
  // Rows are zero-based; adding 1 in 64 bits keeps UINT32_MAX from wrapping to 0.
  auto r = std::to_chars(buf, buf + sizeof buf, uint64_t{row} + 1);
  out.append(buf, r.ptr);
}

std::string cell_ref(uint32_t row, uint32_t col) {
  std::string s;
  append_cell_ref(s, row, col);
  return s;
}

std::optional<double> read_decimal(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  // The grammar is checked before conversion: optional sign, digits with an optional point and at
  // least one digit in all, optional exponent with digits, nothing else. So ".5" and "1." pass
  // while ".", "inf", "nan", hex and surrounding spaces are rejected.
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  const size_t body = i;
  size_t digits = 0;
  while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exp_digits = 0;
    while (i < n && text[i] >= '0' && text[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;

  // from_chars takes no '+' sign; a '-' it reads itself.
  const char* first = text.data() + (text[0] == '+' ? body : 0);
  double value = 0;
  auto r = std::from_chars(first, text.data() + n, value, std::chars_format::general);
  if (r.ec == std::errc() && r.ptr == text.data() + n) {
    if (!std::isfinite(value)) return std::nullopt;
    return value;
  }
  // On range errors from_chars gives no usable value, so strtod_l supplies it: "1e400" gives
  // infinity and is rejected, "1e-400" gives a tiny value or zero and is accepted. The C locale
  // keeps '.' as the decimal point whatever the process locale is.
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow or underflow: the C locale's strtod tells which (it gives HUGE_VAL or the nearest
    // tiny value or zero).
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    std::string copy(text);
    double v = strtod_l(copy.c_str(), nullptr, c_locale);
    if (!std::isfinite(v)) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

void append_shortest(std::string& out, double value) {
  char buf[32];
  // With no format given, to_chars writes the shortest text that reads back as the same double; 32
  // bytes hold any such text.
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

namespace {

// Reads 1 to `max` digits at `i`; nothing when there are none.
std::optional<int> read_digits(std::string_view text, size_t& i, size_t min, size_t max) {
  // Stops after `max` digits and leaves any further digit for the caller's end check to reject;
  // with `max` at most 4 the value fits in an int.
  size_t start = i;
  int value = 0;
  while (i < text.size() && i - start < max && text[i] >= '0' && text[i] <= '9')
    value = value * 10 + (text[i++] - '0');
  if (i - start < min) return std::nullopt;
  return value;
}

// Days from 1970-01-01 to a Gregorian date (proleptic, year 0 included).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Counting years from March puts the leap day at the end of a year; 1970-01-01 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

bool leap_year(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

}  // namespace

std::optional<DateSerial> date_serial(std::string_view text) {
  size_t i = 0;
  // Accepts YYYY-M-D or YYYY/M/D, both separators the same, then optionally a space or 'T' and
  // H:MM, :SS and .f to .fff, without any zone.
  auto year = read_digits(text, i, 4, 4);
  if (!year || i >= text.size() || (text[i] != '-' && text[i] != '/')) return std::nullopt;
  const char sep = text[i++];
  auto month = read_digits(text, i, 1, 2);
  if (!month || i >= text.size() || text[i] != sep) return std::nullopt;
  ++i;
  auto day = read_digits(text, i, 1, 2);
  if (!day || *month < 1 || *month > 12) return std::nullopt;
  static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int month_days = kMonthDays[*month - 1] + (*month == 2 && leap_year(*year) ? 1 : 0);
  if (*day < 1 || *day > month_days) return std::nullopt;
  int64_t ms_of_day = 0;
  bool millis = false;
  if (i < text.size()) {
    if (text[i] != ' ' && text[i] != 'T') return std::nullopt;
    ++i;
    auto hour = read_digits(text, i, 1, 2);
    if (!hour || i >= text.size() || text[i] != ':') return std::nullopt;
    ++i;
    auto minute = read_digits(text, i, 2, 2);
    if (!minute) return std::nullopt;
    int second = 0, fraction = 0;
    if (i < text.size() && text[i] == ':') {
      ++i;
      auto s = read_digits(text, i, 2, 2);
      if (!s) return std::nullopt;
      second = *s;
      if (i < text.size() && text[i] == '.') {
        ++i;
        size_t start = i;
        auto f = read_digits(text, i, 1, 3);
        if (!f) return std::nullopt;
        fraction = *f;
        // Pads the fraction to milliseconds: ".5" gives 500, ".05" gives 50.
        for (size_t n = i - start; n < 3; ++n) fraction *= 10;
      }
    }
    if (i != text.size() || *hour > 23 || *minute > 59 || second > 59) return std::nullopt;
    ms_of_day = ((int64_t{*hour} * 60 + *minute) * 60 + second) * 1000 + fraction;
    // `millis` tells whether the time has a nonzero fraction of a second.
    millis = fraction != 0;
  }
  constexpr int64_t kDayMs = 86400000;
  // Milliseconds since 1899-12-30, the epoch of the serials.
  const int64_t ms = (days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) -
                      days_from_civil(1899, 12, 30)) *
                         kDayMs +
                     ms_of_day;
  // Serials below 60 stand one day earlier than they count from the epoch.
  const int64_t counted = ms < 61 * kDayMs ? ms - kDayMs : ms;
  return DateSerial{static_cast<double>(counted) / static_cast<double>(kDayMs), millis};
}

// Stricter than date_serial: exactly two-digit month and day, two-digit time fields, any number of
// fraction digits, and an optional 'Z' or ±hh:mm at the end.
bool iso_date_text(std::string_view text) {
  auto digits = [&](size_t at, size_t n) {
    if (at + n > text.size()) return false;
    for (size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  };
  auto is = [&](size_t at, char c) { return at < text.size() && text[at] == c; };
  if (!digits(0, 4) || !is(4, '-') || !digits(5, 2) || !is(7, '-') || !digits(8, 2)) return false;
  // The date itself must exist.
  if (!date_serial(text.substr(0, 10))) return false;
  size_t i = 10;
  if (i == text.size()) return true;
  if (!is(i, 'T') || !digits(i + 1, 2) || !is(i + 3, ':') || !digits(i + 4, 2)) return false;
  // Ranges are checked digit by digit: the hour's first digit is at most 2 and 2x at most 23; the
  // minute's first digit is at most 5. The offset's digits are not range-checked.
  if (text[i + 1] > '2' || (text[i + 1] == '2' && text[i + 2] > '3') || text[i + 4] > '5') return false;
  i += 6;
  if (is(i, ':')) {
    if (!digits(i + 1, 2) || text[i + 1] > '5') return false;
    i += 3;
    if (is(i, '.')) {
      size_t start = ++i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      if (i == start) return false;
    }
  }
  if (i == text.size()) return true;
  if (is(i, 'Z')) return i + 1 == text.size();
  if (!is(i, '+') && !is(i, '-')) return false;
  return digits(i + 1, 2) && is(i + 3, ':') && digits(i + 4, 2) && i + 6 == text.size();
}

}  // namespace qd::workbook_io::writer
