// The streaming reader of the shared strings and styles parts. The first bytes give the size of the
// pieces the part arrives in, what the receiver asks for (text everywhere or only in t and v elements;
// whether the content of rPh and extLst elements is passed over) and after how many tags it is done;
// the rest is the part. However the part is cut, the receiver gets the same events (a text may come in
// more calls) and, read to its end, the part is taken or refused alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/support.h"
#include "workbook_io/internal/xml_stream.h"

namespace {

using namespace qd::workbook_io::internal;

struct Options {
  bool text_everywhere = false;
  bool skip_some = false;
  size_t done_after = 0;  // 0: never done
};

// Writes every event into a log; texts that follow one another are joined. Only tags count towards
// the receiver's end, so that it does not depend on the calls a text comes in.
class Log : public RowEvents {
 public:
  Log(const Options& options, XmlStream*& stream) : options_(options), stream_(stream) {}
  void on_start(std::string_view name, const char** atts) override {
    count();
    log += "<" + std::string(name);
    for (const char** a = atts; *a; a += 2) log += " " + std::string(a[0]) + "=" + std::string(a[1]) + ";";
    log += ">";
    in_text_ = name == "t" || name == "v";
    if (options_.skip_some && (name == "rPh" || name == "extLst")) stream_->skip_content();
  }
  void on_end(std::string_view name) override {
    count();
    log += "</" + std::string(name) + ">";
    in_text_ = false;
  }
  bool wants_text() const override { return options_.text_everywhere || in_text_; }
  void on_text(std::string_view text) override {
    if (!text_open_) log += '|';
    log += text;
    text_open_ = true;
  }
  bool done() const override { return options_.done_after != 0 && events_ >= options_.done_after; }

  std::string log;

 private:
  void count() {
    ++events_;
    text_open_ = false;
    log += '|';
  }
  const Options& options_;
  XmlStream*& stream_;
  bool in_text_ = false;
  bool text_open_ = false;
  size_t events_ = 0;
};

struct Outcome {
  bool ok;
  std::string error;
  std::string log;
};

Outcome read(std::string_view part, size_t step, const Options& options) {
  XmlStream* stream = nullptr;
  Log log(options, stream);
  XmlStream xml("xl/sharedStrings.xml", log);
  stream = &xml;
  bool ok = true;
  for (size_t at = 0; ok && at < part.size() && !xml.stopped(); at += step) {
    const std::string piece(part.substr(at, step));  // a block of its own, so a read past it is seen
    ok = xml.feed(piece.data(), piece.size());
  }
  if (ok && !xml.stopped()) ok = xml.finish();
  return {ok, ok ? std::string() : xml.error(), log.log};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qd::fuzz::Bytes in(std::string_view(reinterpret_cast<const char*>(data), size));
  const size_t step = 1 + in.byte() % 64;
  const uint8_t flags = in.byte();
  Options options;
  options.text_everywhere = flags & 1;
  options.skip_some = flags & 2;
  options.done_after = in.byte() % 32;
  const std::string_view part = in.rest();

  const Outcome whole = read(part, part.size() + 1, options);
  const Outcome pieces = read(part, step, options);
  // The characters of a piece are checked before its markup is read: which fault a part with several
  // is reported by may depend on the cut, and so may the verdict on a part whose receiver is done
  // before its end (the rest of the piece it is done in is checked, later pieces are not).
  if (options.done_after == 0) {
    qd::fuzz::require(whole.ok == pieces.ok, "the verdict does not depend on how the part is cut",
                      whole.error + " / " + pieces.error);
  }
  if (whole.ok) {
    qd::fuzz::require(whole.log == pieces.log, "the events do not depend on how the part is cut",
                      whole.log + "\n" + pieces.log);
  }
  return 0;
}
