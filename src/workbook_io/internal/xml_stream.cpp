/*
 * Parses XML by hand from pieces that arrive one by one, passing element starts, ends and text to
 * a RowEvents receiver, which may end the read early or ask to skip an element's content. Each
 * piece is appended to one buffer. run() checks the newly whole UTF-8 characters, then steps
 * through the buffer by mode (content, comment, instruction, CDATA, skip). Anything cut at a
 * piece's end stays in the buffer and is read again from its start once more arrives. Open
 * elements are kept as qualified names laid end to end in one string, with their offsets on a
 * stack, and finish() refuses whatever is left open.
 */
#include "workbook_io/internal/xml_stream.h"

#include <algorithm>
#include <cstring>

namespace qd::workbook_io::internal {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_name_end(char c) {
  return is_space(c) || c == '>' || c == '/' || c == '=';
}

std::string_view local_name(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Where the whole characters of s[0, n) end: a character cut at the end of a piece waits for its rest
// (bytes that begin no character are left to the check, which refuses them).
size_t whole_chars(const char* s, size_t from, size_t n) {
  // Looks back at most four bytes, never before `from`, for the lead byte of the last character; a
  // 3-byte lead followed by only one continuation byte gives n - 2, so both bytes wait.
  for (size_t back = 1; back <= 4 && n >= from + back; ++back) {
    const auto c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;
    const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    return len > back ? n - back : n;
  }
  return n;
}

// The longest reference read: ten characters between "&" and ";" ("&#x010FFFF;").
constexpr size_t kMaxReference = 12;

// Checks the references of text that no receiver reads.
bool references_valid(const char* p, const char* e) {
  // Each reference must close within kMaxReference + 1 bytes of its "&"; it is unescaped in a
  // local copy, so the buffer is left as it was.
  while (const char* amp = static_cast<const char*>(std::memchr(p, '&', static_cast<size_t>(e - p)))) {
    const char* semi =
        static_cast<const char*>(std::memchr(amp, ';', std::min<size_t>(e - amp, kMaxReference + 1)));
    if (!semi) return false;
    char one[kMaxReference + 1];
    const size_t n = static_cast<size_t>(semi - amp) + 1;
    std::memcpy(one, amp, n);
    if (!unescape_xml(one, one + n, true)) return false;
    p = semi + 1;
  }
  return true;
}

const char* find_text(const char* p, const char* e, std::string_view what) {
  const void* hit = memmem(p, static_cast<size_t>(e - p), what.data(), what.size());
  return static_cast<const char*>(hit);
}

}  // namespace

XmlStream::XmlStream(std::string part, RowEvents& events) : part_(std::move(part)), events_(events) {}

// Only the first error is kept. A message that begins with the refusal wording, as the DTD one
// does, stands alone, and any other gets the format-error prefix.
bool XmlStream::fail(std::string_view what) {
  if (error_.empty()) {
    error_ = part_ + "：";
    if (what.starts_with("不允许"))
      error_ += what;
    else
      error_ += "XML格式错误：" + std::string(what);
  }
  return false;
}

XmlStream::Step XmlStream::failed(std::string_view what) {
  fail(what);
  return Step::failed;
}

bool XmlStream::feed(const char* data, size_t n) {
  if (!error_.empty()) return false;
  // Once the receiver is done, later pieces are dropped unread and still count as success.
  if (events_.done() || n == 0) return true;
  buf_.append(data, n);
  return run(false);
}

bool XmlStream::finish() {
  if (!error_.empty()) return false;
  if (events_.done()) return true;
  if (!run(true)) return false;
  if (events_.done()) return true;
  // After run(true) these checks name the construct the input stopped inside.
  if (mode_ == Mode::comment) return fail("注释未结束");
  if (mode_ == Mode::cdata) return fail("CDATA未结束");
  if (mode_ == Mode::instruction) return fail("处理指令未结束");
  if (mode_ == Mode::skip) return fail("元素未闭合");
  if (!buf_.empty()) return fail("标签未结束");
  if (!open_.empty()) return fail("元素未闭合");
  if (!root_seen_) return fail("缺少根元素");
  return true;
}

bool XmlStream::run(bool at_end) {
  if (!started_) {
    // A byte-order mark in front of the document is no content.
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    // Fewer than three bytes that could still begin a byte-order mark wait for more input.
    if (buf_.size() < kBom.size() && !at_end && kBom.starts_with(buf_)) return true;
    if (std::string_view(buf_).starts_with(kBom)) buf_.erase(0, kBom.size());
    started_ = true;
  }
  // Before the end, a character cut at the piece's end is left out. Only bytes past checked_ are
  // validated, so each byte is checked once.
  const size_t avail = at_end ? buf_.size() : whole_chars(buf_.data(), checked_, buf_.size());
  if (avail > checked_ && !valid_xml_chars(buf_.data() + checked_, avail - checked_)) {
    return fail("无效的字符或UTF-8字节");
  }
  checked_ = std::max(checked_, avail);
  size_t p = 0;
  while (p < avail && !events_.done()) {
    Step step = Step::done;
    switch (mode_) {
      case Mode::content:
        step = buf_[p] == '<' ? markup(p, avail, at_end) : text(p, avail, at_end);
        break;
      case Mode::comment:
        step = until(p, avail, "-->", at_end);
        break;
      case Mode::instruction:
        step = until(p, avail, "?>", at_end);
        break;
      case Mode::cdata:
        step = until(p, avail, "]]>", at_end);
        break;
      case Mode::skip:
        step = skip(p, avail);
        break;
    }
    if (step == Step::failed) return false;
    if (step == Step::more) break;
  }
  // When the receiver is done, the rest is thrown away. Otherwise the consumed prefix is erased
  // and checked_ moves with it, and the held remainder may not exceed kMaxHeld.
  if (events_.done()) {
    buf_.clear();
    checked_ = 0;
    return true;
  }
  buf_.erase(0, p);
  checked_ -= p;
  if (buf_.size() > kMaxHeld) return fail("标签过长");
  return true;
}

XmlStream::Step XmlStream::text(size_t& p, size_t end, bool at_end) {
  char* base = buf_.data();
  const char* lt = static_cast<const char*>(std::memchr(base + p, '<', end - p));
  const size_t stop = lt ? static_cast<size_t>(lt - base) : end;
  size_t take = stop;
  if (!lt && !at_end) {
    // A line end or a reference cut at the end of the piece waits for its rest.
    if (base[take - 1] == '\r') --take;
    const char* amp = static_cast<const char*>(memrchr(base + p, '&', take - p));
    // Example: a piece ending in "&amp" has no ";" after the "&", so the text stops at the "&" and
    // the reference is read whole with the next piece.
    if (amp && take - static_cast<size_t>(amp - base) <= kMaxReference &&
        !std::memchr(amp, ';', take - static_cast<size_t>(amp - base))) {
      take = static_cast<size_t>(amp - base);
    }
  }
  if (depth() == 0) {
    for (size_t i = p; i < take; ++i) {
      if (!is_space(base[i])) return failed(root_seen_ ? "根元素之后还有内容" : "根元素之前有文本");
    }
  } else if (events_.wants_text()) {
    // Unescaped in place, since text only shrinks, then handed over. When the receiver wants no
    // text, only its references are checked.
    char* e = unescape_xml(base + p, base + take, true);
    if (!e) return failed("无效的实体引用");
    if (e > base + p) events_.on_text(std::string_view(base + p, static_cast<size_t>(e - (base + p))));
  } else if (!references_valid(base + p, base + take)) {
    return failed("无效的实体引用");
  }
  p = take;
  return take < stop ? Step::more : Step::done;
}

XmlStream::Step XmlStream::markup(size_t& p, size_t end, bool at_end) {
  const char* base = buf_.data();
  if (end - p < 2) return Step::more;
  const char c1 = base[p + 1];
  if (c1 == '/') return end_tag(p, end);
  // Processing instructions, the XML declaration among them, are passed over up to "?>".
  if (c1 == '?') {
    mode_ = Mode::instruction;
    p += 2;
    return Step::done;
  }
  if (c1 != '!') return start_tag(p, end);
  // At most nine bytes, the length of "<![CDATA[", are compared. Before the end of input, a short
  // rest that could still grow into one of the openers waits.
  const std::string_view rest(base + p, std::min<size_t>(end - p, 9));
  for (std::string_view open :
       {std::string_view("<!--"), std::string_view("<![CDATA["), std::string_view("<!DOCTYPE")}) {
    if (rest.size() < open.size() && open.starts_with(rest) && !at_end) return Step::more;
    if (!rest.starts_with(open)) continue;
    if (open[2] == 'D') return failed("不允许文档类型定义（DTD）");
    if (open[2] == '[' && depth() == 0) return failed("根元素之外有CDATA");
    mode_ = open[2] == '-' ? Mode::comment : Mode::cdata;
    cr_held_ = false;
    p += open.size();
    return Step::done;
  }
  return failed("无效的声明");
}

XmlStream::Step XmlStream::until(size_t& p, size_t end, std::string_view close, bool at_end) {
  char* base = buf_.data();
  const char* hit = find_text(base + p, base + end, close);
  // Without the end in sight, the last bytes may be its beginning: they wait.
  size_t stop = hit ? static_cast<size_t>(hit - base) : std::max(p, end - std::min(end, close.size() - 1));
  // At the end of input nothing is consumed, so the mode stays open for finish() to report.
  if (at_end && !hit) stop = p;
  // Comment and instruction content is dropped. CDATA text is written back over the buffer with
  // CRLF and lone CR both made LF. A CR that ends the span sets cr_held_, so an LF opening the
  // next span is dropped: "a\r" then "\nb" gives "a\n" and "b".
  if (mode_ == Mode::cdata && events_.wants_text() && stop > p) {
    // Only line ends change inside CDATA.
    char* out = base + p;
    size_t r = p;
    if (cr_held_ && base[r] == '\n') ++r;
    cr_held_ = false;
    for (; r < stop; ++r) {
      if (base[r] != '\r') {
        *out++ = base[r];
        continue;
      }
      *out++ = '\n';
      if (r + 1 < stop && base[r + 1] == '\n')
        ++r;
      else if (r + 1 == stop)
        cr_held_ = true;
    }
    if (out > base + p) events_.on_text(std::string_view(base + p, static_cast<size_t>(out - (base + p))));
  }
  if (!hit) {
    p = stop;
    return Step::more;
  }
  p = stop + close.size();
  mode_ = Mode::content;
  return Step::done;
}

XmlStream::Step XmlStream::end_tag(size_t& p, size_t end) {
  char* base = buf_.data();
  char* name = base + p + 2;
  char* gt = static_cast<char*>(std::memchr(name, '>', static_cast<size_t>(base + end - name)));
  if (!gt) return Step::more;
  char* q = name;
  while (q < gt && !is_name_end(*q)) ++q;
  if (q == name) return failed("结束标签无效");
  for (char* r = q; r < gt; ++r) {
    if (!is_space(*r)) return failed("结束标签无效");
  }
  const std::string_view closed(name, static_cast<size_t>(q - name));
  // The full qualified name, prefix included, must equal the most recently opened one; the
  // receiver gets the local name after the pop.
  if (open_.empty() || std::string_view(names_).substr(open_.back()) != closed) {
    return failed("标签不匹配");
  }
  names_.resize(open_.back());
  open_.pop_back();
  p = static_cast<size_t>(gt - base) + 1;
  events_.on_end(local_name(closed));
  return Step::done;
}

XmlStream::Step XmlStream::start_tag(size_t& p, size_t end) {
  char* base = buf_.data();
  // The tag is read whole before anything of it is changed: one cut at the end of a piece is read
  // again from its start once the rest has come.
  size_t i = p + 1;
  const size_t name_begin = i;
  while (i < end && !is_name_end(base[i])) ++i;
  if (i >= end) return Step::more;
  if (i == name_begin || base[i] == '=') return failed("开始标签无效");
  const size_t name_end = i;
  spans_.clear();
  bool empty = false;
  for (;;) {
    while (i < end && is_space(base[i])) ++i;
    if (i >= end) return Step::more;
    if (base[i] == '>') {
      ++i;
      break;
    }
    if (base[i] == '/') {
      if (i + 1 >= end) return Step::more;
      if (base[i + 1] != '>') return failed("开始标签无效");
      empty = true;
      i += 2;
      break;
    }
    const size_t an = i;
    while (i < end && !is_name_end(base[i])) ++i;
    if (i >= end) return Step::more;
    if (i == an) return failed("属性无效");
    const size_t an_end = i;
    while (i < end && is_space(base[i])) ++i;
    if (i >= end) return Step::more;
    if (base[i] != '=') return failed("属性无效");
    ++i;
    while (i < end && is_space(base[i])) ++i;
    if (i >= end) return Step::more;
    const char quote = base[i];
    if (quote != '"' && quote != '\'') return failed("属性值无效");
    ++i;
    const char* close = static_cast<const char*>(std::memchr(base + i, quote, end - i));
    if (!close) return Step::more;
    const size_t vb = i, ve = static_cast<size_t>(close - base);
    i = ve + 1;
    // A byte past the closing quote must be seen, since a value must be followed by blank space,
    // ">" or "/"; "a="1"b="2"" is refused.
    if (i >= end) return Step::more;
    if (!is_space(base[i]) && base[i] != '>' && base[i] != '/') return failed("属性之间缺少空白");
    // Four offsets per attribute, counted from the tag's "<": name start, name end, value start,
    // value end.
    spans_.insert(spans_.end(), {static_cast<uint32_t>(an - p), static_cast<uint32_t>(an_end - p),
                                 static_cast<uint32_t>(vb - p), static_cast<uint32_t>(ve - p)});
  }
  if (depth() == 0 && root_seen_) return failed("根元素之后还有内容");
  // Whole: names and values are terminated and unescaped where they lie.
  atts_.clear();
  for (size_t k = 0; k < spans_.size(); k += 4) {
    char* an = base + p + spans_[k];
    // The terminators fit in place. A name's lands on the blank space or "=" after it, and a
    // value, which unescaping never lengthens, is ended at or before its closing quote.
    base[p + spans_[k + 1]] = '\0';
    char* nv = unescape_xml(base + p + spans_[k + 2], base + p + spans_[k + 3], false);
    if (!nv) return failed("属性值无效");
    *nv = '\0';
    atts_.push_back(an);
    atts_.push_back(base + p + spans_[k + 2]);
  }
  // A null-ended list of name and value pointers into the buffer, in the form expat gives its
  // handlers.
  atts_.push_back(nullptr);
  const std::string_view qname(base + name_begin, name_end - name_begin);
  const std::string_view local = local_name(qname);
  root_seen_ = true;
  p = i;
  // A self-closing element is never pushed: its start and end go out together, the end only if the
  // receiver did not finish during the start, and in_empty_ is true while that start runs.
  if (empty) {
    base[name_end] = '\0';
    in_empty_ = true;
    events_.on_start(local, atts_.data());
    in_empty_ = false;
    if (!events_.done()) events_.on_end(local);
    return Step::done;
  }
  open_.push_back(static_cast<uint32_t>(names_.size()));
  names_.append(qname);
  base[name_end] = '\0';
  events_.on_start(local, atts_.data());
  // If the receiver asked to skip during its start handler, it gets no events until the end tag.
  // end_tag then reads that tag, pops the element and reports its end.
  if (skip_requested_) {
    skip_requested_ = false;
    mode_ = Mode::skip;
    skip_close_ = "</";
    skip_close_ += qname;
  }
  return Step::done;
}

XmlStream::Step XmlStream::skip(size_t& p, size_t end) {
  const char* base = buf_.data();
  const std::string_view close = skip_close_;
  for (;;) {
    // Looks for "</" plus the qualified name, then optional blank space and ">". When skipping
    // "row", "</rows>" does not match, and the search resumes one byte past it.
    const char* hit = static_cast<const char*>(memmem(base + p, end - p, close.data(), close.size()));
    if (!hit) {
      // The last bytes may begin the end tag: they wait.
      p = std::max(p, end - std::min(end - p, close.size() - 1));
      return Step::more;
    }
    // The end tag of the element: "</", its name, then blank space and ">".
    size_t after = static_cast<size_t>(hit - base) + close.size();
    while (after < end && is_space(base[after])) ++after;
    // Blank space that runs to the piece's end leaves the match undecided, so the read waits from
    // the "</".
    if (after >= end) {
      p = static_cast<size_t>(hit - base);
      return Step::more;
    }
    if (base[after] == '>') {
      p = static_cast<size_t>(hit - base);
      mode_ = Mode::content;
      return Step::done;
    }
    p = static_cast<size_t>(hit - base) + 1;
  }
}

}  // namespace qd::workbook_io::internal
