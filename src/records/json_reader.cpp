/*
 * Checks and reads JSON argument texts. validate runs Validator, a recursive-descent syntax check
 * that bounds nesting at 512 and reports the first error with its byte offset. A Cursor then walks
 * text that has passed that check and relies on it, skipping most bounds and syntax tests.
 * parse_args ties these together: it keeps the text in a shared string, validates it, requires an
 * object and records each member's key with a view of its raw value. The readers such as read_u64
 * and read_text_list decode those values and produce messages shaped like "invalid type: ...,
 * expected ...".
 */
#include "records/json_reader.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "records/json_writer.h"

namespace qd::json {

namespace {

// Only the four JSON whitespace bytes count; a form feed or any other byte is content.
bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Syntax check of one JSON text, recursive descent with a nesting bound.
class Validator {
 public:
  explicit Validator(std::string_view s) : s_(s) {}

  // Whitespace may surround the single value, but nothing else may follow it. For example, "{} x"
  // fails with "trailing characters at byte 3".
  Result<void> run() {
    ws();
    if (!value(0)) return err(error_);
    ws();
    if (p_ != s_.size()) return fail("trailing characters"), err(error_);
    return {};
  }

 private:
  static constexpr int kMaxDepth = 512;

  // Only the first failure is kept, so calls that unwind after it cannot overwrite the message,
  // and the offset stays at the byte where parsing first went wrong.
  bool fail(const char* what) {
    if (error_.empty()) error_ = std::string(what) + " at byte " + std::to_string(p_);
    return false;
  }
  void ws() {
    while (p_ < s_.size() && is_ws(s_[p_])) ++p_;
  }
  bool lit(std::string_view w) {
    if (s_.substr(p_, w.size()) != w) return fail("invalid literal");
    p_ += w.size();
    return true;
  }
  // depth counts open containers: each '{' or '[' passes depth + 1, and object and array refuse
  // anything past kMaxDepth. So 513 nested '[' fail with "nesting too deep" before the recursion
  // goes any deeper.
  bool value(int depth) {
    if (p_ >= s_.size()) return fail("unexpected end of input");
    char c = s_[p_];
    switch (c) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string();
      case 't':
        return lit("true");
      case 'f':
        return lit("false");
      case 'n':
        return lit("null");
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return fail("expected a value");
    }
  }
  bool object(int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    ++p_;
    ws();
    // After a comma the loop demands a key, so a trailing comma as in {"a":1,} fails with
    // "expected a key".
    if (p_ < s_.size() && s_[p_] == '}') return ++p_, true;
    for (;;) {
      ws();
      if (p_ >= s_.size() || s_[p_] != '"') return fail("expected a key");
      if (!string()) return false;
      ws();
      if (p_ >= s_.size() || s_[p_] != ':') return fail("expected ':'");
      ++p_;
      ws();
      // Member values stay at the object's depth; only opening another container raises it.
      if (!value(depth)) return false;
      ws();
      if (p_ >= s_.size()) return fail("unexpected end of input");
      if (s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (s_[p_] == '}') return ++p_, true;
      return fail("expected ',' or '}'");
    }
  }
  bool array(int depth) {
    if (depth > kMaxDepth) return fail("nesting too deep");
    ++p_;
    ws();
    if (p_ < s_.size() && s_[p_] == ']') return ++p_, true;
    for (;;) {
      ws();
      if (!value(depth)) return false;
      ws();
      if (p_ >= s_.size()) return fail("unexpected end of input");
      if (s_[p_] == ',') {
        ++p_;
        continue;
      }
      if (s_[p_] == ']') return ++p_, true;
      return fail("expected ',' or ']'");
    }
  }
  // Bytes from 0x20 upward, UTF-8 sequences included, pass unchecked; only quotes, backslashes and
  // control bytes are tested.
  bool string() {
    ++p_;
    for (;;) {
      if (p_ >= s_.size()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[p_]);
      if (c == '"') return ++p_, true;
      if (c < 0x20) return fail("control character in string");
      if (c == '\\') {
        ++p_;
        if (p_ >= s_.size()) return fail("unterminated string");
        char e = s_[p_];
        if (e == 'u') {
          // Exactly four hex digits must follow the 'u'; the jump then skips the 'u' and all four.
          for (int k = 1; k <= 4; ++k) {
            if (p_ + k >= s_.size() || !std::isxdigit(static_cast<unsigned char>(s_[p_ + k])))
              return fail("invalid unicode escape");
          }
          p_ += 5;
          continue;
        }
        // Any other escape must be one of the eight that JSON allows; the shared step below then
        // moves past it.
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return fail("invalid escape");
      }
      ++p_;
    }
  }
  // A leading zero stands alone, so in "012" only "0" is taken and the caller then fails on the
  // '1'. A '.' or an exponent must be followed by at least one digit.
  bool number() {
    size_t start = p_;
    if (s_[p_] == '-') ++p_;
    if (p_ >= s_.size()) return fail("invalid number");
    if (s_[p_] == '0') {
      ++p_;
    } else if (s_[p_] >= '1' && s_[p_] <= '9') {
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    } else {
      return fail("invalid number");
    }
    if (p_ < s_.size() && s_[p_] == '.') {
      ++p_;
      if (p_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_]))) return fail("invalid number");
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
      ++p_;
      if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
      if (p_ >= s_.size() || !std::isdigit(static_cast<unsigned char>(s_[p_]))) return fail("invalid number");
      while (p_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p_]))) ++p_;
    }
    return p_ > start;
  }

  std::string_view s_;
  size_t p_ = 0;
  std::string error_;
};

// Reads four hex digits already checked by validation; for example, "00e9" gives 0xE9. A byte that
// is neither a decimal digit nor a lowercase letter is taken as an uppercase letter.
uint32_t hex4(std::string_view s, size_t at) {
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    char c = s[at + k];
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<uint32_t>(c - 'a' + 10);
    else
      v |= static_cast<uint32_t>(c - 'A' + 10);
  }
  return v;
}

// The token's text decides, not its value: "1e3" counts as floating point even though it is whole.
bool is_integer_token(std::string_view t) {
  return t.find_first_of(".eE") == std::string_view::npos;
}

}  // namespace

// ---- Cursor -------------------------------------------------------------------------------------

void Cursor::skip_ws() {
  while (pos_ < s_.size() && is_ws(s_[pos_])) ++pos_;
}

// Classifies by the first byte alone, trusting validated text. At the end of the text it reports
// Null, and '-' or a digit falls to Number.
Type Cursor::peek() const {
  char c = pos_ < s_.size() ? s_[pos_] : 'n';
  switch (c) {
    case '{':
      return Type::Object;
    case '[':
      return Type::Array;
    case '"':
      return Type::String;
    case 't':
    case 'f':
      return Type::Bool;
    case 'n':
      return Type::Null;
    default:
      return Type::Number;
  }
}

void Cursor::skip_value() {
  switch (peek()) {
    case Type::String: {
      ++pos_;
      while (s_[pos_] != '"') pos_ += (s_[pos_] == '\\') ? 2 : 1;
      ++pos_;
      break;
    }
    case Type::Object:
    case Type::Array: {
      // Balanced scan; strings are skipped whole so brackets inside them do not count.
      int depth = 0;
      // The scan starts on the opening bracket, so depth is 1 after the first step. It stops just
      // past the matching close: for [1,[2]], pos_ ends after the last ']'.
      do {
        char c = s_[pos_];
        if (c == '"') {
          ++pos_;
          while (s_[pos_] != '"') pos_ += (s_[pos_] == '\\') ? 2 : 1;
        } else if (c == '{' || c == '[') {
          ++depth;
        } else if (c == '}' || c == ']') {
          --depth;
        }
        ++pos_;
      } while (depth > 0);
      break;
    }
    case Type::Bool:
      pos_ += (s_[pos_] == 't') ? 4 : 5;
      break;
    case Type::Null:
      pos_ += 4;
      break;
    // read_number_token already skips the following whitespace, hence the return instead of break.
    case Type::Number:
      read_number_token();
      return;
  }
  skip_ws();
}

// skip_value leaves pos_ past trailing whitespace, so that whitespace is trimmed off the view. The
// view points into the cursor's text.
std::string_view Cursor::raw_value() {
  size_t start = pos_;
  skip_value();
  size_t end = pos_;
  while (end > start && is_ws(s_[end - 1])) --end;
  return s_.substr(start, end - start);
}

bool Cursor::read_bool() {
  bool v = s_[pos_] == 't';
  pos_ += v ? 4 : 5;
  skip_ws();
  return v;
}

void Cursor::read_null() {
  pos_ += 4;
  skip_ws();
}

std::string Cursor::read_string() {
  std::string out;
  ++pos_;
  // Unescaped bytes are copied in runs: run marks where the current run began, and each escape
  // first appends that run, then the decoded character.
  size_t run = pos_;
  for (;;) {
    char c = s_[pos_];
    if (c == '"') break;
    if (c != '\\') {
      ++pos_;
      continue;
    }
    out.append(s_.data() + run, pos_ - run);
    char e = s_[pos_ + 1];
    pos_ += 2;
    switch (e) {
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'u': {
        uint32_t cp = hex4(s_, pos_);
        pos_ += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 6 <= s_.size() && s_[pos_] == '\\' &&
            s_[pos_ + 1] == 'u') {
          uint32_t lo = hex4(s_, pos_ + 2);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            pos_ += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // a lone surrogate has no UTF-8 form
        put_utf8(out, cp);
        break;
      }
      default:
        out += e;  // '"', '\\', '/'
    }
    run = pos_;
  }
  out.append(s_.data() + run, pos_ - run);
  ++pos_;
  skip_ws();
  return out;
}

// Takes the longest run of number characters without checking their order; validation has already
// done that.
std::string_view Cursor::read_number_token() {
  size_t start = pos_;
  while (pos_ < s_.size()) {
    char c = s_[pos_];
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
      ++pos_;
    } else {
      break;
    }
  }
  std::string_view t = s_.substr(start, pos_ - start);
  skip_ws();
  return t;
}

void Cursor::begin_object() {
  ++pos_;
  skip_ws();
}

// Returns false, consuming the '}', at the end of the object. The caller must read or skip each
// member's value before calling again, or that value would be read as the next key.
bool Cursor::next_member(std::string& key) {
  if (s_[pos_] == '}') {
    ++pos_;
    skip_ws();
    return false;
  }
  if (s_[pos_] == ',') {  // the text is valid, so a comma here is always a separator
    ++pos_;
    skip_ws();
  }
  key = read_string();
  ++pos_;  // ':'
  skip_ws();
  return true;
}

void Cursor::begin_array() {
  ++pos_;
  skip_ws();
}

// Returns false, consuming the ']', at the end of the array; otherwise the cursor is left on the
// next element, which the caller must consume.
bool Cursor::next_element() {
  if (s_[pos_] == ']') {
    ++pos_;
    skip_ws();
    return false;
  }
  if (s_[pos_] == ',') {  // the text is valid, so a comma here is always a separator
    ++pos_;
    skip_ws();
  }
  return true;
}

std::string Cursor::describe() const {
  // Works on a copy, so reading the value to describe it leaves the caller's cursor in place. For
  // example, -1.5 is described as "floating point -1.5".
  Cursor c = *this;
  switch (c.peek()) {
    case Type::Null:
      return "null";
    case Type::Bool:
      return c.read_bool() ? "boolean true" : "boolean false";
    case Type::Array:
      return "sequence";
    case Type::Object:
      return "map";
    case Type::String: {
      std::string out = "string ";
      put_string(out, c.read_string());
      return out;
    }
    case Type::Number: {
      std::string_view t = c.read_number_token();
      return std::string(is_integer_token(t) ? "integer " : "floating point ") + std::string(t);
    }
  }
  return "value";
}

// ---- whole texts ------------------------------------------------------------------------------

Result<void> validate(std::string_view text) {
  return Validator(text).run();
}

Args parse_args(std::string text) {
  Args a;
  a.text = std::make_shared<const std::string>(std::move(text));
  std::string_view s = *a.text;
  size_t first = 0;
  while (first < s.size() && is_ws(s[first])) ++first;
  // Text that is empty or only whitespace counts as an empty map of arguments.
  if (first == s.size()) {
    a.valid_object = true;  // no arguments at all
    return a;
  }
  auto v = validate(s);
  if (!v.ok()) {
    a.parse_error = "invalid JSON: " + v.error();
    return a;
  }
  // The cursor starts at the first non-whitespace byte; the member views point into the text held
  // by a.text.
  Cursor c(s, first);
  if (c.peek() != Type::Object) {
    a.parse_error = invalid_type(c, "a map of arguments");
    return a;
  }
  c.begin_object();
  std::string key;
  while (c.next_member(key)) a.members.emplace_back(key, c.raw_value());
  a.valid_object = true;
  return a;
}

// ---- errors ----------------------------------------------------------------------------------

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string invalid_type(const Cursor& at, std::string_view expected) {
  return "invalid type: " + at.describe() + ", expected " + std::string(expected);
}

std::string invalid_length(size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The message always says "integer", since only the integer readers call it.
static std::string invalid_value(std::string_view token, std::string_view expected) {
  return "invalid value: integer " + std::string(token) + ", expected " + std::string(expected);
}

// ---- primitive readers -------------------------------------------------------------------------

Result<std::string> read_text(Cursor& c) {
  if (c.peek() != Type::String) return err(invalid_type(c, "a string"));
  return c.read_string();
}

Result<bool> read_boolean(Cursor& c) {
  if (c.peek() != Type::Bool) return err(invalid_type(c, "a boolean"));
  return c.read_bool();
}

Result<uint64_t> read_u64(Cursor& c) {
  static constexpr std::string_view kExpected = "a non-negative integer";
  if (c.peek() != Type::Number) return err(invalid_type(c, kExpected));
  // read_number_token moves c past the token, so the type error describes the saved position
  // instead. For example, 1.5 gives "invalid type: floating point 1.5, expected a non-negative
  // integer".
  Cursor before = c;
  std::string_view t = c.read_number_token();
  if (!is_integer_token(t)) return err(invalid_type(before, kExpected));
  // A minus sign is a value error, e.g. "invalid value: integer -3, expected a non-negative
  // integer". So is a value above 2^64-1, which from_chars reports as out of range.
  if (t.front() == '-') return err(invalid_value(t, kExpected));
  uint64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return err(invalid_value(t, kExpected));
  return v;
}

Result<size_t> read_size(Cursor& c) {
  // Both types are 64 bits wide, so the cast cannot truncate.
  static_assert(sizeof(size_t) == sizeof(uint64_t), "sizes are 64 bits wide");
  auto v = read_u64(c);
  if (!v.ok()) return std::move(v).take_error();
  return static_cast<size_t>(*v);
}

Result<int64_t> read_i64(Cursor& c) {
  static constexpr std::string_view kExpected = "a 64-bit integer";
  if (c.peek() != Type::Number) return err(invalid_type(c, kExpected));
  Cursor before = c;
  std::string_view t = c.read_number_token();
  if (!is_integer_token(t)) return err(invalid_type(before, kExpected));
  int64_t v = 0;
  // A value outside the int64_t range, such as 9223372036854775808, makes from_chars fail and
  // gives an invalid-value error.
  auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return err(invalid_value(t, kExpected));
  return v;
}

Result<std::vector<std::string>> read_text_list(Cursor& c) {
  if (c.peek() != Type::Array) return err(invalid_type(c, "a sequence"));
  std::vector<std::string> out;
  c.begin_array();
  // The first element that is not a string ends the read with its type error, leaving the cursor
  // inside the array.
  while (c.next_element()) {
    auto s = read_text(c);
    if (!s.ok()) return std::move(s).take_error();
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace qd::json
