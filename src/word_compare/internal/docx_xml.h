// The element tree of one XML part of a Word package, and the blocks and warnings taken from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"
#include "records/records.h"

namespace qd::word_compare {

// Set by word_cancel, cleared when a read starts; every tree build tests it before each XML event.
extern std::atomic<bool> word_cancel_flag;

// Most blocks one document may hold.
inline constexpr size_t kMaxBlocks = 10000;
// Most nodes on the builder's stack, the nameless root included (127 open elements).
inline constexpr size_t kMaxOpenNodes = 128;

inline constexpr const char* kCancelledMessage = "已取消读取";
inline constexpr const char* kTooManyBlocksMessage = "内容超过 10000 块";

struct XmlNode {
  std::string name;                                             // local name; empty for the document root
  std::vector<std::pair<std::string, std::string>> attributes;  // local name, resolved value
  std::string text;  // the element's own character data, references resolved
  std::vector<XmlNode> children;
};

// Builds the tree of one XML part (valid UTF-8 text). The root has an empty name. A part that holds
// more paragraph and table blocks than `block_room` (the blocks the document may still take) stops
// with `kTooManyBlocksMessage` at the first block too many.
Result<XmlNode> docx_xml_tokenizer(std::string_view xml, size_t block_room = SIZE_MAX);

// The text after the last colon of a qualified name.
std::string local_name(std::string_view qualified);
// First element of that local name in pre-order (the node itself first), or null.
const XmlNode* find_element(const XmlNode& node, std::string_view name);
// Value of the first attribute with that local name.
std::optional<std::string> attribute_value(const XmlNode& node, std::string_view name);

// Plain text of an element as the comparison sees it.
std::string docx_element_text(const XmlNode& node);
records::WordCell docx_table_cell(const XmlNode& tc);
bool is_heading_style(std::string_view style_id);

// Appends one warning per unsupported element of the subtree (a warning already in the list is not
// added again; the list is sorted and de-duplicated at the end of the read anyway).
void collect_docx_warnings(const XmlNode& node, std::vector<std::string>& warnings);
// Appends the paragraph and table blocks of a part in document order. Stops with
// "内容超过 10000 块" as soon as the document holds more blocks than allowed.
Result<void> collect_docx_blocks(const XmlNode& node, std::string_view part,
                                 std::vector<records::Block>& blocks, std::vector<std::string>& warnings);

}  // namespace qd::word_compare
