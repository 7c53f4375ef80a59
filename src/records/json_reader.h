// Reading command arguments. The argument text is checked once as a whole (`parse_args`); its
// top-level members are kept as raw spans, in text order and with repeated keys kept, and each
// argument is read from its span by a typed reader. So a number beyond 64 bits, or a bad record, fails
// only the argument that holds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace qd::json {

enum class Type { Null, Bool, Number, String, Array, Object };

// Walks a JSON text that `validate` accepted. All readers take a cursor positioned at a value and
// leave it after that value.
class Cursor {
 public:
  explicit Cursor(std::string_view text, size_t pos = 0) : s_(text), pos_(pos) { skip_ws(); }

  Type peek() const;
  bool at_end() const { return pos_ >= s_.size(); }

  // Skips one whole value.
  void skip_value();
  // The raw text of the next value (cursor moves past it).
  std::string_view raw_value();

  bool read_bool();
  void read_null();
  std::string read_string();
  // The number token as written (e.g. "-1", "2.0", "1e3").
  std::string_view read_number_token();

  // Objects: begin_object(); while (next_member(key)) { ...read or skip value... }
  void begin_object();
  bool next_member(std::string& key);
  // Arrays: begin_array(); while (next_element()) { ...read value... }
  void begin_array();
  bool next_element();

  // A short description of the next value for error texts, e.g. `string "2"`, `floating point 2.0`,
  // `integer -1`, `null`, `map`, `sequence`, `boolean true`. The cursor does not move.
  std::string describe() const;

 private:
  void skip_ws();
  std::string_view s_;
  size_t pos_;
};

// Checks that `text` is one JSON value with only white space around it; the error names the fault.
Result<void> validate(std::string_view text);

struct Args {
  bool valid_object = false;   // the text was a JSON object
  std::string parse_error;     // why the text could not be used, when not a valid object
  bool bytes_payload = false;  // the call carried raw bytes, not JSON
  std::vector<std::pair<std::string, std::string_view>> members;  // top-level members in text order
  // Owns the text the spans point into; held on the heap so that moving or copying the `Args` (a
  // short text lives inside a std::string itself) never leaves the spans dangling.
  std::shared_ptr<const std::string> text;
};

// Parses the argument text of one call. An empty text means an empty object.
Args parse_args(std::string text);

// ---- reading errors (the dispatcher adds the key and the command) -----------------------------------
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
std::string invalid_type(const Cursor& at, std::string_view expected);
std::string invalid_length(size_t length, std::string_view expected);

// ---- readers of the argument types --------------------------------------------------------------
Result<std::string> read_text(Cursor& c);
Result<bool> read_boolean(Cursor& c);
Result<uint64_t> read_u64(Cursor& c);
Result<size_t> read_size(Cursor& c);
Result<int64_t> read_i64(Cursor& c);
Result<std::vector<std::string>> read_text_list(Cursor& c);

}  // namespace qd::json
