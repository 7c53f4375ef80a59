// A streaming reader for the workbook parts whose size no sheet bounds (the shared strings, the
// styles): the row scanner's events, given piece by piece as the part is inflated. Long texts go by at
// the speed of a memory search, and a receiver can have the content of an element passed over unread.
// It checks what the row scanner checks (characters, tags and their nesting, references) and, for the
// whole document, one root element with only blank space, comments and processing instructions around
// it; a document type declaration is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook_io/internal/row_scanner.h"

namespace qd::workbook_io::internal {

class XmlStream {
 public:
  // `part` names the part in messages.
  XmlStream(std::string part, RowEvents& events);

  // Takes the next UTF-8 bytes of the part. False when they are not well-formed (see error()); true
  // otherwise, also once the receiver is done (the rest is then not looked at).
  bool feed(const char* data, size_t n);
  // The end of the part: false when the document is not complete.
  bool finish();
  // "part：XML格式错误：..." or "part：不允许文档类型定义（DTD）".
  const std::string& error() const { return error_; }
  // True once the receiver said it is done.
  bool stopped() const { return events_.done(); }

  // Called from on_start: the element's content is passed over unread, to its end tag, which the
  // receiver gets (only its characters are checked: a section no receiver needs costs a memory search,
  // however many elements it holds).
  void skip_content() { skip_requested_ = !in_empty_; }

  // Longest tag, comment or reference held while the rest of it is awaited. For tests.
  static constexpr size_t kMaxHeld = size_t{16} << 20;

 private:
  enum class Mode { content, comment, cdata, instruction, skip };
  enum class Step { done, more, failed };

  size_t depth() const { return open_.size(); }
  bool run(bool at_end);
  Step text(size_t& p, size_t end, bool at_end);
  Step markup(size_t& p, size_t end, bool at_end);
  Step start_tag(size_t& p, size_t end);
  Step end_tag(size_t& p, size_t end);
  Step until(size_t& p, size_t end, std::string_view close, bool at_end);
  Step skip(size_t& p, size_t end);
  bool fail(std::string_view what);
  Step failed(std::string_view what);

  std::string part_;
  RowEvents& events_;
  std::string buf_;     // bytes taken and not yet passed: a construct awaiting its end
  size_t checked_ = 0;  // bytes of buf_ whose characters are checked
  Mode mode_ = Mode::content;
  // The names of the open elements, one after the other, and where each begins.
  std::string names_;
  std::vector<uint32_t> open_;
  bool skip_requested_ = false;  // by the receiver, for the element just started
  std::string skip_close_;       // "</" and the name of the element passed over
  bool started_ = false;         // a byte-order mark in front was looked for
  bool root_seen_ = false;
  bool in_empty_ = false;  // on_start of an empty-element tag
  bool cr_held_ = false;   // a CDATA text ended on a carriage return that a line feed may follow
  std::vector<const char*> atts_;
  std::vector<uint32_t> spans_;  // attribute names and values of the tag being read: begin, end pairs
  std::string error_;
};

}  // namespace qd::workbook_io::internal
