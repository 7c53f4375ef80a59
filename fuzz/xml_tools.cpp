// The linked copy's package part and tag tools on any text: the first byte chooses the element name,
// the second the attribute; the rest holds, separated by NUL bytes, the XML text, a fragment and the
// edits. The one-pass insertion agrees with its slot form; text edits agree with the pieces form and
// with the plain reading of the rule; an escaped value reads back through the attribute reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/support.h"
#include "link_export/sheet_rewrite.h"
#include "link_export/xml_tools.h"
#include "word_compare/internal/docx_package.h"

namespace {

using namespace qd;

const char* const kNames[] = {"sheets", "sheet", "Relationships", "Relationship", "Types",
                              "row",    "c",     "x:sheets"};
const char* const kAttributes[] = {"name", "r:id", "Id", "Target", "sheetId", "r", "xmlns"};

// The rule as it reads: edits sorted stably by start, each starting no earlier than the last ended.
Result<std::string> plain_edits(std::string_view text, std::vector<link_export::TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const auto& a, const auto& b) { return a.start < b.start; });
  std::string out;
  size_t cursor = 0;
  for (const auto& e : edits) {
    if (e.start < cursor) return err("工作表结构冲突，未导出");
    out.append(text.substr(cursor, e.start - cursor));
    out += e.text;
    cursor = e.end;
  }
  out.append(text.substr(cursor));
  return out;
}

// A value XML can hold as it is: UTF-8 without control characters (which attribute values lose or
// refuse) and without the two non-characters U+FFFE and U+FFFF.
bool plain_value(std::string_view s) {
  if (!word_compare::is_valid_utf8(s)) return false;
  if (s.find("\xEF\xBF\xBE") != std::string_view::npos || s.find("\xEF\xBF\xBF") != std::string_view::npos)
    return false;
  return std::none_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view name = kNames[in.byte() % std::size(kNames)];
  const std::string_view attribute = kAttributes[in.byte() % std::size(kAttributes)];
  auto parts = fuzz::split_parts(in.rest(), 3);
  const std::string_view text = parts[0], fragment = parts[1];

  if (auto tags = link_export::scan_xml_elements(text, name)) {
    for (const auto& tag : *tags) {
      fuzz::require(link_export::tag_local_name(tag.name) == link_export::tag_local_name(name),
                    "a listed tag has the local name asked for");
      (void)link_export::xml_attribute(tag, attribute);
    }
  }

  auto inserted = link_export::insert_before_closing_tag(text, name, fragment);
  auto slot = link_export::find_closing_tag_slot(text, name);
  fuzz::require(inserted.ok() == slot.ok(), "the insertion and its slot agree",
                inserted.ok() ? "" : inserted.error());
  if (inserted.ok()) {
    fuzz::require(*inserted == link_export::fill_closing_tag_slot(text, *slot, fragment),
                  "the insertion is its slot filled");
  } else {
    fuzz::require(inserted.error() == slot.error(), "the insertion and its slot fail alike");
  }

  // Edits: three bytes each (start, length, text length) over the text.
  std::vector<link_export::TextEdit> edits;
  fuzz::Bytes e(parts[2]);
  while (!e.rest().empty() && edits.size() < 16) {
    const size_t start = text.empty() ? 0 : e.byte() % (text.size() + 1);
    const size_t end = std::min(text.size(), start + e.byte() % 8);
    edits.push_back({std::string(e.take(e.byte() % 4)), start, end});
  }
  auto applied = link_export::apply_text_edits(text, edits);
  auto expected = plain_edits(text, edits);
  auto sorted = edits;
  auto pieces = link_export::text_edit_pieces(text, sorted);
  fuzz::require(applied.ok() == expected.ok() && applied.ok() == pieces.ok(),
                "text edits refuse the same overlaps");
  if (applied.ok()) {
    std::string joined;
    for (auto p : *pieces) joined += p;
    fuzz::require(*applied == *expected && joined == *applied, "text edits give the text the rule gives");
  }

  if (plain_value(fragment)) {
    const std::string tag_text = "<a v=\"" + link_export::xml_escape(fragment) + "\"/>";
    auto tags = link_export::scan_xml_elements(tag_text, "a");
    fuzz::require(tags.ok() && tags->size() == 1, "an escaped value makes a well-formed tag", tag_text);
    auto value = link_export::xml_attribute(tags->front(), "v");
    fuzz::require(value.ok() && *value == std::optional<std::string>(std::string(fragment)),
                  "an escaped value reads back", tag_text);
  }
  fuzz::require(link_export::qualified_name_prefix(name) + std::string(link_export::tag_local_name(name)) ==
                    std::string(name),
                "a name is its prefix and its local name");
  return 0;
}
