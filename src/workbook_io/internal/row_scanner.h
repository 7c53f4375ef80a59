// A fast in-place scanner for the rows of a worksheet's sheetData: element, attribute and text events
// like the XML reader's, for fragments that hold only elements, text, comments and CDATA sections.
// The buffer is changed in place (names and values are terminated and unescaped where they lie).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qd::workbook_io::internal {

class RowEvents {
 public:
  virtual ~RowEvents() = default;
  // Element names without their prefix; attributes as name, value, ..., nullptr.
  virtual void on_start(std::string_view name, const char** atts) = 0;
  virtual void on_end(std::string_view name) = 0;
  // Whether text is wanted at this point (text elsewhere is skipped unread).
  virtual bool wants_text() const = 0;
  virtual void on_text(std::string_view text) = 0;
  // True once the receiver wants no more events.
  virtual bool done() const = 0;
};

// Scans [data, data+size); false with a message (without the part name) when the bytes are not
// well-formed XML.
bool scan_rows(char* data, size_t size, RowEvents& events, std::string& error);

// Replaces the references and line ends of text (or of an attribute value, whose line ends and tabs
// read as spaces) in [b, e) in place; the new end, or nullptr for a bad reference or a '<'.
char* unescape_xml(char* b, char* e, bool text);

// Checks that bytes are UTF-8 and hold no characters XML forbids.
bool valid_xml_chars(const char* data, size_t size);

}  // namespace qd::workbook_io::internal
