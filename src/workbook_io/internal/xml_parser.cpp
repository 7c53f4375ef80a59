/*
 * Runs expat over a package part fed in pieces and hands each element's start, end and text to the
 * subclass handlers, with element names stripped of their prefix. Handlers end a parse through
 * fail(), which keeps the first message, or stop(), which ends it without error. An exception a
 * handler throws is held by the guard and expat is halted; feed() throws it again once XML_Parse
 * returns. A document type declaration always fails the parse.
 */
#include "workbook_io/internal/xml_parser.h"

#include <cstring>
#include <limits>
#include <new>

#include "platform/messages.h"

namespace qd::workbook_io::internal {

XmlParser::XmlParser(std::string part, bool positions)
    : parser_(XML_ParserCreate("UTF-8")), part_(std::move(part)), positions_(positions) {
  if (!parser_) throw std::bad_alloc();  // the only reason the reader cannot be made
  install();
}

// XML_ParserReset drops the handlers and user data, so reset() must call this again after it.
void XmlParser::install() {
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, start_cb, end_cb);
  XML_SetCharacterDataHandler(parser_, text_cb);
  XML_SetStartDoctypeDeclHandler(parser_, doctype_cb);
}

void XmlParser::reset() {
  XML_ParserReset(parser_, "UTF-8");
  install();
  error_.clear();
  stopped_ = false;
}

XmlParser::~XmlParser() {
  XML_ParserFree(parser_);
}

// Cuts at the first colon, so "x:row" gives "row"; a name without a colon comes back whole.
std::string_view XmlParser::local(const char* name) {
  const char* colon = std::strchr(name, ':');
  return colon ? std::string_view(colon + 1) : std::string_view(name);
}

const char* XmlParser::attr(const char** atts, std::string_view name) {
  for (size_t i = 0; atts[i]; i += 2) {
    if (name == atts[i]) return atts[i + 1];
  }
  return nullptr;
}

// Matches the part after the colon but passes over namespace declarations: for name "r", "xmlns:r"
// is skipped, and for name "id", "r:id" matches.
const char* XmlParser::prefixed_attr(const char** atts, std::string_view name) {
  for (size_t i = 0; atts[i]; i += 2) {
    const char* colon = std::strchr(atts[i], ':');
    if (colon && name == colon + 1 && std::strncmp(atts[i], "xmlns", 5) != 0) return atts[i + 1];
  }
  return nullptr;
}

void XmlParser::fail(std::string message) {
  if (error_.empty()) error_ = std::move(message);
  XML_StopParser(parser_, XML_FALSE);
}

void XmlParser::stop() {
  stopped_ = true;
  XML_StopParser(parser_, XML_FALSE);
}

template <class Work>
void XmlParser::guarded(Work&& work) {
  // Halting here keeps expat from calling more handlers after a handler has thrown.
  if (!guard_.run(work)) XML_StopParser(parser_, XML_FALSE);
}

void XMLCALL XmlParser::start_cb(void* self, const XML_Char* name, const XML_Char** atts) {
  auto* p = static_cast<XmlParser*>(self);
  p->guarded([&] { p->on_start(local(name), atts); });
}
void XMLCALL XmlParser::end_cb(void* self, const XML_Char* name) {
  auto* p = static_cast<XmlParser*>(self);
  p->guarded([&] { p->on_end(local(name)); });
}
void XMLCALL XmlParser::text_cb(void* self, const XML_Char* s, int len) {
  auto* p = static_cast<XmlParser*>(self);
  p->guarded([&] { p->on_text(std::string_view(s, static_cast<size_t>(len))); });
}
void XMLCALL XmlParser::doctype_cb(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  auto* p = static_cast<XmlParser*>(self);
  p->guarded([&] { p->fail(p->part_ + "：不允许文档类型定义（DTD）"); });
}

Result<void> XmlParser::feed(const char* data, size_t size, bool final) {
  if (stopped_) return ok();
  if (!error_.empty()) return err(error_);
  while (true) {
    // XML_Parse takes an int length, so large input goes in pieces of at most half of INT_MAX, and
    // only the last piece carries the final flag.
    size_t n = std::min<size_t>(size, std::numeric_limits<int>::max() / 2);
    bool last = final && n == size;
    XML_Status st = XML_Parse(parser_, data, static_cast<int>(n), last ? XML_TRUE : XML_FALSE);
    // Checked before the status, because any stop makes XML_Parse report an error, which must not
    // be shown as a format error.
    guard_.rethrow();
    if (!error_.empty()) return err(error_);
    if (stopped_) return ok();
    if (st != XML_STATUS_OK) {
      std::string msg = part_ + "：XML格式错误";
      if (positions_) {
        // Expat counts columns from 0.
        msg += "（第" + std::to_string(XML_GetCurrentLineNumber(parser_)) + "行第" +
               std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + "列）";
      }
      msg += "：";
      msg += platform::xml_error_text(XML_GetErrorCode(parser_));
      return err(msg);
    }
    data += n;
    size -= n;
    if (size == 0) return ok();
  }
}

}  // namespace qd::workbook_io::internal
