// One forward pass of the streaming XML reader over a text, reporting tags with their byte spans.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace qd::link_export::internal {

class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // A start tag or an empty element; `atts` is the reader's name/value array (null-terminated).
  // [begin, end) is the tag's byte span in the text.
  virtual void on_start(std::string_view qname, const char** atts, size_t begin, size_t end, bool empty) = 0;
  // A real end tag (not the end of an empty element).
  virtual void on_end(std::string_view qname, size_t begin, size_t end) = 0;
  // Handlers set this to end the pass early (the pass then succeeds).
  bool stop = false;
  // Handlers set this to end the pass with their own message.
  std::optional<std::string> failure;
};

// A text that may still be arriving: its bytes stay where they are once there.
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual const char* data() const = 0;
  // Waits until more than `have` bytes are there or no more will come; the bytes there now, and
  // whether that is all of them.
  virtual size_t wait_past(size_t have, bool& complete) = 0;
};

// Runs the reader over the whole text; the reader's error text on malformed input.
Result<void> run_xml_events(std::string_view text, XmlEvents& events);
// The same over a text as it arrives.
Result<void> run_xml_events(TextSource& text, XmlEvents& events);

// The reader over a stream made of parts of `text` (`at` is where the part starts in it) and of added
// bytes (no `at`); only tags in parts of the text are reported, with their offsets in the text. The
// error texts carry no position.
struct TextPart {
  std::string_view bytes;
  std::optional<size_t> at;
};
Result<void> run_xml_events(std::string_view text, const std::vector<TextPart>& parts, XmlEvents& events);

// The value of an attribute of exactly that name in a reader's attribute array, or null.
const char* find_attribute(const char** atts, std::string_view name);

}  // namespace qd::link_export::internal
