/*
 * Turns a part's bytes into UTF-8 piece by piece: push() gathers the first four bytes, detect()
 * picks the form, and later calls hand UTF-8 input straight back or run decode(). An odd trailing
 * byte (carry_) and an unpaired high surrogate (high_) wait for the next piece, and finish()
 * refuses either.
 */
#include "workbook_io/internal/part_decoder.h"

#include "workbook_io/internal/cell_text.h"

namespace qd::workbook_io::internal {

Result<std::string_view> PartDecoder::push(const char* data, size_t size) {
  if (form_ == Form::utf8) return std::string_view(data, size);
  if (form_ != Form::unknown) return decode(std::string_view(data, size));
  head_.append(data, size);
  // Four bytes are gathered before deciding; finish() decides on fewer when the part is shorter.
  if (head_.size() < 4) return std::string_view();
  return detect();
}

Result<std::string_view> PartDecoder::finish() {
  std::string_view rest;
  if (form_ == Form::unknown) {
    auto r = detect();
    if (!r) return r;
    rest = *r;
  }
  // A part that ends inside a unit, or between the two halves of a surrogate pair, is invalid.
  if (!carry_.empty() || high_ != 0) return err(part_ + "：UTF-16文本无效");
  return rest;
}

Result<std::string_view> PartDecoder::detect() {
  auto byte = [&](size_t i) { return i < head_.size() ? static_cast<unsigned char>(head_[i]) : -1; };
  size_t skip = 0;
  if (byte(0) == 0xFF && byte(1) == 0xFE) {
    form_ = Form::utf16le;
    skip = 2;
  } else if (byte(0) == 0xFE && byte(1) == 0xFF) {
    form_ = Form::utf16be;
    skip = 2;
  } else if (byte(0) == '<' && byte(1) == 0) {
    // No byte-order mark, but the first "<" in UTF-16 (a NUL byte is no XML in UTF-8).
    form_ = Form::utf16le;
  } else if (byte(0) == 0 && byte(1) == '<') {
    form_ = Form::utf16be;
  } else {
    form_ = Form::utf8;
    // The moved-from head_ is cleared so that its state is known.
    out_ = std::move(head_);
    head_.clear();
    return std::string_view(out_);
  }
  std::string bytes = head_.substr(skip);
  head_.clear();
  head_.shrink_to_fit();
  return decode(bytes);
}

Result<std::string_view> PartDecoder::decode(std::string_view bytes) {
  out_.clear();
  // A unit gives at most 3 UTF-8 bytes and a pair 4 for its 4 input bytes, so 1.5 times the input
  // plus the carried unit fits: 4 bytes give at most 6.
  out_.reserve(bytes.size() + bytes.size() / 2 + 4);
  const bool little = form_ == Form::utf16le;
  auto emit = [&](uint32_t cp) {
    char buf[4];
    char* end = put_utf8(buf, cp);
    out_.append(buf, static_cast<size_t>(end - buf));
  };
  auto take = [&](unsigned char a, unsigned char b) -> bool {
    uint32_t unit = little ? (uint32_t{b} << 8 | a) : (uint32_t{a} << 8 | b);
    if (high_ != 0) {
      if (unit < 0xDC00 || unit > 0xDFFF) return false;
      // For D83D then DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      emit(0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
      high_ = 0;
      return true;
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
      return true;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) return false;
    if (unit < 0x80) {
      out_.push_back(static_cast<char>(unit));
    } else {
      emit(unit);
    }
    return true;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  if (!carry_.empty() && n > 0) {
    // The carried byte and this piece's first byte make one unit.
    if (!take(static_cast<unsigned char>(carry_[0]), p[0])) return err(part_ + "：UTF-16文本无效");
    carry_.clear();
    i = 1;
  }
  for (; i + 1 < n; i += 2) {
    if (!take(p[i], p[i + 1])) return err(part_ + "：UTF-16文本无效");
  }
  if (i < n) carry_.assign(1, static_cast<char>(p[i]));
  return std::string_view(out_);
}

}  // namespace qd::workbook_io::internal
