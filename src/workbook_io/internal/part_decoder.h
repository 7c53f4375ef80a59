// The bytes of an XML part as UTF-8, whatever Unicode form the writer chose: a UTF-8 part passes
// through untouched (no copy), a UTF-16 part (with a byte-order mark, or without one, recognised by
// its "<" written in UTF-16) is decoded piece by piece. The XML parsers read UTF-8 only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qd::workbook_io::internal {

class PartDecoder {
 public:
  // `part` names the part in messages.
  explicit PartDecoder(std::string part) : part_(std::move(part)) {}

  // The UTF-8 text of the next bytes of the part (possibly empty while the first bytes are looked
  // at); the view lasts until the next call.
  Result<std::string_view> push(const char* data, size_t size);
  // The rest at the end of the part; an odd byte or a lone surrogate left over is an error.
  Result<std::string_view> finish();
  // True once the part is known to be UTF-8: from then on push() gives its input back unchanged.
  bool passes_through() const { return form_ == Form::utf8; }

 private:
  enum class Form { unknown, utf8, utf16le, utf16be };
  Result<std::string_view> decode(std::string_view bytes);
  Result<std::string_view> detect();

  std::string part_;
  Form form_ = Form::unknown;
  std::string head_;   // the first bytes, until the form is known
  std::string out_;    // decoded UTF-8
  std::string carry_;  // an odd byte left from the previous piece
  uint32_t high_ = 0;  // a high surrogate waiting for its low half
};

}  // namespace qd::workbook_io::internal
