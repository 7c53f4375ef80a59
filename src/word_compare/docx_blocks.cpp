// Paragraph and table blocks, and the warnings about content the comparison does not cover.
#include <algorithm>
#include <charconv>

#include "word_compare/internal/docx_xml.h"

namespace qd::word_compare {

namespace {

// Appends visible text depth-first. Deleted and moved-from revisions, field instructions and
// text-box contents add nothing. A t element adds its text, tab adds a tab character, and br or cr
// add a newline. Any other element adds its children's text in order.
void append_element_text(const XmlNode& node, std::string& out) {
  std::string_view n = node.name;  // compares lengths before bytes
  if (n == "del" || n == "moveFrom" || n == "instrText" || n == "txbxContent") return;
  // The "tab" elements of a paragraph's tab-stop list are positions, not tab characters.
  if (n == "tabs") return;
  if (n == "t") {
    out += node.text;
  } else if (n == "tab") {
    out += '\t';
  } else if (n == "br" || n == "cr") {
    out += '\n';
  } else {
    for (const XmlNode& child : node.children) append_element_text(child, out);
  }
}

// True when a descendant, not the node itself, is a tbl.
bool subtree_has_table(const XmlNode& node) {
  for (const XmlNode& child : node.children)
    if (child.name == "tbl" || subtree_has_table(child)) return true;
  return false;
}

// Each warning text is stored once, in first-seen order.
void add_warning(std::vector<std::string>& warnings, const char* text) {
  if (std::find(warnings.begin(), warnings.end(), text) == warnings.end()) warnings.emplace_back(text);
}

// The id is the part name, '#', and the block's one-based position in the whole list. For example,
// with two blocks already collected the next is "word/document.xml#3". Numbering runs on from any
// blocks already in the list.
std::string next_id(std::string_view part, const std::vector<records::Block>& blocks) {
  std::string id(part);
  id += '#';
  id += std::to_string(blocks.size() + 1);
  return id;
}

// A paragraph is a heading when an outlineLvl appears anywhere inside it, or when its first pStyle
// has a val that is_heading_style accepts.
records::Block paragraph_block(const XmlNode& p, std::string_view part,
                               const std::vector<records::Block>& blocks,
                               std::vector<std::string>& warnings) {
  bool heading = find_element(p, "outlineLvl") != nullptr;
  if (!heading) {
    if (const XmlNode* style = find_element(p, "pStyle")) {
      std::optional<std::string> val = attribute_value(*style, "val");
      heading = val && is_heading_style(*val);
    }
  }
  if (find_element(p, "numPr") != nullptr) add_warning(warnings, "列表编号尚未还原；正文文字已比较");
  records::Block block;
  block.id = next_id(part, blocks);
  block.kind = "paragraph";
  block.text = docx_element_text(p);
  block.heading = heading;
  return block;
}

// Each tr child becomes a row of its tc children. The text joins cells with " | ", each followed
// by its span and vertical-merge marker, and separates rows with newlines. For example, cells "A"
// (span 1, no merge) and "B" (span 2, "restart") give "A [横跨1;纵并] | B [横跨2;纵并restart]".
records::Block table_block(const XmlNode& tbl, std::string_view part,
                           const std::vector<records::Block>& blocks, std::vector<std::string>& warnings) {
  records::Block block;
  block.id = next_id(part, blocks);
  block.kind = "table";
  bool nested = false;
  for (const XmlNode& tr : tbl.children) {
    if (tr.name != "tr") continue;
    if (!nested && subtree_has_table(tr)) nested = true;
    std::vector<records::WordCell> row;
    for (const XmlNode& tc : tr.children)
      if (tc.name == "tc") row.push_back(docx_table_cell(tc));
    // Every row after the first starts a new line, even a row without cells.
    if (!block.rows.empty()) block.text += '\n';
    for (size_t i = 0; i < row.size(); ++i) {
      if (i > 0) block.text += " | ";
      block.text += row[i].text;
      block.text += " [横跨";
      block.text += std::to_string(row[i].span);
      block.text += ";纵并";
      block.text += row[i].vertical;
      block.text += ']';
    }
    block.rows.push_back(std::move(row));
  }
  if (nested) add_warning(warnings, "嵌套表格未完整比较");
  return block;
}

}  // namespace

// Pre-order search that includes the node itself; returns the first match in document order, or
// nullptr.
const XmlNode* find_element(const XmlNode& node, std::string_view name) {
  if (node.name == name) return &node;
  for (const XmlNode& child : node.children)
    if (const XmlNode* found = find_element(child, name)) return found;
  return nullptr;
}

// The first attribute with that key wins; nullopt when there is none.
std::optional<std::string> attribute_value(const XmlNode& node, std::string_view name) {
  for (const auto& [key, value] : node.attributes)
    if (key == name) return value;
  return std::nullopt;
}

std::string docx_element_text(const XmlNode& node) {
  std::string out;
  append_element_text(node, out);
  return out;
}

// The cell text is its direct p children joined by newlines. The span starts at 1, and a gridSpan
// val replaces it only when the whole value, after one optional plus sign, is decimal digits: "+2"
// gives 2, while "2x" or "" leave 1.
records::WordCell docx_table_cell(const XmlNode& tc) {
  records::WordCell cell;
  bool first = true;
  for (const XmlNode& child : tc.children) {
    if (child.name != "p") continue;
    if (!first) cell.text += '\n';
    first = false;
    append_element_text(child, cell.text);
  }
  cell.span = 1;
  if (const XmlNode* grid = find_element(tc, "gridSpan")) {
    if (std::optional<std::string> val = attribute_value(*grid, "val")) {
      size_t n = 0;
      const char* b = val->data();
      const char* e = b + val->size();
      // The attribute is an XML Schema integer, whose written form may carry a plus sign.
      if (b != e && *b == '+') ++b;
      auto [ptr, ec] = std::from_chars(b, e, n);
      if (b != e && ec == std::errc() && ptr == e) cell.span = n;
    }
  }
  // A vMerge without val counts as "continue"; without vMerge, vertical keeps its default.
  if (const XmlNode* merge = find_element(tc, "vMerge"))
    cell.vertical = attribute_value(*merge, "val").value_or("continue");
  return cell;
}

// Matches "heading" in any ASCII case anywhere in the id, so "Heading1" and "heading 2" both
// count, or the exact bytes of "标题".
bool is_heading_style(std::string_view style_id) {
  std::string lower(style_id);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find("heading") != std::string::npos || style_id.find("标题") != std::string_view::npos;
}

// Walks the whole tree, including below a match, so every kind present adds its warning once.
void collect_docx_warnings(const XmlNode& node, std::vector<std::string>& warnings) {
  std::string_view n = node.name;  // compares lengths before bytes
  if (n == "txbxContent") {
    add_warning(warnings, "文本框未比较");
  } else if (n == "oMath" || n == "oMathPara") {
    add_warning(warnings, "数学公式未比较");
  } else if (n == "altChunk") {
    add_warning(warnings, "外部/HTML 替代内容未比较");
  } else if (n == "drawing" || n == "pict") {
    add_warning(warnings, "图片/形状仅比较包内资源，位置、裁剪及尺寸未比较");
  } else if (n == "ins" || n == "del" || n == "moveFrom" || n == "moveTo") {
    add_warning(warnings, "已有修订按最终正文视图读取；复杂段落/表格属性修订未比较");
  } else if (n == "fldChar") {
    add_warning(warnings, "域使用已缓存文字，不重新计算");
  } else if (n == "commentReference") {
    add_warning(warnings, "批注内容未比较");
  }
  for (const XmlNode& child : node.children) collect_docx_warnings(child, warnings);
}

// Collects p and tbl elements in document order without descending into them, so paragraphs inside
// table cells do not become blocks of their own. Deleted and moved-from subtrees are skipped.
Result<void> collect_docx_blocks(const XmlNode& node, std::string_view part,
                                 std::vector<records::Block>& blocks, std::vector<std::string>& warnings) {
  std::string_view n = node.name;  // compares lengths before bytes
  if (n == "del" || n == "moveFrom") return ok();
  if (n == "p" || n == "tbl") {
    blocks.push_back(n == "p" ? paragraph_block(node, part, blocks, warnings)
                              : table_block(node, part, blocks, warnings));
    // Checked per block so that a part of a million empty paragraphs stops early.
    if (blocks.size() > kMaxBlocks) return err(kTooManyBlocksMessage);
    return ok();
  }
  // The first error, such as too many blocks, stops the walk and is returned.
  for (const XmlNode& child : node.children) QD_TRY(collect_docx_blocks(child, part, blocks, warnings));
  return ok();
}

}  // namespace qd::word_compare
