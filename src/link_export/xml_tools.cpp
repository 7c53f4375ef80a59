/*
 * Runs expat over UTF-8 text and reports each start and end tag with its byte offsets in the text
 * to an XmlEvents, whether the text is whole, still arriving from another thread, or a stream of
 * parts where some parts are added bytes. On top of that it reads zip entries as size-bounded,
 * UTF-8-checked text, escapes text, applies byte-range edits, collects tags by local name and
 * finds where a fragment goes before a closing tag. Events set stop or failure to halt the parser.
 * A Pass gives the handlers the parser, the text and a guard that keeps an exception until
 * XML_Parse returns. read_large_package_part inflates on one thread while `consume` parses on the
 * caller's, meeting in ArrivingText.
 */
#include "link_export/xml_tools.h"

#include <expat.h>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "link_export/internal/raw_zip.h"
#include "link_export/internal/xml_events.h"
#include "platform/callback_guard.h"
#include "platform/messages.h"
#include "platform/zip_entry.h"

namespace qd::link_export {

namespace internal {

namespace {

// Where the bytes given to the reader came from: each piece of the stream is a piece of the text at
// `real`, or bytes added around it (no `real`), whose tags are not reported.
struct StreamPiece {
  size_t start;  // offset in the stream
  size_t size;
  // When set, the text offset of the piece's first byte, so stream offsets map linearly within a
  // piece.
  std::optional<size_t> real;
};

// Shared by both handlers through the parser's user data; it lives on the stack of run_xml_events
// for the whole parse.
struct Pass {
  XML_Parser parser;
  // What the reported offsets index; start_event reads these bytes to spot "/>", so it must be the
  // text, not the stream.
  const char* text;
  XmlEvents* events;
  const std::vector<StreamPiece>* pieces = nullptr;  // null: the stream is the text
  platform::CallbackGuard guard;  // an exception of the events, thrown again once the reader returned
};

// The offset in the text of the tag at stream offset `at`, or none for a tag of added bytes.
std::optional<size_t> text_offset(const Pass& p, size_t at) {
  if (!p.pieces) return at;
  // Linear search; with pieces {0, 10, real 100} and {10, 5, none}, stream offset 4 maps to 104
  // and offset 12 to none.
  for (const auto& piece : *p.pieces) {
    if (at >= piece.start && at < piece.start + piece.size) {
      if (!piece.real) return std::nullopt;
      return *piece.real + (at - piece.start);
    }
  }
  return std::nullopt;
}

void halt(Pass& p) {
  // XML_FALSE stops for good rather than suspending; XML_Parse then returns an error status, which
  // run_xml_events sorts out by checking failure and stop first.
  XML_StopParser(p.parser, XML_FALSE);
}

void start_event(Pass& p, const char* name, const char** atts) {
  // Callbacks that expat still delivers after a stop or failure, before it halts, are ignored.
  if (p.events->stop || p.events->failure) return;
  auto at = text_offset(p, static_cast<size_t>(XML_GetCurrentByteIndex(p.parser)));
  if (!at) return;
  size_t begin = *at;
  // The end is the begin plus the event's byte count, which maps correctly when the tag lies
  // within one piece.
  size_t end = begin + static_cast<size_t>(XML_GetCurrentByteCount(p.parser));
  // An empty element's tag text ends in "/>"; a start tag's never does.
  bool empty = end - begin >= 2 && p.text[end - 2] == '/' && p.text[end - 1] == '>';
  p.events->on_start(name, atts, begin, end, empty);
  if (p.events->stop || p.events->failure) halt(p);
}

void end_event(Pass& p, const char* name) {
  if (p.events->stop || p.events->failure) return;
  int count = XML_GetCurrentByteCount(p.parser);
  if (count == 0) return;  // the end of an empty element, already reported as one event
  auto at = text_offset(p, static_cast<size_t>(XML_GetCurrentByteIndex(p.parser)));
  if (!at) return;
  size_t begin = *at;
  p.events->on_end(name, begin, begin + static_cast<size_t>(count));
  if (p.events->stop || p.events->failure) halt(p);
}

void XMLCALL start_handler(void* data, const char* name, const char** atts) {
  auto& p = *static_cast<Pass*>(data);
  // When the events threw, the guard keeps the exception and the parser is halted; the caller's
  // guard.rethrow after XML_Parse raises it.
  if (!p.guard.run([&] { start_event(p, name, atts); })) halt(p);
}

void XMLCALL end_handler(void* data, const char* name) {
  auto& p = *static_cast<Pass*>(data);
  if (!p.guard.run([&] { end_event(p, name); })) halt(p);
}

// Frees the parser on every return path of the run functions, the early error returns included.
struct ParserHandle {
  XML_Parser p;
  ~ParserHandle() { XML_ParserFree(p); }
};

}  // namespace

namespace {

// A text that is all there.
class WholeText : public TextSource {
 public:
  explicit WholeText(std::string_view text) : text_(text) {}
  const char* data() const override { return text_.data(); }
  // Never blocks: it reports the whole size as complete, so the loop in run_xml_events just feeds
  // chunks, and only the last one is final.
  size_t wait_past(size_t, bool& complete) override {
    complete = true;
    return text_.size();
  }

 private:
  std::string_view text_;
};

}  // namespace

Result<void> run_xml_events(std::string_view text, XmlEvents& events) {
  WholeText whole(text);
  return run_xml_events(whole, events);
}

Result<void> run_xml_events(TextSource& text, XmlEvents& events) {
  // Offsets are byte offsets into this text, so it is read as UTF-8 whatever its declaration says.
  ParserHandle h{XML_ParserCreate("UTF-8")};
  if (!h.p) return err("XML 解析器无法创建");
  // No pieces: stream offsets are text offsets.
  Pass pass{h.p, text.data(), &events, nullptr, {}};
  XML_SetUserData(h.p, &pass);
  XML_SetElementHandler(h.p, start_handler, end_handler);
  constexpr size_t kChunk = size_t{1} << 20;  // small pieces stay in cache while the reader copies them
  size_t pos = 0;
  for (;;) {
    bool complete = false;
    // Blocks until more than pos bytes are there or the source is done; once done with there ==
    // pos, n is 0 and a final zero-length XML_Parse ends the document.
    const size_t there = text.wait_past(pos, complete);
    // With 3 MiB there, pos advances by 1 MiB per call; the third call is final only if the source
    // reported complete.
    size_t n = std::min(kChunk, there - pos);
    bool last = complete && pos + n == there;
    const XML_Status status =
        XML_Parse(h.p, text.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    // Comes before the status check, so an exception from the events wins over the halt it caused.
    pass.guard.rethrow();
    // A halt also yields an error status, so failure is reported first, then a requested stop
    // counts as success; only other errors are parse errors.
    if (status != XML_STATUS_OK) {
      if (events.failure) return err(*events.failure);
      if (events.stop) return {};
      // Expat's column is zero-based; the line is already one-based.
      return err("XML 格式错误：" + platform::xml_error_text(XML_GetErrorCode(h.p)) + "（第" +
                 std::to_string(XML_GetCurrentLineNumber(h.p)) + "行，第" +
                 std::to_string(XML_GetCurrentColumnNumber(h.p) + 1) + "列）");
    }
    pos += n;
    if (last) break;
  }
  if (events.failure) return err(*events.failure);
  return {};
}

// The stream is the parts' bytes back to back; the tags of parts without `at` are parsed but not
// reported. Parts of 5, 20 and 3 bytes become pieces at stream offsets 0, 5 and 25.
Result<void> run_xml_events(std::string_view text, const std::vector<TextPart>& parts, XmlEvents& events) {
  ParserHandle h{XML_ParserCreate("UTF-8")};
  if (!h.p) return err("XML 解析器无法创建");
  std::vector<StreamPiece> pieces;
  size_t stream = 0;
  for (const auto& part : parts) {
    pieces.push_back({stream, part.bytes.size(), part.at});
    stream += part.bytes.size();
  }
  Pass pass{h.p, text.data(), &events, &pieces, {}};
  XML_SetUserData(h.p, &pass);
  XML_SetElementHandler(h.p, start_handler, end_handler);
  constexpr size_t kChunk = size_t{1} << 20;
  for (size_t k = 0; k < parts.size(); ++k) {
    std::string_view bytes = parts[k].bytes;
    size_t pos = 0;
    // do-while, so an empty part still makes one call; if it is the last part, that call is the
    // final one.
    do {
      size_t n = std::min(kChunk, bytes.size() - pos);
      bool last = k + 1 == parts.size() && pos + n == bytes.size();
      const XML_Status status =
          XML_Parse(h.p, bytes.data() + pos, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
      pass.guard.rethrow();
      if (status != XML_STATUS_OK) {
        if (events.failure) return err(*events.failure);
        if (events.stop) return {};
        // No position is given, since expat's would count stream bytes, added ones included.
        return err("XML 格式错误：" + platform::xml_error_text(XML_GetErrorCode(h.p)));
      }
      pos += n;
    } while (pos < bytes.size());
  }
  if (events.failure) return err(*events.failure);
  return {};
}

// atts is expat's null-terminated name/value array; names are compared as written, prefix
// included.
const char* find_attribute(const char** atts, std::string_view name) {
  for (size_t i = 0; atts[i]; i += 2) {
    if (name == atts[i]) return atts[i + 1];
  }
  return nullptr;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    // Skip ASCII eight bytes at a time where possible.
    if (end - p >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      // A word with any high bit set falls through to the byte-wise checks, starting at its first
      // byte.
      if ((w & 0x8080808080808080ull) == 0) {
        p += 8;
        continue;
      }
    }
    unsigned c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t n;
    // lo and hi bound the first continuation byte: E0 needs A0 or more (no overlong forms), ED at
    // most 9F (no surrogates), F0 at least 90, F4 at most 8F (nothing above U+10FFFF); C0, C1 and
    // F5 or above are refused.
    unsigned lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
      n = 1;
    else if (c == 0xE0)
      n = 2, lo = 0xA0;
    else if (c == 0xED)
      n = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF)
      n = 2;
    else if (c == 0xF0)
      n = 3, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
      n = 3;
    else if (c == 0xF4)
      n = 3, hi = 0x8F;
    else
      return false;
    // A lead byte plus n continuation bytes needs n + 1 bytes; E2 82 at the end has 2 left with n
    // = 2 and is refused.
    if (static_cast<size_t>(end - p) <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (size_t k = 2; k <= n; ++k) {
      if ((p[k] & 0xC0) != 0x80) return false;
    }
    p += n + 1;
  }
  return true;
}

}  // namespace internal

std::string_view tag_local_name(std::string_view name) {
  // rfind, so "a:b:c" gives "c".
  size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

void append_xml_escaped(std::string& out, std::string_view text) {
  // run marks the first byte not yet copied, so stretches without special characters are appended
  // in one piece.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char* rep = nullptr;
    switch (text[i]) {
      case '&':
        rep = "&amp;";
        break;
      case '<':
        rep = "&lt;";
        break;
      case '>':
        rep = "&gt;";
        break;
      case '"':
        rep = "&quot;";
        break;
      case '\'':
        rep = "&apos;";
        break;
      default:
        continue;
    }
    out.append(text.substr(run, i - run));
    out += rep;
    run = i + 1;
  }
  out.append(text.substr(run));
}

std::string xml_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

Result<std::vector<std::string_view>> text_edit_pieces(std::string_view text, std::vector<TextEdit>& edits) {
  // Stable, so edits sharing a start keep their given order; two insertions at one offset come out
  // in that order.
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
  std::vector<std::string_view> pieces;
  pieces.reserve(edits.size() * 2 + 1);
  size_t cursor = 0;
  for (const auto& e : edits) {
    // Edits [2,5) then [4,6) are refused, since 4 < cursor 5; an insertion at 5 after [2,5) is
    // accepted.
    if (e.start < cursor || e.end < e.start || e.end > text.size()) return err("工作表结构冲突，未导出");
    if (e.start > cursor) pieces.push_back(text.substr(cursor, e.start - cursor));
    // A deletion adds no piece and only moves the cursor past the removed bytes.
    if (!e.text.empty()) pieces.push_back(e.text);
    cursor = e.end;
  }
  if (cursor < text.size()) pieces.push_back(text.substr(cursor));
  return pieces;
}

Result<std::string> apply_text_edits(std::string_view text, std::vector<TextEdit> edits) {
  auto pieces = text_edit_pieces(text, edits);
  if (!pieces.ok()) return std::move(pieces).take_error();
  // Sizes are summed first so the output is allocated once.
  size_t total = 0;
  for (auto p : *pieces) total += p.size();
  std::string out;
  out.reserve(total);
  for (auto p : *pieces) out += p;
  return out;
}

namespace {

using internal::zip_error_text;

}  // namespace

namespace {

struct OpenedPart {
  platform::ZipEntryReader file;
  size_t declared;
};

Result<OpenedPart> open_part(zip_t* archive, const std::string& name) {
  zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
  if (index < 0) {
    // The part the package lacks is named, so the user can tell what is damaged.
    if (zip_error_code_zip(zip_get_error(archive)) == ZIP_ER_NOENT)
      return err("工作簿缺少部件 " + name + "，文件可能已损坏");
    return err(platform::zip_archive_error_text(archive));
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &st) != 0)
    return err(platform::zip_archive_error_text(archive));
  // The size must be known both to bound the read and to compare against the bytes actually read.
  if (!(st.valid & ZIP_STAT_SIZE)) return err(zip_error_text(ZIP_ER_INCONS));
  if (st.size > kPartLimit) return err("工作表 XML 过大，暂不支持保留样式导出");
  // The shared entry reader refuses an entry that inflates beyond what it declares without reading it
  // whole, and checks the checksum of an entry read to its end.
  auto file = platform::ZipEntryReader::open(archive, static_cast<zip_uint64_t>(index));
  if (!file) return std::move(file).take_error();
  return OpenedPart{std::move(file).value(), static_cast<size_t>(st.size)};
}

// Reads the opened part into [out, out + declared + 1) (one byte more, to see an entry longer than it
// says), telling `arrived` how many bytes are there after each piece.
Result<size_t> read_part_into(OpenedPart& part, char* out, const std::string& name,
                              const std::function<void(size_t)>& arrived) {
  constexpr size_t kPiece = size_t{4} << 20;
  // One byte beyond the declared size, so an entry longer than it declares is caught without
  // reading it whole.
  const size_t room = part.declared + 1;
  size_t got = 0;
  while (got < room) {
    auto n = part.file.read(out + got, std::min(kPiece, room - got));
    if (!n) return std::move(n).take_error();
    // Zero means the entry ended.
    if (*n == 0) break;
    got += *n;
    if (arrived) arrived(got);
  }
  // A short entry stops early, and a long one fills room and exceeds declared; either fails.
  if (got != part.declared) return err(zip_error_text(ZIP_ER_INCONS));
  // Checked on the whole text once read; a consumer fed through `arrived` gets bytes before this
  // check.
  if (!internal::valid_utf8(std::string_view(out, got))) return err("XML 部件不是有效的 UTF-8 文本：" + name);
  return got;
}

// The bytes of a part being read on another thread.
class ArrivingText : public internal::TextSource {
 public:
  explicit ArrivingText(const char* data) : data_(data) {}
  const char* data() const override { return data_; }
  size_t wait_past(size_t have, bool& complete) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait ends once more than `have` bytes are there or finish was called, so a finished
    // source never blocks.
    changed_.wait(lock, [&] { return there_ > have || done_; });
    complete = done_;
    return there_;
  }
  void arrived(size_t there) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the lock before notifying, so a waiter cannot miss the new count.
      there_ = there;
    }
    changed_.notify_all();
  }
  // No more bytes come; those there stay readable.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

 private:
  const char* data_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t there_ = 0;
  bool done_ = false;
};

}  // namespace

Result<std::string> read_package_part(zip_t* archive, const std::string& name) {
  auto part = open_part(archive, name);
  if (!part.ok()) return std::move(part).take_error();
  std::string out;
  // declared + 1 for the extra byte read_part_into tries; shrunk to the bytes read below.
  out.resize(part->declared + 1);
  auto got = read_part_into(*part, out.data(), name, nullptr);
  if (!got.ok()) return std::move(got).take_error();
  out.resize(*got);
  return out;
}

Result<void> read_large_package_part(zip_t* archive, const std::string& name, internal::LargeText& out,
                                     const std::function<Result<void>(internal::TextSource&)>& consume) {
  auto part = open_part(archive, name);
  if (!part.ok()) return std::move(part).take_error();
  out.allocate(part->declared + 1);
  ArrivingText text(out.data());
  std::optional<Result<size_t>> read;
  auto read_all = [&] {
    // Each piece read moves ArrivingText's count forward, waking the consumer on the other thread.
    read = read_part_into(*part, out.data(), name, [&](size_t there) { text.arrived(there); });
    // Runs after a failed read too, so consume's waits return and it ends on the bytes that
    // arrived.
    text.finish();
  };
  std::thread reader;
  try {
    reader = std::thread(read_all);
  } catch (const std::system_error&) {
    read_all();  // no thread to be had: read first, then consume
  }
  // Parses on this thread while the reader thread is still filling `out`.
  auto consumed = consume(text);
  // Joined before `read` is examined, since the reader thread writes it.
  if (reader.joinable()) reader.join();
  // A read failure wins: the block is freed and the result of consume is dropped.
  if (!read->ok()) {
    out.release();
    return std::move(*read).take_error();
  }
  out.set_size(**read);
  if (!consumed.ok()) return consumed;
  return {};
}

namespace {

ElementTag copy_tag(std::string_view qname, const char** atts) {
  ElementTag tag;
  tag.name = std::string(qname);
  for (size_t i = 0; atts[i]; i += 2) tag.attributes.emplace_back(atts[i], atts[i + 1]);
  return tag;
}

struct ScanEvents : internal::XmlEvents {
  std::string_view name;
  std::vector<ElementTag> tags;
  // Matches by local name, whatever the prefix.
  void on_start(std::string_view qname, const char** atts, size_t, size_t, bool) override {
    if (tag_local_name(qname) == name) tags.push_back(copy_tag(qname, atts));
  }
  void on_end(std::string_view, size_t, size_t) override {}
};

struct InsertEvents : internal::XmlEvents {
  std::string_view name;
  std::string_view text;
  std::optional<ClosingTagSlot> slot;
  // A self-closing match covers the whole tag: before is the tag minus "/>" plus ">", after closes
  // it. "<x:a r=\"1\"/>" gives before "<x:a r=\"1\">" and after "</x:a>".
  void on_start(std::string_view qname, const char**, size_t begin, size_t end, bool empty) override {
    if (!empty || tag_local_name(qname) != name) return;
    ClosingTagSlot s{begin, end, std::string(text.substr(begin, end - begin - 2)), "</"};
    s.before += '>';
    s.after += qname;
    s.after += '>';
    slot = std::move(s);
    // The first matching element decides; the rest of the text is not parsed.
    stop = true;
  }
  void on_end(std::string_view qname, size_t, size_t end) override {
    if (tag_local_name(qname) != name) return;
    // end is one past the closing tag's ">", so the last "</" before it starts that tag; the empty
    // range there puts a fragment just before it.
    size_t at = text.substr(0, end).rfind("</");
    if (at == std::string_view::npos) {
      failure = "XML 结束标记缺失";
      return;
    }
    slot = ClosingTagSlot{at, at, {}, {}};
    stop = true;
  }
};

}  // namespace

Result<std::vector<ElementTag>> scan_xml_elements(std::string_view text, std::string_view name) {
  ScanEvents ev;
  ev.name = name;
  QD_TRY(internal::run_xml_events(text, ev));
  return std::move(ev.tags);
}

Result<std::optional<std::string>> xml_attribute(const ElementTag& tag, std::string_view name) {
  // The reader has already checked the attributes and resolved their references.
  for (const auto& [key, value] : tag.attributes) {
    if (key == name) return std::optional<std::string>(value);
  }
  return std::optional<std::string>();
}

Result<ClosingTagSlot> find_closing_tag_slot(std::string_view text, std::string_view name) {
  InsertEvents ev;
  ev.name = name;
  ev.text = text;
  QD_TRY(internal::run_xml_events(text, ev));
  // Reached when no element of that local name exists.
  if (!ev.slot) return err("工作簿缺少必要的 XML 节点");
  return std::move(*ev.slot);
}

std::string fill_closing_tag_slot(std::string_view text, const ClosingTagSlot& slot,
                                  std::string_view fragments) {
  std::string out;
  // Sized once from all five pieces.
  out.reserve(text.size() + slot.before.size() + fragments.size() + slot.after.size());
  out.append(text.substr(0, slot.start));
  out += slot.before;
  out.append(fragments);
  out += slot.after;
  out.append(text.substr(slot.end));
  return out;
}

Result<std::string> insert_before_closing_tag(std::string_view text, std::string_view name,
                                              std::string_view fragment) {
  auto slot = find_closing_tag_slot(text, name);
  if (!slot.ok()) return std::move(slot).take_error();
  return fill_closing_tag_slot(text, *slot, fragment);
}

}  // namespace qd::link_export
