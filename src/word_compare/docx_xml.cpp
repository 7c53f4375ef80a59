// Element tree of one XML part over expat (non-namespace mode: names arrive as written, "w:p").
#include <expat.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>

#include "platform/callback_guard.h"
#include "platform/messages.h"
#include "word_compare/internal/docx_xml.h"

namespace qd::word_compare {

std::atomic<bool> word_cancel_flag{false};

namespace {

struct ParserDeleter {
  void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
};

struct Builder {
  XML_Parser parser = nullptr;
  std::string_view xml;
  std::vector<XmlNode> stack;
  // The children of each open element gather here and move into an exactly sized list when it ends,
  // so a part of many elements does not pay for growing every child list.
  std::vector<std::vector<XmlNode>> pending;
  std::string failure;
  bool stopped = false;
  bool in_cdata = false;
  // expat reports an empty-element tag as a start and an end; the end is not an event of its own.
  bool empty_end_pending = false;
  // Blocks the part may still give before the document holds too many, and the open elements inside
  // which a paragraph or table is no block of its own (a paragraph, a table, deleted or moved-away
  // content): the limit is met while the tree is built, not after a tree of millions of paragraphs.
  size_t block_room = 0;
  size_t blocks = 0;
  size_t open_non_block = 0;
  platform::CallbackGuard guard;

  void stop(const char* message) {
    if (stopped) return;
    stopped = true;
    failure = message;
    XML_StopParser(parser, XML_FALSE);
  }
  // True when the build must not go on.
  bool halted() {
    if (stopped) return true;
    if (word_cancel_flag.load(std::memory_order_relaxed)) {
      stop(kCancelledMessage);
      return true;
    }
    return false;
  }
  // The start tag just reported ends in "/>".
  bool current_tag_is_empty() const {
    XML_Index index = XML_GetCurrentByteIndex(parser);
    int count = XML_GetCurrentByteCount(parser);
    if (index < 0 || count < 2) return false;
    size_t end = static_cast<size_t>(index) + static_cast<size_t>(count);
    return end <= xml.size() && xml[end - 2] == '/' && xml[end - 1] == '>';
  }
};

Builder& of(void* user) {
  return *static_cast<Builder*>(user);
}

// The elements that `collect_docx_blocks` makes a block of, and those whose content it never visits.
bool is_block_name(std::string_view n) {
  return n == "p" || n == "tbl";
}
bool hides_blocks(std::string_view n) {
  return is_block_name(n) || n == "del" || n == "moveFrom";
}

void start_element(Builder& b, const XML_Char* name, const XML_Char** atts) {
  if (b.halted()) return;
  bool empty = b.current_tag_is_empty();
  if (!empty && b.stack.size() == kMaxOpenNodes) {
    b.stop("Word 嵌套过深");
    return;
  }
  std::string local = local_name(name);
  if (b.open_non_block == 0 && is_block_name(local) && ++b.blocks > b.block_room) {
    b.stop(kTooManyBlocksMessage);
    return;
  }
  if (!empty && hides_blocks(local)) ++b.open_non_block;
  XmlNode& node = empty ? b.pending[b.stack.size() - 1].emplace_back() : b.stack.emplace_back();
  node.name = std::move(local);
  size_t count = 0;
  while (atts[count] != nullptr) count += 2;
  node.attributes.reserve(count / 2);
  for (size_t i = 0; i < count; i += 2) node.attributes.emplace_back(local_name(atts[i]), atts[i + 1]);
  if (empty) {
    b.empty_end_pending = true;
    return;
  }
  if (b.pending.size() < b.stack.size()) b.pending.resize(b.stack.size());
  b.pending[b.stack.size() - 1].clear();
}

void end_element(Builder& b) {
  if (b.empty_end_pending) {
    b.empty_end_pending = false;
    return;
  }
  if (b.halted()) return;
  if (b.stack.size() < 2) {
    b.stop("XML 结构错误");
    return;
  }
  size_t level = b.stack.size() - 1;
  XmlNode& node = b.stack.back();
  if (hides_blocks(node.name)) --b.open_non_block;
  node.children.assign(std::make_move_iterator(b.pending[level].begin()),
                       std::make_move_iterator(b.pending[level].end()));
  b.pending[level].clear();
  b.pending[level - 1].push_back(std::move(node));
  b.stack.pop_back();
}

void add_text(Builder& b, const XML_Char* s, int len) {
  if (b.halted() || b.in_cdata) return;
  b.stack.back().text.append(s, static_cast<size_t>(len));
}

// The handlers that build the tree allocate: an exception stops the reader and is thrown again once
// it returned.
template <class Work>
void guarded(void* user, Work work) {
  Builder& b = of(user);
  if (!b.guard.run([&] { work(b); })) XML_StopParser(b.parser, XML_FALSE);
}
void on_start(void* user, const XML_Char* name, const XML_Char** atts) {
  guarded(user, [&](Builder& b) { start_element(b, name, atts); });
}
void on_end(void* user, const XML_Char*) {
  guarded(user, [](Builder& b) { end_element(b); });
}
void on_text(void* user, const XML_Char* s, int len) {
  guarded(user, [&](Builder& b) { add_text(b, s, len); });
}

void on_cdata_start(void* user) {
  Builder& b = of(user);
  if (!b.halted()) b.in_cdata = true;
}
void on_cdata_end(void* user) {
  Builder& b = of(user);
  if (!b.halted()) b.in_cdata = false;
}
void on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  Builder& b = of(user);
  if (!b.halted()) b.stop("不支持包含 DTD 的文档");
}
void on_comment(void* user, const XML_Char*) {
  of(user).halted();
}
void on_pi(void* user, const XML_Char*, const XML_Char*) {
  of(user).halted();
}

// expat reports "&#X41;" or "&#12a;" as a bad token somewhere inside the reference: look back for it.
bool error_inside_char_ref(std::string_view xml, XML_Index index) {
  if (index < 0 || static_cast<size_t>(index) > xml.size()) return false;
  size_t at = static_cast<size_t>(index);
  size_t floor = at > 16 ? at - 16 : 0;
  for (size_t i = at; i-- > floor;) {
    char c = xml[i];
    if (c == '&') return i + 1 < xml.size() && xml[i + 1] == '#';
    bool ref_char = c == '#' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!ref_char) return false;
  }
  return false;
}

// expat refuses an end tag once every element is closed (after the root, or before any) as a bad token
// at its "</"; the tree builder reports that as a structural fault of its own.
bool error_at_stray_end_tag(std::string_view xml, XML_Index index) {
  if (index < 0 || static_cast<size_t>(index) >= xml.size()) return false;
  size_t at = static_cast<size_t>(index);
  if (xml[at] == '/' && at > 0 && xml[at - 1] == '<') return true;
  return xml.compare(at, 2, "</") == 0;
}

}  // namespace

std::string local_name(std::string_view qualified) {
  size_t colon = qualified.rfind(':');
  return std::string(colon == std::string_view::npos ? qualified : qualified.substr(colon + 1));
}

Result<XmlNode> docx_xml_tokenizer(std::string_view xml, size_t block_room) {
  if (word_cancel_flag.load(std::memory_order_relaxed)) return err(kCancelledMessage);
  std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate("UTF-8"));
  if (!parser) return err("XML 解析器无法创建");
  Builder b;
  b.block_room = block_room;
  b.parser = parser.get();
  b.xml = xml;
  b.stack.reserve(kMaxOpenNodes);
  b.stack.emplace_back();
  b.pending.resize(1);
  XML_SetUserData(b.parser, &b);
  XML_SetElementHandler(b.parser, on_start, on_end);
  XML_SetCharacterDataHandler(b.parser, on_text);
  XML_SetCdataSectionHandler(b.parser, on_cdata_start, on_cdata_end);
  XML_SetStartDoctypeDeclHandler(b.parser, on_doctype);
  XML_SetCommentHandler(b.parser, on_comment);
  XML_SetProcessingInstructionHandler(b.parser, on_pi);

  // expat copies what it is given into a buffer of its own: fed in slices, that buffer stays small
  // instead of doubling a 20 MiB part. Byte indexes still count from the start of the part.
  constexpr size_t kSlice = 256 * 1024;
  XML_Status status = XML_STATUS_OK;
  size_t at = 0;
  do {
    size_t n = std::min(kSlice, xml.size() - at);
    bool last = at + n == xml.size();
    status = XML_Parse(b.parser, xml.data() + at, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    b.guard.rethrow();
    at += n;
    if (last) break;
  } while (status == XML_STATUS_OK && !b.stopped);
  if (b.stopped) return err(b.failure);
  if (status != XML_STATUS_OK) {
    XML_Error code = XML_GetErrorCode(b.parser);
    switch (code) {
      case XML_ERROR_UNDEFINED_ENTITY:
        return err("不支持的 XML 实体");
      case XML_ERROR_BAD_CHAR_REF:
        return err("无效字符引用");
      case XML_ERROR_NO_ELEMENTS:
        // Also a part with no element at all: that is an empty tree, not a fault.
        if (b.stack.size() == 1) return XmlNode{};
        return err("XML 不完整");
      case XML_ERROR_UNCLOSED_TOKEN:
      case XML_ERROR_PARTIAL_CHAR:
      case XML_ERROR_UNCLOSED_CDATA_SECTION:
        return err("XML 不完整");
      default:
        break;
    }
    XML_Index at = XML_GetCurrentByteIndex(b.parser);
    if (code == XML_ERROR_INVALID_TOKEN && error_inside_char_ref(xml, at)) return err("无效字符引用");
    if ((code == XML_ERROR_INVALID_TOKEN || code == XML_ERROR_JUNK_AFTER_DOC_ELEMENT) && b.stack.size() < 2 &&
        error_at_stray_end_tag(xml, at))
      return err("XML 结构错误");
    return err(platform::xml_error_text(code) + "（第 " + std::to_string(XML_GetCurrentLineNumber(b.parser)) +
               " 行，第 " + std::to_string(XML_GetCurrentColumnNumber(b.parser) + 1) + " 列）");
  }
  if (b.stack.size() != 1) return err("XML 不完整");
  XmlNode root = std::move(b.stack.front());
  root.children = std::move(b.pending.front());
  return root;
}

}  // namespace qd::word_compare
