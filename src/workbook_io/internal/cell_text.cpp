/*
 * Converts cell values as a spreadsheet part stores them into display text, and reads references
 * and formulas. Numbers are printed in full decimal form and parsed with blanks and underflow
 * tolerated. Date serials become "YYYY-MM-DD hh:mm:ss" through a day count from 1899-12-30, and
 * format codes are tested for date or time parts. A1 references are parsed with the same column
 * and row helpers the formula shifter uses, "_xHHHH_" escapes are decoded to UTF-8 through
 * put_utf8, and no state is kept between calls.
 */
#include "workbook_io/internal/cell_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qd::workbook_io::internal {

// ---- numbers --------------------------------------------------------------------------------------

std::string number_text(double value) {
  char buf[64];
  // Scientific form gives the shortest digits; the exponent is then written out.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  size_t e = s.find('e');
  if (e == std::string_view::npos) return std::string(s);  // inf or nan, never stored
  // Rewrite d.ddde±x without the exponent.
  std::string_view mant = s.substr(0, e);
  int exp = 0;
  // from_chars refuses a leading '+', so the exponent's plus sign is stepped over.
  std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);
  std::string out;
  if (!mant.empty() && mant[0] == '-') {
    out.push_back('-');
    mant.remove_prefix(1);
  }
  std::string digits;
  size_t point = mant.find('.');
  int int_len = static_cast<int>(point == std::string_view::npos ? mant.size() : point);
  for (char c : mant) {
    if (c != '.') digits.push_back(c);
  }
  // Example: 1234.5 prints as "1.2345e+03": int_len 1, exp 3, digits "12345", pos 4, giving
  // "1234.5". 0.05 prints as "5e-02": pos -1, giving "0.05". 1e20 gives pos 21, so twenty zeros
  // follow the "1".
  int pos = int_len + exp;  // digits before the decimal point
  if (pos <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-pos), '0');
    out += digits;
  } else if (pos >= static_cast<int>(digits.size())) {
    out += digits;
    out.append(static_cast<size_t>(pos) - digits.size(), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(pos));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(pos));
  }
  return out;
}

namespace {

// The power of ten of the first significant digit of a decimal number text ("0.05" gives -2, "1E-400"
// gives -400), saturated far beyond the range of doubles; 0 for a text without one.
int64_t decimal_exponent(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  int64_t position = -1;  // exponent of the first significant digit, as the digits say
  bool found = false;
  int64_t integer_digits = 0;
  bool after_point = false;
  int64_t fraction_zeros = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.') {
      after_point = true;
    } else if (c >= '0' && c <= '9') {
      if (found) {
        if (!after_point) ++integer_digits;
        continue;
      }
      if (c != '0') {
        found = true;
        // The first non-zero digit: before the point it opens the integer digits; after it, it
        // sits one place below the zeros before it, so "0.05" (one zero) gives -2.
        integer_digits = after_point ? 0 : 1;
        if (after_point) position = -(fraction_zeros + 1);
      } else if (after_point) {
        ++fraction_zeros;
      }
    } else {
      break;
    }
  }
  if (!found) return 0;
  // Leading zeros before the point are skipped, so "007.5" counts one integer digit and gives 0,
  // while "123.4" counts three and gives 2.
  if (integer_digits > 0) position = integer_digits - 1;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Digits past a billion are dropped, so the exponent saturates instead of overflowing;
      // "123.4e5" ends as 2 + 5 = 7.
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  return position + exponent;
}

}  // namespace

// True for a plain decimal: optional minus, no leading zero, a fraction that doesn't end in zero,
// no exponent, and at most 15 significant digits, which a double keeps when read and printed back.
// "0.5" and "1200" pass; "05", "1.", "12.50" and "1e5" fail.
bool canonical_number(std::string_view t) {
  // Short enough that the value is a normal double far from the limits.
  if (t.empty() || t.size() > 24) return false;
  size_t i = t[0] == '-' ? 1 : 0;
  size_t int_begin = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  size_t int_len = i - int_begin;
  if (int_len == 0 || (int_len > 1 && t[int_begin] == '0')) return false;
  size_t frac_len = 0;
  if (i < t.size()) {
    if (t[i] != '.') return false;
    size_t frac_begin = ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    frac_len = i - frac_begin;
    if (i != t.size() || frac_len == 0 || t.back() == '0') return false;
  }
  // Significant digits: from the first non-zero digit to the last one.
  size_t first = SIZE_MAX, last = 0, k = 0;
  for (size_t j = int_begin; j < t.size(); ++j) {
    if (t[j] == '.') continue;
    if (t[j] != '0') {
      if (first == SIZE_MAX) first = k;
      last = k;
    }
    ++k;
  }
  // k counts digits only, so "1200" has first 0 and last 1, which is two significant digits; a
  // text of zeros only, such as "0", has none and passes.
  return first == SIZE_MAX || last - first + 1 <= 15;
}

std::optional<double> parse_number(std::string_view text) {
  // Leading and trailing blanks are tolerated (some writers pad values); anything else must be a number.
  while (!text.empty() &&
         (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r'))
    text.remove_prefix(1);
  while (!text.empty() &&
         (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double v = 0;
  // In its general format, from_chars also reads "inf" and "nan", which the finiteness test
  // refuses; text left after the number fails the end check.
  auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  if (res.ptr != text.data() + text.size()) return std::nullopt;
  // On out-of-range input, v is left as it was, and the text's own exponent tells the cases apart:
  // "1E-400" gives -400 and reads as 0, while "1E400" is refused.
  if (res.ec == std::errc::result_out_of_range) {
    // Correctly rounded, a value below the smallest double is 0; only one beyond the largest stays
    // refused.
    return decimal_exponent(text) < 0 ? std::optional<double>(0.0) : std::nullopt;
  }
  if (res.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// ---- dates ----------------------------------------------------------------------------------------

namespace {

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  // Moves the epoch to 0000-03-01 so each year ends with its leap day; 719468 is the number of
  // days from there to 1970-01-01.
  z += 719468;
  // Floor division into 400-year eras of 146097 days, which also holds for days before the epoch.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  auto doe = static_cast<unsigned>(z - era * 146097);
  unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Month index runs from March (0) to February (11), using the 153-days-per-five-months pattern.
  unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

constexpr int64_t kMsPerDay = 86400000;
constexpr int64_t kEpoch18991230 = -25569;  // days from 1970-01-01

}  // namespace

std::optional<std::string> date_text(double serial, bool date1904) {
  // The 1904 system starts four years later; adding 1462 days puts its serial on the 1900 count.
  double d = serial + (date1904 ? 1462.0 : 0.0);
  // With day 0 at 1899-12-30, serials from 61 on land on their own day; smaller ones move one day
  // on, so 1 reads 1900-01-01, 61 reads 1900-03-01, and both 59 and 60 read 1900-02-28.
  if (d < 60.0) d += 1.0;
  double msf = std::round(d * 86400000.0);  // halves away from zero
  int64_t ms;
  if (std::isnan(msf)) {
    ms = 0;
  } else if (msf >= 9.2233720368547758e18) {
    ms = std::numeric_limits<int64_t>::max();
  } else if (msf <= -9.2233720368547758e18) {
    ms = std::numeric_limits<int64_t>::min();
  } else {
    ms = static_cast<int64_t>(msf);
  }
  int64_t days = ms / kMsPerDay;
  int64_t rem = ms % kMsPerDay;
  // Division truncates toward zero, so the remainder is moved into one day's range: -1 ms gives
  // day -1 at 23:59:59.999, and the time of day is never negative.
  if (rem < 0) {
    rem += kMsPerDay;
    days -= 1;
  }
  // Years 0 to 9999 are representable; beyond them the serial is shown as a number.
  if (days > 3000000 || days < -3000000) return std::nullopt;
  int64_t y;
  unsigned mo, da;
  civil_from_days(days + kEpoch18991230, y, mo, da);
  if (y < 0 || y > 9999) return std::nullopt;
  auto h = static_cast<unsigned>(rem / 3600000);
  auto mi = static_cast<unsigned>(rem / 60000 % 60);
  auto s = static_cast<unsigned>(rem / 1000 % 60);
  auto milli = static_cast<unsigned>(rem % 1000);
  // "YYYY-MM-DD hh:mm:ss[.mmm]", written digit by digit (this runs for every date cell of a sheet).
  char buf[24];
  // Writes v right to left in a fixed width, zero padded: put(5, 3, 2) writes "03".
  auto put = [&](size_t at, unsigned v, size_t width) {
    for (size_t i = width; i-- > 0; v /= 10) buf[at + i] = static_cast<char>('0' + v % 10);
  };
  put(0, static_cast<unsigned>(y), 4);
  buf[4] = '-';
  put(5, mo, 2);
  buf[7] = '-';
  put(8, da, 2);
  buf[10] = ' ';
  put(11, h, 2);
  buf[13] = ':';
  put(14, mi, 2);
  buf[16] = ':';
  put(17, s, 2);
  if (!milli) return std::string(buf, 19);
  buf[19] = '.';
  put(20, milli, 3);
  return std::string(buf, 23);
}

bool builtin_date_format(uint32_t id) {
  // 14-22 dates and times; 27-36 and 50-58 East-Asian dates; 45-47 times; 71-81 Thai dates and times.
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
         (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

// Scans a format code for a date or time letter, skipping quoted text, escapes and bracket
// sections. "yyyy-mm-dd" and "[h]:mm" are dates; "0.00", "[Red]0.00" and a quoted "days" are not.
// An unclosed quote or bracket means no date.
bool date_format_code(std::string_view code) {
  for (size_t i = 0; i < code.size(); ++i) {
    char c = code[i];
    switch (c) {
      case '"': {  // literal text
        size_t end = code.find('"', i + 1);
        if (end == std::string_view::npos) return false;
        i = end;
        break;
      }
      case '\\':
      case '_':
      case '*':  // escaped, padding and fill characters
        ++i;
        break;
      case '[': {
        size_t end = code.find(']', i + 1);
        if (end == std::string_view::npos) return false;
        std::string_view inner = code.substr(i + 1, end - i - 1);
        // Elapsed-time sections ([h], [mm], [ss]) are time parts; colours, conditions and locales are not.
        if (!inner.empty()) {
          // OR with 0x20 lowers an ASCII letter; the section must repeat a single character, so
          // "[hh]" counts and "[hm]" does not.
          char f = static_cast<char>(inner[0] | 0x20);
          if ((f == 'h' || f == 'm' || f == 's') &&
              inner.find_first_not_of(inner[0]) == std::string_view::npos)
            return true;
        }
        i = end;
        break;
      }
      default: {
        char l = static_cast<char>(c | 0x20);
        // "General" and the number parts hold none of these letters.
        if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's') return true;
      }
    }
  }
  return false;
}

// ---- references -----------------------------------------------------------------------------------

namespace {

bool is_alpha(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Letters of a column (1-3, case-insensitive) to a 1-based number; 0 when invalid.
uint32_t column_number(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return 0;
  uint32_t n = 0;
  // Callers pass only ASCII letters, and clearing bit 0x20 uppercases them: "AB" gives 1*26 + 2 =
  // 28.
  for (char c : letters) n = n * 26 + static_cast<uint32_t>((c & ~0x20) - 'A' + 1);
  return n <= kMaxCols ? n : 0;
}

uint32_t row_number(std::string_view digits) {
  // At most seven digits keeps n within uint32; a leading zero, as in "01", is refused.
  if (digits.empty() || digits.size() > 7 || digits[0] == '0') return 0;
  uint32_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<uint32_t>(c - '0');
  return n <= kMaxRows ? n : 0;
}

// Bijective base 26, built from the last letter: 27 gives 'B' and then n = 0, so "AB"; 25 gives
// "Z".
std::string letters_of(uint32_t col) {  // 0-based
  std::string out;
  uint32_t n = col;
  for (;;) {
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    if (n < 26) break;
    n = n / 26 - 1;
  }
  return out;
}

}  // namespace

// Reads an A1 reference with an optional '$' before the letters and before the digits, and nothing
// after. "$b$3" gives row 2, column 1, both 0-based; "B", "3" and "B03" give nothing.
std::optional<CellRef> parse_cell_ref(std::string_view ref) {
  size_t i = 0;
  if (i < ref.size() && ref[i] == '$') ++i;
  size_t a = i;
  while (i < ref.size() && is_alpha(ref[i])) ++i;
  uint32_t col = column_number(ref.substr(a, i - a));
  if (i < ref.size() && ref[i] == '$') ++i;
  size_t d = i;
  while (i < ref.size() && is_digit(ref[i])) ++i;
  if (i != ref.size() || col == 0) return std::nullopt;
  uint32_t row = row_number(ref.substr(d, i - d));
  if (row == 0) return std::nullopt;
  return CellRef{row - 1, col - 1};
}

std::optional<uint32_t> parse_ref_column(std::string_view ref) {
  auto r = parse_cell_ref(ref);
  if (!r) return std::nullopt;
  return r->col;
}

// Text without a colon is a range of that one cell; the corners are ordered, so "C5:A1" covers
// rows 0-4 and columns 0-2.
std::optional<RangeRef> parse_range_ref(std::string_view ref) {
  size_t colon = ref.find(':');
  auto a = parse_cell_ref(ref.substr(0, colon));
  if (!a) return std::nullopt;
  auto b = colon == std::string_view::npos ? a : parse_cell_ref(ref.substr(colon + 1));
  if (!b) return std::nullopt;
  RangeRef r{{std::min(a->row, b->row), std::min(a->col, b->col)},
             {std::max(a->row, b->row), std::max(a->col, b->col)}};
  return r;
}

// ---- escapes --------------------------------------------------------------------------------------

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code unit of an escape "_xHHHH_" at `i`, or -1.
int escape_at(std::string_view s, size_t i) {
  if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = hex_value(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

void append_utf8(std::string& out, uint32_t cp) {
  char buf[4];
  out.append(buf, static_cast<size_t>(put_utf8(buf, cp) - buf));
}

}  // namespace

// Writes 1 to 4 bytes of UTF-8 and returns the new end, so the buffer must hold 4; 0xE9 becomes C3
// A9.
char* put_utf8(char* out, uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// Rewrites each "_xHHHH_" escape as the UTF-8 of its code unit (e.g. "_x000D_" becomes 13); text
// without "_x" returns at once.
void decode_escapes(std::string& text) {
  if (text.find("_x") == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int u = escape_at(text, i);
    if (u < 0) {
      out.push_back(text[i++]);
      continue;
    }
    // A high surrogate followed at once by a low one is one code point spanning 14 characters:
    // "_xD83D__xDE00_" gives U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF) {
      int lo = escape_at(text, i + 7);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((static_cast<uint32_t>(u) - 0xD800) << 10) +
                             (static_cast<uint32_t>(lo) - 0xDC00));
        i += 14;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {  // a lone surrogate stays as written
      out.append(text, i, 7);
    } else {
      append_utf8(out, static_cast<uint32_t>(u));
    }
    i += 7;
  }
  text = std::move(out);
}

// ---- shared formulas ------------------------------------------------------------------------------

namespace {

// Characters that continue a name or number in a formula; bytes from 0x80 count too, so a UTF-8
// name is never split.
bool name_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '_' || c == '.' || c == '\\' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// A column part "$AB" at i: end index and 1-based number, absolute flag.
struct Part {
  size_t end = 0;
  uint32_t value = 0;
  bool absolute = false;
};

std::optional<Part> column_part(std::string_view s, size_t i) {
  Part p;
  if (i < s.size() && s[i] == '$') {
    p.absolute = true;
    ++i;
  }
  size_t a = i;
  while (i < s.size() && is_alpha(s[i]) && i - a < 4) ++i;
  // At most four letters are taken, and column_number refuses four, so "ABCD1" is never read as
  // column ABC.
  p.value = column_number(s.substr(a, i - a));
  if (p.value == 0) return std::nullopt;
  p.end = i;
  return p;
}

std::optional<Part> row_part(std::string_view s, size_t i) {
  Part p;
  if (i < s.size() && s[i] == '$') {
    p.absolute = true;
    ++i;
  }
  size_t a = i;
  while (i < s.size() && is_digit(s[i])) ++i;
  p.value = row_number(s.substr(a, i - a));
  if (p.value == 0) return std::nullopt;
  p.end = i;
  return p;
}

// Moves a 1-based position; 0 when it leaves the sheet.
uint32_t moved(const Part& p, int64_t by, uint32_t limit) {
  // An absolute part keeps its place. A relative B moved by +2 gives D; a relative row 1 moved by
  // -1 gives 0, and the caller writes "#REF!".
  if (p.absolute) return p.value;
  int64_t v = static_cast<int64_t>(p.value) + by;
  return v >= 1 && v <= static_cast<int64_t>(limit) ? static_cast<uint32_t>(v) : 0;
}

std::string col_text(const Part& p, uint32_t v) {
  return (p.absolute ? "$" : "") + letters_of(v - 1);
}
std::string row_text(const Part& p, uint32_t v) {
  return (p.absolute ? "$" : "") + std::to_string(v);
}

}  // namespace

// Moves every relative A1 reference, whole-column range and whole-row range by the offset, copying
// everything else as written. Example with rows 1, cols 1: in "SUM(A1:B$2)", SUM is a call and is
// kept, A1 becomes B2 and B$2 becomes C$2, giving "SUM(B2:C$2)".
std::string shift_formula(std::string_view f, int64_t rows, int64_t cols) {
  std::string out;
  out.reserve(f.size() + 8);
  size_t i = 0;
  while (i < f.size()) {
    char c = f[i];
    if (c == '"' || c == '\'') {  // string literal or quoted sheet name, quotes doubled inside
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == c) {
          if (j + 1 < f.size() && f[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // j is now past the closing quote, or at the end when the literal never closed, so the rest
      // is copied whole.
      j = std::min(j + 1, f.size());
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    if (c == '[') {  // structured reference or external book index: left as it is
      int depth = 0;
      size_t j = i;
      for (; j < f.size(); ++j) {
        if (f[j] == '[') ++depth;
        if (f[j] == ']' && --depth == 0) break;
      }
      j = std::min(j + 1, f.size());
      out.append(f.substr(i, j - i));
      i = j;
      continue;
    }
    // A token starts only after a character that can't continue a name, so the "A1" inside "XA1"
    // is never taken for a reference.
    bool starts_token = i == 0 || !name_char(f[i - 1]);
    if (starts_token && (c == '$' || is_alpha(c) || is_digit(c))) {
      // Find the whole token first, so names and function calls are left alone.
      size_t j = i;
      while (j < f.size() && (name_char(f[j]) || f[j] == '$')) ++j;
      std::string_view token = f.substr(i, j - i);
      // A token before '(' is a function, such as LOG10, and one before '!' is a sheet name; both
      // stay as written, and the reference after '!' is shifted as a token of its own.
      bool call = j < f.size() && f[j] == '(';
      bool sheet = j < f.size() && f[j] == '!';
      auto col = column_part(f, i);
      std::optional<Part> row = col ? row_part(f, col->end) : std::nullopt;
      if (!call && !sheet && col && row && row->end == j) {  // a cell reference
        uint32_t nc = moved(*col, cols, kMaxCols);
        uint32_t nr = moved(*row, rows, kMaxRows);
        out += (nc && nr) ? col_text(*col, nc) + row_text(*row, nr) : "#REF!";
        i = j;
        continue;
      }
      // Whole columns (A:C) and whole rows (1:3).
      if (!call && !sheet && j < f.size() && f[j] == ':') {
        // The first column must end the token and the second must end its own name: "A:C" moved
        // one column gives "B:D".
        auto c2 = col ? column_part(f, j + 1) : std::nullopt;
        if (col && col->end == j && c2 && (c2->end == f.size() || !name_char(f[c2->end]))) {
          uint32_t a = moved(*col, cols, kMaxCols), b = moved(*c2, cols, kMaxCols);
          out += (a && b) ? col_text(*col, a) + ":" + col_text(*c2, b) : "#REF!";
          i = c2->end;
          continue;
        }
        // Row ranges: "1:3" moved two rows gives "3:5"; a number with no colon after it falls
        // through and is copied.
        auto r1 = row_part(f, i);
        auto r2 = r1 && r1->end == j ? row_part(f, j + 1) : std::nullopt;
        if (r2 && (r2->end == f.size() || !name_char(f[r2->end]))) {
          uint32_t a = moved(*r1, rows, kMaxRows), b = moved(*r2, rows, kMaxRows);
          out += (a && b) ? row_text(*r1, a) + ":" + row_text(*r2, b) : "#REF!";
          i = r2->end;
          continue;
        }
      }
      out.append(token);
      i = j;
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

}  // namespace qd::workbook_io::internal
