/*
 * Reads the package-level parts of a workbook out of a zip archive. The package relationships name
 * the workbook part, and that part's own relationships turn each sheet's id into an entry name and
 * name the shared-strings and styles parts. Every part goes through stream_text, which finds the
 * entry, refuses an oversized declared size, decodes the bytes to UTF-8 and feeds them to an
 * XmlParser or XmlStream, checking for cancellation on each chunk. Shared strings are read only as
 * far as the last index a sheet uses. DateStyles reads the cell formats lazily under its mutex,
 * keeping a Reading between calls so that each copy continues where the last one stopped.
 */
#include "workbook_io/internal/package_parts.h"

#include <map>
#include <memory>
#include <unordered_map>

#include "workbook_io/internal/cell_text.h"
#include "workbook_io/internal/part_decoder.h"
#include "workbook_io/internal/xml_parser.h"
#include "workbook_io/internal/xml_stream.h"

namespace qd::workbook_io::internal {

namespace {

// The last segment of a relationship type: ".../relationships/worksheet" gives "worksheet", a type
// with no slash is kept whole, and a null type gives "".
std::string rel_type_suffix(const char* type) {
  std::string_view t = type ? type : "";
  size_t slash = t.rfind('/');
  return std::string(slash == std::string_view::npos ? t : t.substr(slash + 1));
}

struct Relationship {
  std::string target;
  std::string type;
};

// A repeated Id overwrites the earlier entry in by_id, while in_order keeps every relationship, so
// the first-match searches in read_workbook_info follow document order.
struct Relationships {
  std::map<std::string, Relationship> by_id;
  std::vector<Relationship> in_order;
};

class RelsParser : public XmlParser {
 public:
  explicit RelsParser(std::string part, std::string source)
      : XmlParser(std::move(part)), source_(std::move(source)) {}
  Relationships rels;

 protected:
  // External relationships are skipped, and so are those without an Id or a Target. Targets are
  // resolved against the source part, so "worksheets/sheet1.xml" from "xl/workbook.xml" becomes
  // "xl/worksheets/sheet1.xml".
  void on_start(std::string_view name, const char** atts) override {
    if (name != "Relationship") return;
    const char* mode = attr(atts, "TargetMode");
    if (mode && std::string_view(mode) == "External") return;
    const char* id = attr(atts, "Id");
    const char* target = attr(atts, "Target");
    if (!id || !target) return;
    Relationship r{resolve_target(source_, target), rel_type_suffix(attr(atts, "Type"))};
    rels.by_id[id] = r;
    rels.in_order.push_back(std::move(r));
  }
  void on_end(std::string_view) override {}

 private:
  std::string source_;
};

class WorkbookParser : public XmlParser {
 public:
  using XmlParser::XmlParser;
  struct Sheet {
    std::string name;
    std::string rel;
  };
  std::vector<Sheet> sheets;
  bool date1904 = false;

 protected:
  void on_start(std::string_view name, const char** atts) override {
    if (!root_seen_) {
      // The package's main part may be a document of another kind (a renamed Word file, say).
      root_seen_ = true;
      if (name != "workbook") return fail("缺少工作簿部件（“" + part() + "”不是工作簿）");
    }
    if (name == "sheet") {
      const char* n = attr(atts, "name");
      const char* id = prefixed_attr(atts, "id");
      if (!n) return fail(part() + "：工作表缺少名称");
      // A sheet without a relationship id gets "", which matches no relationship, so its part and
      // type stay empty.
      sheets.push_back({n, id ? id : ""});
    } else if (name == "workbookPr") {
      const char* d = attr(atts, "date1904");
      // Only "1" or "true" set the flag; any other value, "0" included, clears it, and a later
      // workbookPr overrides an earlier one.
      date1904 = d && (std::string_view(d) == "1" || std::string_view(d) == "true");
    }
  }
  void on_end(std::string_view) override {}

 private:
  bool root_seen_ = false;
};

// The used shared strings, in index order: their texts stored, or only measured.
class SharedStringsEvents : public RowEvents {
 public:
  SharedStringsEvents(engine::TextWriter* writer, const UsedStrings& used, const StringBudget& budget)
      : writer_(writer), used_(used), budget_(budget) {}
  SharedStrings strings;

  // strings.count is the index of the si being opened, so it decides whether this string is used.
  // phonetic_ counts open rPh elements, so a t nested in one is not collected.
  void on_start(std::string_view name, const char**) override {
    if (name == "si") {
      in_si_ = true;
      wanted_ = used_.has(strings.count);
      text_.clear();
    } else if (name == "rPh") {
      ++phonetic_;  // phonetic guides are not part of the text
    } else if (name == "t" && in_si_ && phonetic_ == 0) {
      in_t_ = true;
    }
  }
  void on_end(std::string_view name) override {
    if (name == "t") {
      in_t_ = false;
    } else if (name == "rPh") {
      if (phonetic_ > 0) --phonetic_;
    } else if (name == "si" && in_si_) {
      in_si_ = false;
      if (wanted_) {
        decode_escapes(text_);
        if (longer_than_limit(text_)) {
          strings.too_long = strings.count;
          return stop();
        }
        if (budget_.counted && budget_.counted->has(strings.count)) {
          strings.counted += text_.size();
          if (budget_.bytes && strings.counted > budget_.bytes) {
            strings.over_budget = true;
            return stop();
          }
        }
        if (writer_) strings.texts.push_back(writer_->add(text_));
      }
      // Nothing after the last string the sheet uses is read.
      if (strings.count++ == used_.last()) stop();
    }
  }
  bool wants_text() const override { return in_t_ && wanted_; }
  // The bound is 32767 × 14 = 458738 bytes of raw text, escapes included. It is checked while the
  // text grows, so one huge string is cut short before it is held whole.
  void on_text(std::string_view s) override {
    text_.append(s);
    // No character takes more than two escapes of seven bytes: past that the text is too long,
    // whatever follows, and the reading ends here.
    if (text_.size() > kMaxCellChars * 14) {
      strings.too_long = strings.count;
      stop();
    }
  }
  bool done() const override { return stopped_; }

 private:
  static constexpr size_t kMaxCellChars = 32767;
  // This counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, 32768
  // three-byte characters are 98304 bytes, which makes 32768 characters and is too long. A byte
  // length within the limit never needs the count.
  static bool longer_than_limit(std::string_view text) {
    if (text.size() <= kMaxCellChars) return false;
    size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    return chars > kMaxCellChars;
  }
  void stop() { stopped_ = true; }

  engine::TextWriter* writer_;
  const UsedStrings& used_;
  const StringBudget& budget_;
  std::string text_;
  bool in_si_ = false;
  bool in_t_ = false;
  bool wanted_ = false;
  bool stopped_ = false;
  int phonetic_ = 0;
};

// atts is a null-terminated list of name/value pairs, and the first matching name wins.
const char* attr_of(const char** atts, std::string_view name) {
  for (size_t i = 0; atts[i]; i += 2) {
    if (name == atts[i]) return atts[i + 1];
  }
  return nullptr;
}

// The date flags of the cell formats (the cellXfs), as far as they are read: the number formats are
// taken in, every other section is passed over unread.
class StylesEvents : public RowEvents {
 public:
  XmlStream* xml = nullptr;
  std::vector<uint8_t> flags;
  bool complete = false;  // the cell formats have all been read

  // Depth 1 is the root, 2 a section, 3 an entry. Unwanted sections and every depth-3 element have
  // their content skipped, so nested children never reach this handler. numFmts must come before
  // cellXfs for its custom ids to be known; an xf whose id has no custom code falls back to the
  // built-in ids, and a missing or non-numeric id reads as 0.
  void on_start(std::string_view name, const char** atts) override {
    ++depth_;
    if (depth_ == 2) {
      section_ = name == "numFmts" ? Section::formats : name == "cellXfs" ? Section::cells : Section::other;
      if (section_ == Section::other) xml->skip_content();
      return;
    }
    if (depth_ != 3) return;
    if (section_ == Section::formats && name == "numFmt") {
      const char* id = attr_of(atts, "numFmtId");
      const char* code = attr_of(atts, "formatCode");
      if (id && code) custom_[static_cast<uint32_t>(std::strtoul(id, nullptr, 10))] = date_format_code(code);
    } else if (section_ == Section::cells && name == "xf") {
      const char* id = attr_of(atts, "numFmtId");
      const uint32_t format = id ? static_cast<uint32_t>(std::strtoul(id, nullptr, 10)) : 0;
      auto it = custom_.find(format);
      flags.push_back(it != custom_.end() ? it->second : builtin_date_format(format));
    }
    xml->skip_content();
  }
  void on_end(std::string_view) override {
    // The end of a depth-2 element that was cellXfs marks the flags complete, and done() then
    // stops the stream.
    if (depth_-- == 2 && section_ == Section::cells) complete = true;
  }
  bool wants_text() const override { return false; }
  void on_text(std::string_view) override {}
  bool done() const override { return complete; }

 private:
  enum class Section { other, formats, cells };
  int depth_ = 0;
  Section section_ = Section::other;
  std::unordered_map<uint32_t, bool> custom_;  // numFmtId to date flag
};

Result<Relationships> read_rels(const ZipArchive& zip, const std::string& source, bool required) {
  std::string dir, file = source;
  size_t slash = source.rfind('/');
  if (slash != std::string::npos) {
    dir = source.substr(0, slash + 1);
    file = source.substr(slash + 1);
  }
  std::string rels_part = dir + "_rels/" + file + ".rels";
  RelsParser p(rels_part, source);
  if (!required && !zip.find(rels_part)) return Relationships{};
  QD_TRY(parse_part(zip, rels_part, p));
  return std::move(p.rels);
}

}  // namespace

// For source "xl/worksheets/sheet1.xml" and target "../media/a.png", the joined path is
// "xl/worksheets/../media/a.png" and the result is "xl/media/a.png". A ".." at the top is dropped,
// and so are the empty segments from repeated slashes.
std::string resolve_target(const std::string& source_part, const std::string& target) {
  std::string path;
  if (!target.empty() && target[0] == '/') {
    path = target.substr(1);
  } else {
    size_t slash = source_part.rfind('/');
    path = (slash == std::string::npos ? "" : source_part.substr(0, slash + 1)) + target;
  }
  // Normalise "." and ".." segments; the result is only ever looked up as an entry name.
  std::vector<std::string> segs;
  size_t start = 0;
  // The condition is <= so that the segment after the last slash is handled too; an empty path
  // passes once with an empty segment.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string seg = path.substr(start, end - start);
    if (seg == "..") {
      if (!segs.empty()) segs.pop_back();
    } else if (!seg.empty() && seg != ".") {
      segs.push_back(seg);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& s : segs) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

namespace {

// Streams a part's text to a reader: `feed(data, n, final)` gives its failure, `stopped()` says the
// reader has what it wants. A missing part is an error naming it.
template <class Feed, class Stopped>
Result<void> stream_text(const ZipArchive& zip, const std::string& part, uint64_t limit,
                         const std::atomic<bool>* cancel, const std::function<bool()>& check_rest, Feed feed,
                         Stopped stopped) {
  auto index = zip.find(part);
  if (!index) return err("缺少部件“" + part + "”");
  // What these parts hold stays in memory: refuse sizes no workbook needs before inflating anything.
  if (zip.declared_size(*index) > limit) return err("部件“" + part + "”过大");
  PartDecoder text(part);
  Result<void> parsed = ok();
  // Returning false from the callback ends the inflating early, and the reason is left in parsed.
  QD_TRY(zip.stream(*index, [&](const char* data, size_t n) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      parsed = err("已取消读取");
      return false;
    }
    // Once the reader has what it wants, the rest is only inflated, so that its checksum is checked.
    if (stopped()) return true;
    auto utf8 = text.push(data, n);
    parsed = utf8 ? feed(utf8->data(), utf8->size(), false) : std::move(utf8).take_error();
    // Chunks keep coming only while feeding succeeds and either the reader still wants data or
    // check_rest asks for the rest. Once the reader stops, later chunks return at the stopped()
    // check without being decoded.
    return parsed.ok() && (!stopped() || (check_rest && check_rest()));
  }));
  QD_TRY(parsed);
  // A reader that stopped gets no decoder flush and no final feed; otherwise finish() hands over
  // any bytes the decoder still holds.
  if (stopped()) return ok();
  auto rest = text.finish();
  if (!rest) return std::move(rest).take_error();
  return feed(rest->data(), rest->size(), true);
}

}  // namespace

Result<void> parse_part(const ZipArchive& zip, const std::string& part, XmlParser& parser, uint64_t limit,
                        const std::atomic<bool>* cancel, const std::function<bool()>& check_rest) {
  return stream_text(
      zip, part, limit, cancel, check_rest,
      [&](const char* data, size_t n, bool final) { return parser.feed(data, n, final); },
      [&] { return parser.stopped(); });
}

Result<WorkbookInfo> read_workbook_info(const ZipArchive& zip) {
  // The package relationships name the workbook part; without them the usual name is tried.
  std::string workbook_part = "xl/workbook.xml";
  // When the root relationships are absent or name no officeDocument, "xl/workbook.xml" is used;
  // the first officeDocument found wins.
  if (zip.find("_rels/.rels")) {
    RelsParser root("_rels/.rels", "");
    QD_TRY(parse_part(zip, "_rels/.rels", root));
    for (const auto& r : root.rels.in_order) {
      if (r.type == "officeDocument") {
        workbook_part = r.target;
        break;
      }
    }
  }
  WorkbookParser wb(workbook_part);
  QD_TRY(parse_part(zip, workbook_part, wb));
  auto rels = read_rels(zip, workbook_part, false);
  if (!rels) return std::move(rels).take_error();
  WorkbookInfo info;
  info.date1904 = wb.date1904;
  // Sheets keep the order of the workbook part. An id missing from the relationships leaves both
  // part and type empty.
  for (auto& s : wb.sheets) {
    SheetEntry e{s.name, "", ""};
    auto it = rels->by_id.find(s.rel);
    if (it != rels->by_id.end()) {
      e.part = it->second.target;
      e.type = it->second.type;
    }
    info.sheets.push_back(std::move(e));
  }
  // The first sharedStrings and the first styles relationship in document order are taken, and
  // later ones are ignored.
  for (const auto& r : rels->in_order) {
    if (r.type == "sharedStrings" && info.shared_strings.empty()) info.shared_strings = r.target;
    if (r.type == "styles" && info.styles.empty()) info.styles = r.target;
  }
  return info;
}

Result<void> stream_part(const ZipArchive& zip, const std::string& part, XmlStream& xml, uint64_t limit,
                         const std::atomic<bool>* cancel, const std::function<bool()>& check_rest) {
  return stream_text(
      zip, part, limit, cancel, check_rest,
      [&](const char* data, size_t n, bool final) -> Result<void> {
        // xml.finish() runs only on the final feed, after the decoder's remaining bytes.
        if (!xml.feed(data, n) || (final && !xml.finish())) return err(xml.error());
        return ok();
      },
      [&] { return xml.stopped(); });
}

// Only the first chunk is looked at, and at most 4 of its bytes are fed, just enough for the
// decoder to tell the form; the callback then returns false and the stream's result is ignored.
// For a declared size of 1000, a part that is not passed through is bounded by 1000 / 2 × 3 + 3 =
// 1503 bytes.
uint64_t text_bound(const ZipArchive& zip, uint64_t index) {
  const uint64_t declared = zip.declared_size(index);
  // The form is told by the first bytes: a UTF-16 part gives up to three bytes of text for two.
  PartDecoder form(zip.entry_name(index));
  (void)zip.stream(
      index,
      [&](const char* data, size_t n) {
        (void)form.push(data, std::min<size_t>(n, 4));
        return false;
      },
      4096);
  return form.passes_through() ? declared : declared / 2 * 3 + 3;
}

Result<SharedStrings> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                          engine::TextWriter* writer, const UsedStrings& used,
                                          const StringBudget& budget, const std::atomic<bool>* cancel) {
  SharedStringsEvents events(writer, used, budget);
  XmlStream xml(part, events);
  // Past the last string used the part is checked whole, unless a text was refused (or, only
  // measuring, the count passed the budget).
  QD_TRY(stream_part(zip, part, xml, kSharedStringsLimit, cancel,
                     [&] { return writer && !events.strings.too_long && !events.strings.over_budget; }));
  return std::move(events.strings);
}

// Holds everything that must outlive one call to advance: the archive handle, the entry reader,
// the decoder, the events and a 64 KiB buffer. events is declared before xml because xml is built
// with a reference to it, and its xml pointer is set once xml exists.
struct DateStyles::Reading {
  ZipArchive zip;
  platform::ZipEntryReader entry;
  PartDecoder decoder;
  StylesEvents events;
  XmlStream xml;
  std::unique_ptr<char[]> piece;
  Reading(ZipArchive z, platform::ZipEntryReader e, const std::string& part)
      : zip(std::move(z)), entry(std::move(e)), decoder(part), xml(part, events), piece(new char[kPiece]) {
    events.xml = &xml;
  }
  static constexpr size_t kPiece = 64 * 1024;
};

// With no styles part, complete_ starts true, so advance returns at once and no cell is a date by
// its style.
DateStyles::DateStyles(std::string path, std::string part, std::string prefix,
                       const std::atomic<bool>* cancel)
    : path_(std::move(path)),
      part_(std::move(part)),
      prefix_(std::move(prefix)),
      cancel_(cancel),
      complete_(part_.empty()) {}

DateStyles::~DateStyles() = default;

// A failure is kept: once failure_ is set, every later call returns false without reading, and the
// partial reading is released. On success, every flag known so far is copied, which may be more
// than `want`.
bool DateStyles::copy(size_t want, std::vector<uint8_t>& flags, bool& complete) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return false;
  if (auto read = advance(want); !read) {
    failure_ = prefix_ + read.error();
    reading_.reset();
    return false;
  }
  flags = flags_;
  complete = complete_;
  return true;
}

std::string DateStyles::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

// On first use, this opens its own archive from path_. Pieces are read until `want` flags are
// known or the cell formats end, and after each piece the new flags are moved from the events into
// flags_.
Result<void> DateStyles::advance(size_t want) {
  if (complete_ || flags_.size() >= want) return ok();
  if (!reading_) {
    auto zip = ZipArchive::open(path_);
    if (!zip) return std::move(zip).take_error();
    auto index = zip->find(part_);
    if (!index) {
      complete_ = true;  // (a part named but missing: no cell is a date by its style)
      return ok();
    }
    auto entry = zip->open_entry(*index);
    if (!entry) return std::move(entry).take_error();
    reading_ = std::make_unique<Reading>(std::move(*zip), std::move(*entry), part_);
  }
  Reading& r = *reading_;
  while (flags_.size() < want && !r.events.complete) {
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) return err(kCancelled);
    auto n = r.entry.read(r.piece.get(), Reading::kPiece);
    if (!n) return std::move(n).take_error();
    // A read of 0 bytes is the end of the entry: the decoder and the XML stream are then finished
    // instead of fed.
    Result<std::string_view> utf8 = *n ? r.decoder.push(r.piece.get(), *n) : r.decoder.finish();
    if (!utf8) return std::move(utf8).take_error();
    if (!r.xml.feed(utf8->data(), utf8->size()) || (*n == 0 && !r.xml.finish())) return err(r.xml.error());
    flags_.insert(flags_.end(), r.events.flags.begin(), r.events.flags.end());
    r.events.flags.clear();
    if (*n == 0) break;
  }
  // The reading ends when cellXfs has closed, or when the entry ran out with fewer than `want`
  // flags. Otherwise reading_ stays open so that the next call goes on from this point.
  if (r.events.complete || flags_.size() < want) {
    // The cell formats are all read: what follows them is not looked at.
    complete_ = true;
    reading_.reset();
  }
  return ok();
}

}  // namespace qd::workbook_io::internal
