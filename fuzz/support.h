// What the fuzz harnesses share: a scratch folder for inputs that the readers take as files, the
// splitting of one input into several parts, and the failure of a property (a crash, so the fuzzer
// keeps the input).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace qd::fuzz {

// This process's own empty folder (on a memory file system where there is one), removed at exit.
const std::filesystem::path& scratch();
// Writes `bytes` to `name` in the scratch folder and gives its path.
std::string put_file(const std::string& name, std::string_view bytes);
// Removes everything in the scratch folder.
void clear_scratch();

// Splits an input at NUL bytes (which no XML text holds) into at most `count` parts; the last part
// keeps any further NUL bytes. Missing parts are empty.
std::vector<std::string_view> split_parts(std::string_view input, size_t count);

// Reads small numbers off the front of an input.
class Bytes {
 public:
  explicit Bytes(std::string_view data) : data_(data) {}
  uint8_t byte() {
    if (data_.empty()) return 0;
    auto b = static_cast<uint8_t>(data_[0]);
    data_.remove_prefix(1);
    return b;
  }
  // Up to `n` bytes (fewer at the end).
  std::string_view take(size_t n) {
    std::string_view out = data_.substr(0, n);
    data_.remove_prefix(out.size());
    return out;
  }
  std::string_view rest() const { return data_; }

 private:
  std::string_view data_;
};

// The bytes as a text that a command can carry: every invalid UTF-8 sequence replaced by U+FFFD (the
// host hands the commands UTF-8 texts only).
std::string as_text(std::string_view bytes);

// A cell of one of the kinds a command can send, its value the text of `value`.
records::Cell cell_of(uint8_t selector, std::string_view value);

// Ends the process with the message when a property does not hold.
void require(bool holds, std::string_view what, std::string_view detail = {});

}  // namespace qd::fuzz
