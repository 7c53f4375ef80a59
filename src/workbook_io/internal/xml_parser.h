// A streaming XML reader over expat in non-namespace mode that refuses document type declarations.
// Element names reach the handlers without their namespace prefix.
#pragma once

#include <expat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/callback_guard.h"
#include "platform/result.h"

namespace qd::workbook_io::internal {

class XmlParser {
 public:
  // `part` names the package part in messages; `positions` adds line and column to them.
  explicit XmlParser(std::string part, bool positions = true);
  virtual ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  Result<void> feed(const char* data, size_t size, bool final);
  Result<void> feed(std::string_view data, bool final) { return feed(data.data(), data.size(), final); }
  // Makes the parser ready for a new document (its buffers are kept).
  void reset();
  // True once a handler called stop() without an error (the caller stopped reading on purpose).
  bool stopped() const { return stopped_; }

 protected:
  virtual void on_start(std::string_view name, const char** atts) = 0;
  virtual void on_end(std::string_view name) = 0;
  virtual void on_text(std::string_view) {}
  // Ends parsing with a message of our own.
  void fail(std::string message);
  // Ends parsing quietly.
  void stop();

  static std::string_view local(const char* name);
  // The value of an attribute by local name, or nullptr.
  static const char* attr(const char** atts, std::string_view name);
  // The value of a prefixed attribute by local name (such as r:id), or nullptr.
  static const char* prefixed_attr(const char** atts, std::string_view name);

  const std::string& part() const { return part_; }

 private:
  void install();
  static void XMLCALL start_cb(void* self, const XML_Char* name, const XML_Char** atts);
  static void XMLCALL end_cb(void* self, const XML_Char* name);
  static void XMLCALL text_cb(void* self, const XML_Char* s, int len);
  static void XMLCALL doctype_cb(void* self, const XML_Char*, const XML_Char*, const XML_Char*, int);
  template <class Work>
  void guarded(Work&& work);

  XML_Parser parser_;
  std::string part_;
  bool positions_;
  std::string error_;
  bool stopped_ = false;
  platform::CallbackGuard guard_;  // an exception of a handler, thrown again by feed()
};

}  // namespace qd::workbook_io::internal
