#include "workbook_io/internal/package_parts.h"

#include <map>
#include <unordered_map>

#include "workbook_io/internal/cell_text.h"
#include "workbook_io/internal/part_decoder.h"
#include "workbook_io/internal/xml_parser.h"

namespace qd::workbook_io::internal {

namespace {

std::string rel_type_suffix(const char* type) {
  std::string_view t = type ? type : "";
  size_t slash = t.rfind('/');
  return std::string(slash == std::string_view::npos ? t : t.substr(slash + 1));
}

struct Relationship {
  std::string target;
  std::string type;
};

struct Relationships {
  std::map<std::string, Relationship> by_id;
  std::vector<Relationship> in_order;
};

class RelsParser : public XmlParser {
 public:
  explicit RelsParser(std::string part, std::string source) : XmlParser(std::move(part)), source_(std::move(source)) {}
  Relationships rels;

 protected:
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
      sheets.push_back({n, id ? id : ""});
    } else if (name == "workbookPr") {
      const char* d = attr(atts, "date1904");
      date1904 = d && (std::string_view(d) == "1" || std::string_view(d) == "true");
    }
  }
  void on_end(std::string_view) override {}

 private:
  bool root_seen_ = false;
};

class SharedStringsParser : public XmlParser {
 public:
  SharedStringsParser(std::string part, engine::TextWriter& writer, const UsedStrings& used)
      : XmlParser(std::move(part)), writer_(writer), used_(used) {}
  SharedStrings strings;

 protected:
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
        strings.texts.push_back(writer_.add(text_));
      }
      // Nothing after the last string the sheet uses is read.
      if (strings.count++ == used_.last()) stop();
    }
  }
  void on_text(std::string_view s) override {
    if (!in_t_ || !wanted_) return;
    text_.append(s);
    // No character takes more than two escapes of seven bytes: past that the text is too long,
    // whatever follows, and the reading ends here.
    if (text_.size() > kMaxCellChars * 14) {
      strings.too_long = strings.count;
      stop();
    }
  }

 private:
  static constexpr size_t kMaxCellChars = 32767;
  static bool longer_than_limit(std::string_view text) {
    if (text.size() <= kMaxCellChars) return false;
    size_t chars = 0;
    for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
    return chars > kMaxCellChars;
  }

  engine::TextWriter& writer_;
  const UsedStrings& used_;
  std::string text_;
  bool in_si_ = false;
  bool in_t_ = false;
  bool wanted_ = false;
  int phonetic_ = 0;
};

class StylesParser : public XmlParser {
 public:
  using XmlParser::XmlParser;
  std::unordered_map<uint32_t, bool> custom;  // numFmtId to date flag
  std::vector<uint32_t> xf_formats;

 protected:
  void on_start(std::string_view name, const char** atts) override {
    if (name == "cellXfs") {
      in_xfs_ = true;
    } else if (name == "numFmts") {
      in_numfmts_ = true;
    } else if (name == "numFmt" && in_numfmts_) {  // a numFmt of a differential format (dxf) is no cell format
      const char* id = attr(atts, "numFmtId");
      const char* code = attr(atts, "formatCode");
      if (id && code) custom[static_cast<uint32_t>(std::strtoul(id, nullptr, 10))] = date_format_code(code);
    } else if (name == "xf" && in_xfs_) {
      const char* id = attr(atts, "numFmtId");
      xf_formats.push_back(id ? static_cast<uint32_t>(std::strtoul(id, nullptr, 10)) : 0);
    }
  }
  void on_end(std::string_view name) override {
    if (name == "cellXfs") in_xfs_ = false;
    if (name == "numFmts") in_numfmts_ = false;
  }

 private:
  bool in_xfs_ = false;
  bool in_numfmts_ = false;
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

Result<void> parse_part(const ZipArchive& zip, const std::string& part, XmlParser& parser, uint64_t limit,
                        const std::atomic<bool>* cancel, const std::function<bool()>& check_rest) {
  auto index = zip.find(part);
  if (!index) return err("缺少部件“" + part + "”");
  // What these parts hold stays in memory: refuse sizes no workbook needs before inflating anything.
  if (zip.declared_size(*index) > limit) return err("部件“" + part + "”过大");
  PartDecoder text(part);
  Result<void> parsed = ok();
  QD_TRY(zip.stream(*index, [&](const char* data, size_t n) {
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      parsed = err("已取消读取");
      return false;
    }
    // Once the parser has what it wants, the rest is only inflated, so that its checksum is checked.
    if (parser.stopped()) return true;
    auto utf8 = text.push(data, n);
    parsed = utf8 ? parser.feed(*utf8, false) : std::move(utf8).take_error();
    return parsed.ok() && (!parser.stopped() || (check_rest && check_rest()));
  }));
  QD_TRY(parsed);
  if (parser.stopped()) return ok();
  auto rest = text.finish();
  if (!rest) return std::move(rest).take_error();
  return parser.feed(*rest, true);
}

Result<WorkbookInfo> read_workbook_info(const ZipArchive& zip) {
  // The package relationships name the workbook part; without them the usual name is tried.
  std::string workbook_part = "xl/workbook.xml";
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
  for (auto& s : wb.sheets) {
    SheetEntry e{s.name, "", ""};
    auto it = rels->by_id.find(s.rel);
    if (it != rels->by_id.end()) {
      e.part = it->second.target;
      e.type = it->second.type;
    }
    info.sheets.push_back(std::move(e));
  }
  for (const auto& r : rels->in_order) {
    if (r.type == "sharedStrings" && info.shared_strings.empty()) info.shared_strings = r.target;
    if (r.type == "styles" && info.styles.empty()) info.styles = r.target;
  }
  return info;
}

Result<SharedStrings> read_shared_strings(const ZipArchive& zip, const std::string& part, engine::TextWriter& writer,
                                          const UsedStrings& used, const std::atomic<bool>* cancel) {
  SharedStringsParser p(part, writer, used);
  // Past the last string used the part is checked whole, unless a text was refused.
  QD_TRY(parse_part(zip, part, p, kSharedStringsLimit, cancel, [&] { return !p.strings.too_long; }));
  return std::move(p.strings);
}

Result<std::vector<uint8_t>> read_date_styles(const ZipArchive& zip, const std::string& part) {
  StylesParser p(part);
  QD_TRY(parse_part(zip, part, p));
  std::vector<uint8_t> out;
  out.reserve(p.xf_formats.size());
  for (uint32_t id : p.xf_formats) {
    auto it = p.custom.find(id);
    out.push_back(it != p.custom.end() ? it->second : builtin_date_format(id));
  }
  return out;
}

}  // namespace qd::workbook_io::internal
