// One forward pass of the streaming XML reader over a text, reporting tags with their byte spans.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qd::link_export::internal {

class XmlEvents {
 public:
  virtual ~XmlEvents() = default;
  // A start tag or an empty element; `atts` is the reader's name/value array (null-terminated).
  // [begin, end) is the tag's byte span in the text.
  virtual void on_start(std::string_view qname, const char** atts, size_t begin, size_t end,
                        bool empty) = 0;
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

// The value of an attribute of exactly that name in a reader's attribute array, or null.
const char* find_attribute(const char** atts, std::string_view name);

}  // namespace qd::link_export::internal
