#include "link_export/sheet_rewrite.h"

#include <locale.h>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "engine/sheet_model.h"
#include "link_export/internal/parallel.h"
#include "link_export/internal/text_util.h"
#include "link_export/internal/xml_events.h"
#include "link_export/xml_tools.h"
#include "platform/big_allocator.h"

namespace qd::link_export {

namespace {

// Column numbers beyond any sheet saturate here, so an absurd reference cannot overflow the scan.
constexpr uint64_t kColumnCap = uint64_t{1} << 40;

uint64_t column_number(std::string_view ref) {
  uint64_t n = 0;
  for (char ch : ref) {
    int d;
    if (ch >= 'A' && ch <= 'Z')
      d = ch - 'A' + 1;
    else if (ch >= 'a' && ch <= 'z')
      d = ch - 'a' + 1;
    else
      break;
    n = std::min(kColumnCap, n * 26 + static_cast<uint64_t>(d));
  }
  return n;
}

std::string_view after_last_colon(std::string_view v) {
  size_t colon = v.rfind(':');
  return colon == std::string_view::npos ? v : v.substr(colon + 1);
}

// Optional sign, digits with an optional decimal point, optional exponent; nothing else.
bool decimal_syntax(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

bool finite_number(std::string_view s) {
  if (!decimal_syntax(s)) return false;
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  double v = 0;
  auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), v);
  if (ec == std::errc() && end == body.data() + body.size()) return std::isfinite(v);
  // Out of range: an underflow is a finite number, an overflow is not. The C locale decides,
  // whatever the process locale says about the decimal separator.
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  std::string copy(s);
  return std::isfinite(strtod_l(copy.c_str(), nullptr, c_locale));
}

bool is_hex(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F') || (ch >= 'a' && ch <= 'f');
}

void append_hex_escape(std::string& out, unsigned code) {
  static const char* kHex = "0123456789ABCDEF";
  out += "_x";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(code >> shift) & 0xF];
  out += '_';
}

void open_tag(std::string& out, std::string_view prefix, std::string_view name) {
  out += '<';
  out += prefix;
  out += name;
}

void close_tag(std::string& out, std::string_view prefix, std::string_view name) {
  out += "</";
  out += prefix;
  out += name;
  out += '>';
}

void attribute(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += value;
  out += '"';
}

Result<void> append_cell(std::string& out, const records::Cell& cell, std::string_view reference,
                         std::string_view prefix, const std::optional<std::string>& style) {
  if (cell.value.size() > kMaxCellChars && internal::utf8_length(cell.value) > kMaxCellChars)
    return err("新增单元格超过 Excel 文本长度限制");
  if (cell.kind == "number") {
    if (!finite_number(cell.value)) return err("新增列存在无效数字");
    open_tag(out, prefix, "c");
    attribute(out, "r", reference);
    out += '>';
    open_tag(out, prefix, "v");
    out += '>';
    append_xml_escaped(out, cell.value);
    close_tag(out, prefix, "v");
    close_tag(out, prefix, "c");
    return {};
  }
  open_tag(out, prefix, "c");
  attribute(out, "r", reference);
  attribute(out, "t", "inlineStr");
  if (style) attribute(out, "s", xml_escape(*style));
  out += '>';
  open_tag(out, prefix, "is");
  out += '>';
  open_tag(out, prefix, "t");
  attribute(out, "xml:space", "preserve");
  out += '>';
  append_cell_text(out, cell.value);
  close_tag(out, prefix, "t");
  close_tag(out, prefix, "is");
  close_tag(out, prefix, "c");
  return {};
}

}  // namespace

// One existing row element of the base sheet. Only the header row's style is ever used, so the scan
// keeps that one style instead of one per row.
struct RowSpan {
  size_t row = 0;
  size_t start = 0;
  size_t content_end = 0;
  size_t end = 0;
  bool self_closing = false;
  size_t name_len = 0;  // length of the element's name as written (it follows the "<" at `start`)
};

struct MasterSheetScan : internal::XmlEvents {
  size_t header = 0;
  std::optional<std::string> header_style;  // style of the last cell met inside the header row
  std::string prefix;
  bool is_protected = false;
  std::vector<RowSpan, platform::BigAllocator<RowSpan>> rows;
  std::optional<RowSpan> open_row;
  uint64_t max_col = 0;
  uint64_t max_row = 0;
  // The whole dimension element, its end tag included when it is written with one.
  std::optional<std::pair<size_t, size_t>> dimension;
  std::optional<size_t> open_dimension;  // start of a dimension start tag whose end tag is still to come
  // For joining the scans of pieces of one sheet: a worksheet element and a header row were met.
  bool saw_worksheet = false;
  bool saw_header_row = false;
  std::optional<size_t> sheet_data_end;
  std::optional<std::pair<size_t, size_t>> empty_sheet_data;
  std::string empty_sheet_data_qname;

  void on_start(std::string_view qname, const char** atts, size_t begin, size_t end, bool empty) override {
    std::string_view local = tag_local_name(qname);
    if (local == "worksheet") {
      prefix = qualified_name_prefix(qname);
      saw_worksheet = true;
    } else if (local == "sheetProtection") {
      is_protected = true;
    } else if (local == "row") {
      const char* r = internal::find_attribute(atts, "r");
      if (!r) {
        failure = "工作表行号缺失";
        return;
      }
      auto number = internal::parse_decimal(r);
      if (!number) {
        failure = "工作表行号无效";
        return;
      }
      RowSpan span{*number, begin, begin, end, empty, qname.size()};
      if (empty)
        rows.push_back(span);
      else
        open_row = span;
      if (!empty && *number == header) {
        header_style.reset();
        saw_header_row = true;
      }
    } else if (local == "c") {
      if (const char* r = internal::find_attribute(atts, "r")) max_col = std::max(max_col, column_number(r));
      if (open_row && open_row->row == header) {
        const char* s = internal::find_attribute(atts, "s");
        header_style = s ? std::optional<std::string>(s) : std::nullopt;
      }
    } else if (local == "mergeCell") {
      if (const char* ref = internal::find_attribute(atts, "ref"))
        max_col = std::max(max_col, column_number(after_last_colon(ref)));
    } else if (local == "dimension") {
      if (const char* ref = internal::find_attribute(atts, "ref")) {
        std::string_view last = after_last_colon(ref);
        max_col = std::max(max_col, column_number(last));
        std::string digits;
        for (char ch : last)
          if (ch >= '0' && ch <= '9') digits += ch;
        // Digits too many for any number still name a row past every limit.
        max_row = std::max<uint64_t>(
            max_row, digits.empty() ? 0 : internal::parse_decimal(digits).value_or(UINT64_MAX));
      }
      dimension = {begin, end};
      if (!empty) open_dimension = begin;
    } else if (local == "sheetData") {
      if (empty) {
        empty_sheet_data = {begin, end};
        empty_sheet_data_qname = std::string(qname);
      }
    }
  }

  void on_end(std::string_view qname, size_t begin, size_t end) override {
    std::string_view local = tag_local_name(qname);
    if (local == "row") {
      if (!open_row) {
        failure = "工作表行结构无效";
        return;
      }
      open_row->content_end = begin;
      open_row->end = end;
      rows.push_back(*open_row);
      open_row.reset();
    } else if (local == "sheetData") {
      sheet_data_end = begin;
    } else if (local == "dimension" && open_dimension) {
      dimension = {*open_dimension, end};
      open_dimension.reset();
    }
  }
};

void MasterSheetScanDeleter::operator()(MasterSheetScan* scan) const {
  delete scan;
}

std::string qualified_name_prefix(std::string_view name) {
  size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string() : std::string(name.substr(0, colon + 1));
}

void append_cell_text(std::string& out, std::string_view value) {
  // Most texts hold nothing to guard: no control character, no U+FFFE/U+FFFF lead byte, no "_". A
  // carriage return is guarded too: written as it is, a reader takes it (and CR LF) for a line feed.
  bool plain = true;
  for (char c : value) {
    auto ch = static_cast<unsigned char>(c);
    if ((ch < 0x20 && ch != '\t' && ch != '\n') || ch == 0xEF || ch == '_') {
      plain = false;
      break;
    }
  }
  if (plain) {
    append_xml_escaped(out, value);
    return;
  }
  std::string guarded;
  guarded.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    auto ch = static_cast<unsigned char>(value[i]);
    if (ch < 0x20 && ch != '\t' && ch != '\n') {
      append_hex_escape(guarded, ch);
    } else if (ch == 0xEF && i + 2 < value.size() && static_cast<unsigned char>(value[i + 1]) == 0xBF &&
               (static_cast<unsigned char>(value[i + 2]) & 0xFE) == 0xBE) {
      // U+FFFE and U+FFFF are not XML characters either.
      append_hex_escape(guarded, 0xFFFE | (static_cast<unsigned char>(value[i + 2]) & 1));
      i += 2;
    } else if (ch == '_' && i + 6 < value.size() && value[i + 1] == 'x' && is_hex(value[i + 2]) &&
               is_hex(value[i + 3]) && is_hex(value[i + 4]) && is_hex(value[i + 5]) && value[i + 6] == '_') {
      // A literal escape sequence stays literal: its underscore is itself escaped.
      guarded += "_x005F_";
    } else {
      guarded += static_cast<char>(ch);
    }
  }
  append_xml_escaped(out, guarded);
}

Result<std::string> write_appended_cell_xml(const records::Cell& cell, std::string_view reference,
                                            std::string_view prefix,
                                            const std::optional<std::string>& style) {
  std::string out;
  QD_TRY(append_cell(out, cell, reference, prefix, style));
  return out;
}

Result<std::string> rewrite_master_sheet(std::string_view text, size_t header,
                                         const std::vector<std::string>& columns,
                                         const std::vector<std::vector<records::Cell>>& rows,
                                         size_t base_columns) {
  auto scan = scan_master_sheet(text, header);
  if (!scan.ok()) return std::move(scan).take_error();
  SheetPieces pieces;
  QD_TRY(master_sheet_pieces(**scan, text, header, columns, rows, base_columns, pieces));
  size_t total = 0;
  for (auto p : pieces.pieces) total += p.size();
  std::string out;
  out.reserve(total);
  for (auto p : pieces.pieces) out += p;
  return out;
}

namespace {

// Sheets from this size on are scanned in pieces on several threads.
constexpr size_t kLargeSheet = size_t{16} << 20;

// One piece of a sheet scanned on its own: the tags of the piece go to `scan`, or, for the piece made of
// the sheet's start and end, those from `tail_at` on go to `tail`. The piece's structure is checked so
// that the scans, joined in order, are what one pass over the sheet finds: every element at the top of
// a run of rows is a row, and where the end joins the start the rows' sheetData is open and no row or
// dimension is.
struct PieceEvents : internal::XmlEvents {
  MasterSheetScan* scan = nullptr;
  MasterSheetScan* tail = nullptr;
  size_t tail_at = SIZE_MAX;
  std::string row_name, sheet_data_name;
  bool rows_only = false;         // a run of rows inside an added wrapper element
  std::vector<std::string> open;  // qualified names of the open elements
  bool joined = false;
  bool misfit = false;

  MasterSheetScan& target(size_t begin) {
    if (!joined && begin >= tail_at) {
      joined = true;
      if (open.empty() || open.back() != sheet_data_name || scan->open_row || scan->open_dimension)
        misfit = true;
    }
    return joined ? *tail : *scan;
  }
  void forward_result(MasterSheetScan& to) {
    if (to.failure) failure = to.failure;
  }
  void on_start(std::string_view qname, const char** atts, size_t begin, size_t end, bool empty) override {
    if (rows_only && open.empty() && qname != row_name) misfit = true;
    MasterSheetScan& to = target(begin);
    to.on_start(qname, atts, begin, end, empty);
    forward_result(to);
    if (!empty) open.emplace_back(qname);
  }
  void on_end(std::string_view qname, size_t begin, size_t end) override {
    MasterSheetScan& to = target(begin);
    to.on_end(qname, begin, end);
    forward_result(to);
    if (!open.empty()) open.pop_back();
  }
};

// Where runs of whole rows can start: at a row's start tag, found in the text as it stands. Only a
// text with no comment, CDATA section, document type or processing instruction past its declaration is
// cut, so that every "<" starts a tag; the pieces' checks catch a cut in the wrong place.
std::vector<size_t> row_cuts(std::string_view text, size_t pieces, std::string& row_name,
                             std::string& sheet_data_name) {
  if (text.find("<!") != std::string_view::npos) return {};
  size_t pi = text.find("<?");
  if (pi != std::string_view::npos && pi > 3) return {};
  if (pi != std::string_view::npos && text.find("<?", pi + 2) != std::string_view::npos) return {};
  size_t sd = text.find("sheetData");
  if (sd == std::string_view::npos) return {};
  size_t lt = text.rfind('<', sd);
  if (lt == std::string_view::npos) return {};
  std::string_view prefix = text.substr(lt + 1, sd - lt - 1);
  for (char c : prefix) {
    if (c == '<' || c == '>' || c == '/' || c == ' ' || c == '"' || c == '\'' || c == '=') return {};
  }
  if (!prefix.empty() && prefix.back() != ':') return {};
  sheet_data_name = std::string(prefix) + "sheetData";
  row_name = std::string(prefix) + "row";
  const std::string tag = "<" + row_name;
  std::vector<size_t> cuts;
  for (size_t k = 1; k < pieces; ++k) {
    size_t at = std::max(text.size() / pieces * k, cuts.empty() ? sd : cuts.back() + 1);
    for (;;) {
      at = text.find(tag, at);
      if (at == std::string_view::npos) break;
      const char next = at + tag.size() < text.size() ? text[at + tag.size()] : '\0';
      if (next == ' ' || next == '\t' || next == '\r' || next == '\n' || next == '>' || next == '/') break;
      at += tag.size();
    }
    if (at == std::string_view::npos) break;
    cuts.push_back(at);
  }
  if (cuts.size() < 2) return {};
  return cuts;
}

void join_scan(MasterSheetScan& into, MasterSheetScan& part) {
  if (part.saw_worksheet) {
    into.prefix = part.prefix;
    into.saw_worksheet = true;
  }
  if (part.saw_header_row) {
    into.header_style = part.header_style;
    into.saw_header_row = true;
  }
  into.is_protected = into.is_protected || part.is_protected;
  into.rows.insert(into.rows.end(), part.rows.begin(), part.rows.end());
  into.max_col = std::max(into.max_col, part.max_col);
  into.max_row = std::max(into.max_row, part.max_row);
  if (part.dimension) into.dimension = part.dimension;
  if (part.sheet_data_end) into.sheet_data_end = part.sheet_data_end;
  if (part.empty_sheet_data) {
    into.empty_sheet_data = part.empty_sheet_data;
    into.empty_sheet_data_qname = part.empty_sheet_data_qname;
  }
  into.open_row = part.open_row;
  into.open_dimension = part.open_dimension;
}

// The scan of a large sheet cut into runs of rows, each read on a thread of its own, and the sheet's
// start and end read as one document; nothing when the sheet cannot be cut or a piece does not fit
// (one pass over the whole sheet then decides, also what its error is).
std::optional<Result<MasterSheetScanPtr>> scan_in_pieces(std::string_view text, size_t header) {
  const size_t threads = internal::parallel_threads();
  if (text.size() < kLargeSheet || threads < 2) return std::nullopt;
  std::string row_name, sheet_data_name;
  const std::vector<size_t> cuts = row_cuts(text, 2 * threads, row_name, sheet_data_name);
  if (cuts.empty()) return std::nullopt;
  // Piece 0: the start up to the first cut and the end from the last cut; pieces 1..: the runs between.
  const size_t runs = cuts.size() - 1;
  std::vector<MasterSheetScan> scans(runs + 2);  // [0] the start, [1..runs] the runs, [runs + 1] the end
  std::vector<PieceEvents> events(runs + 1);
  std::vector<std::optional<Result<void>>> results(runs + 1);
  for (auto& sc : scans) sc.header = header;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t k; (k = next.fetch_add(1)) <= runs;) {
      PieceEvents& ev = events[k];
      ev.row_name = row_name;
      ev.sheet_data_name = sheet_data_name;
      std::vector<internal::TextPart> parts;
      if (k == 0) {
        ev.scan = &scans[0];
        ev.tail = &scans[runs + 1];
        ev.tail_at = cuts.back();
        parts.push_back({text.substr(0, cuts.front()), 0});
        parts.push_back({text.substr(cuts.back()), cuts.back()});
      } else {
        ev.scan = &scans[k];
        ev.rows_only = true;
        parts.push_back({"<w>", std::nullopt});
        parts.push_back({text.substr(cuts[k - 1], cuts[k] - cuts[k - 1]), cuts[k - 1]});
        parts.push_back({"</w>", std::nullopt});
      }
      results[k] = internal::run_xml_events(text, parts, ev);
    }
  };
  internal::run_on_threads(threads, work);
  for (size_t k = 0; k <= runs; ++k) {
    const PieceEvents& ev = events[k];
    if (ev.misfit || (k == 0 && !ev.joined)) return std::nullopt;
    if (k > 0 && (!ev.open.empty() || scans[k].open_row || scans[k].open_dimension)) return std::nullopt;
    // A malformed piece: the one pass gives the error with its place.
    if (!results[k]->ok() && !scans[k == 0 ? 0 : k].failure && !(k == 0 && scans[runs + 1].failure))
      return std::nullopt;
  }
  // The first failure in the text's order is the one a single pass stops at.
  for (size_t k = 0; k < scans.size(); ++k) {
    if (scans[k].failure) return Result<MasterSheetScanPtr>(err(*scans[k].failure));
  }
  MasterSheetScanPtr joined(new MasterSheetScan());
  joined->header = header;
  size_t rows = 0;
  for (const auto& sc : scans) rows += sc.rows.size();
  joined->rows.reserve(rows);
  for (auto& sc : scans) join_scan(*joined, sc);
  return Result<MasterSheetScanPtr>(std::move(joined));
}

}  // namespace

Result<MasterSheetScanPtr> scan_master_sheet(std::string_view text, size_t header) {
  if (auto pieces = scan_in_pieces(text, header)) return std::move(*pieces);
  MasterSheetScanPtr scan(new MasterSheetScan());
  scan->header = header;
  QD_TRY(internal::run_xml_events(text, *scan));
  return scan;
}

Result<MasterSheetScanPtr> scan_master_sheet(internal::TextSource& text, size_t header) {
  // A large sheet is scanned fastest in pieces on several threads, which needs all of it; a small one
  // or one that cannot be cut is read by one pass while it arrives.
  bool complete = false;
  size_t there = text.wait_past(0, complete);
  while (!complete && there < kLargeSheet) there = text.wait_past(there, complete);
  if (there >= kLargeSheet) {
    while (!complete) there = text.wait_past(there, complete);
    if (auto pieces = scan_in_pieces(std::string_view(text.data(), there), header)) return std::move(*pieces);
  }
  MasterSheetScanPtr scan(new MasterSheetScan());
  scan->header = header;
  QD_TRY(internal::run_xml_events(text, *scan));
  return scan;
}

namespace {

// Where the new text of one target row goes: into the row (or replacing a self-closing row), before an
// existing row, or after the last row of the sheet.
enum class Place : uint8_t { edit, trailing };

struct TargetEdit {
  size_t start = 0;
  size_t end = 0;
  size_t text_at = 0;  // the text's offset in its range's buffer
  size_t text_len = 0;
  Place place = Place::edit;
};

// The new texts of a range of target rows, in target order.
struct TargetEdits {
  std::string* text = nullptr;  // where the texts are written, one after the other
  std::vector<TargetEdit> edits;
  std::string_view text_of(const TargetEdit& e) const {
    return std::string_view(*text).substr(e.text_at, e.text_len);
  }
};

// What every range of target rows needs, checked and computed once.
struct RewritePlan {
  const MasterSheetScan* scan = nullptr;
  std::string_view text;
  size_t header = 0;
  const std::vector<std::string>* columns = nullptr;
  const std::vector<std::vector<records::Cell>>* rows = nullptr;
  std::vector<std::string> letters;
  size_t first_col = 0;
};

Result<RewritePlan> plan_rewrite(MasterSheetScan& scan, std::string_view text, size_t header,
                                 const std::vector<std::string>& columns,
                                 const std::vector<std::vector<records::Cell>>& rows, size_t base_columns) {
  // The export checks these before it calls; a direct caller gets the same refusal, never a read past
  // a row's cells.
  if (header == 0 || columns.empty()) return err("追加列的数据范围无效");
  for (const auto& row : rows)
    if (row.size() < columns.size()) return err("追加列的数据范围无效");
  // The largest column and row start from the loaded sheet's extent and the appended rows.
  scan.max_col = std::max<uint64_t>(scan.max_col, base_columns);
  scan.max_row = std::max<uint64_t>(scan.max_row, header + rows.size());

  if (scan.is_protected) return err("主表 Sheet 已保护，请先在 Excel 中取消保护再导出");
  if (columns.size() + scan.max_col > kMaxColumns || scan.max_row > kMaxRows)
    return err("追加列后超过 Excel 行列上限");
  for (size_t k = 1; k < scan.rows.size(); ++k) {
    if (scan.rows[k].row <= scan.rows[k - 1].row) return err("工作表行顺序异常");
  }
  RewritePlan plan;
  plan.scan = &scan;
  plan.text = text;
  plan.header = header;
  plan.columns = &columns;
  plan.rows = &rows;
  plan.first_col = static_cast<size_t>(scan.max_col);
  plan.letters.reserve(columns.size());
  for (size_t j = 0; j < columns.size(); ++j)
    plan.letters.push_back(engine::column_letters(plan.first_col + j));
  return plan;
}

// The new texts of target rows [first, last) (target i is sheet row header + i; target 0 is the header
// row), stopping at the first cell that cannot be written.
Result<void> target_edits(const RewritePlan& plan, size_t first, size_t last, TargetEdits& out) {
  const MasterSheetScan& scan = *plan.scan;
  std::string& text = *out.text;
  const std::string& prefix = scan.prefix;
  const auto& columns = *plan.columns;
  const auto& rows = *plan.rows;
  // The first existing row at or after the first target.
  size_t cursor =
      static_cast<size_t>(std::lower_bound(scan.rows.begin(), scan.rows.end(), plan.header + first,
                                           [](const RowSpan& r, size_t target) { return r.row < target; }) -
                          scan.rows.begin());
  std::string cells;
  std::string reference;
  for (size_t i = first; i < last; ++i) {
    const size_t target = plan.header + i;
    while (cursor < scan.rows.size() && scan.rows[cursor].row < target) ++cursor;
    const RowSpan* existing =
        cursor < scan.rows.size() && scan.rows[cursor].row == target ? &scan.rows[cursor] : nullptr;
    cells.clear();
    const std::string number = std::to_string(target);
    for (size_t j = 0; j < columns.size(); ++j) {
      reference = plan.letters[j];
      reference += number;
      if (i == 0) {
        QD_TRY(append_cell(cells, engine::text_cell(columns[j]), reference, prefix,
                           existing ? scan.header_style : std::nullopt));
      } else {
        QD_TRY(append_cell(cells, rows[i - 1][j], reference, prefix, std::nullopt));
      }
    }
    TargetEdit e;
    e.text_at = text.size();
    if (existing && existing->self_closing) {
      text.append(plan.text.substr(existing->start, existing->end - existing->start - 2));
      text += '>';
      text += cells;
      close_tag(text, "", plan.text.substr(existing->start + 1, existing->name_len));
      e.start = existing->start;
      e.end = existing->end;
    } else if (existing) {
      text += cells;
      e.start = e.end = existing->content_end;
    } else {
      open_tag(text, prefix, "row");
      attribute(text, "r", number);
      text += '>';
      text += cells;
      close_tag(text, prefix, "row");
      if (cursor < scan.rows.size()) {
        e.start = e.end = scan.rows[cursor].start;
      } else {
        e.place = Place::trailing;
      }
    }
    e.text_len = text.size() - e.text_at;
    out.edits.push_back(e);
  }
  return {};
}

// An edit of the sheet text whose new text is given in pieces.
struct PieceEdit {
  size_t start = 0;
  size_t end = 0;
  std::vector<std::string_view> parts;
};

// The edits outside the rows: the rows after the last one go at the end of sheetData (a self-closing
// one is opened for them), and the dimension is written anew.
Result<std::vector<PieceEdit>> closing_edits(const RewritePlan& plan,
                                             const std::vector<std::string_view>& trailing,
                                             std::string& storage) {
  const MasterSheetScan& scan = *plan.scan;
  std::vector<PieceEdit> edits;
  if (scan.sheet_data_end) {
    edits.push_back({*scan.sheet_data_end, *scan.sheet_data_end, trailing});
  } else if (scan.empty_sheet_data) {
    auto [begin, end] = *scan.empty_sheet_data;
    // Both pieces of text live in `storage`; their views are taken once it is complete.
    std::string head(plan.text.substr(begin, end - begin - 2));
    head += '>';
    std::string close;
    close_tag(close, "", scan.empty_sheet_data_qname);
    storage = head + close;
    PieceEdit e{begin, end, {}};
    e.parts.push_back(std::string_view(storage).substr(0, head.size()));
    e.parts.insert(e.parts.end(), trailing.begin(), trailing.end());
    e.parts.push_back(std::string_view(storage).substr(head.size()));
    edits.push_back(std::move(e));
  } else {
    return err("工作表缺少 sheetData");
  }
  return edits;
}

std::string dimension_text(const RewritePlan& plan) {
  std::string dim;
  open_tag(dim, plan.scan->prefix, "dimension");
  attribute(dim, "ref",
            "A1:" + engine::column_letters(plan.columns->size() + plan.first_col - 1) +
                std::to_string(plan.scan->max_row));
  dim += "/>";
  return dim;
}

}  // namespace

Result<void> master_sheet_pieces(MasterSheetScan& scan, std::string_view text, size_t header,
                                 const std::vector<std::string>& columns,
                                 const std::vector<std::vector<records::Cell>>& rows, size_t base_columns,
                                 SheetPieces& out) {
  auto planned = plan_rewrite(scan, text, header, columns, rows, base_columns);
  if (!planned.ok()) return std::move(planned).take_error();
  const RewritePlan& plan = *planned;

  // The target rows in ranges, made on several threads; of the ranges that fail, the first one's
  // error is the one reported, as a single pass would report it.
  constexpr size_t kRange = 16384;
  const size_t targets = rows.size() + 1;
  const size_t ranges = (targets + kRange - 1) / kRange;
  std::vector<TargetEdits> made(ranges);
  out.texts.assign(ranges, std::string());
  for (size_t r = 0; r < ranges; ++r) made[r].text = &out.texts[r];
  std::vector<std::optional<Error>> failures(ranges);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t r; (r = next.fetch_add(1)) < ranges;) {
      auto done = target_edits(plan, r * kRange, std::min(targets, (r + 1) * kRange), made[r]);
      if (!done.ok()) failures[r] = std::move(done).take_error();
    }
  };
  internal::run_on_threads(std::min(ranges, internal::parallel_threads()), work);
  for (auto& f : failures)
    if (f) return std::move(*f);

  std::vector<std::string_view> trailing;
  size_t edit_count = 0;
  for (const auto& m : made) {
    for (const auto& e : m.edits) {
      if (e.place == Place::trailing)
        trailing.push_back(m.text_of(e));
      else
        ++edit_count;
    }
  }
  auto closing = closing_edits(plan, trailing, out.storage);
  if (!closing.ok()) return std::move(closing).take_error();
  std::vector<PieceEdit> fixed = std::move(*closing);
  if (scan.dimension) {
    out.dimension = dimension_text(plan);
    fixed.push_back({scan.dimension->first, scan.dimension->second, {out.dimension}});
  }
  // The edits in the order a stable sort by start gives: row edits, which come in that order already
  // (rows strictly ascending in the text), before the closing edits at the same offset.
  std::stable_sort(fixed.begin(), fixed.end(),
                   [](const PieceEdit& a, const PieceEdit& b) { return a.start < b.start; });
  struct Ref {
    size_t start, end;
    const TargetEdits* range;  // null: fixed[index]
    size_t index;
  };
  std::vector<Ref, platform::BigAllocator<Ref>> order;
  order.reserve(edit_count + fixed.size());
  for (const auto& m : made) {
    for (size_t k = 0; k < m.edits.size(); ++k) {
      const auto& e = m.edits[k];
      if (e.place == Place::edit) order.push_back({e.start, e.end, &m, k});
    }
  }
  const bool sorted = std::is_sorted(order.begin(), order.end(),
                                     [](const Ref& a, const Ref& b) { return a.start < b.start; });
  for (size_t k = 0; k < fixed.size(); ++k) order.push_back({fixed[k].start, fixed[k].end, nullptr, k});
  auto by_start = [](const Ref& a, const Ref& b) { return a.start < b.start; };
  if (sorted)
    std::inplace_merge(order.begin(), order.end() - static_cast<std::ptrdiff_t>(fixed.size()), order.end(),
                       by_start);
  else
    std::stable_sort(order.begin(), order.end(), by_start);

  out.pieces.clear();
  out.pieces.reserve(order.size() * 2 + trailing.size() + 1);
  size_t cursor = 0;
  for (const auto& ref : order) {
    if (ref.start < cursor || ref.end < ref.start || ref.end > text.size())
      return err("工作表结构冲突，未导出");
    if (ref.start > cursor) out.pieces.push_back(text.substr(cursor, ref.start - cursor));
    if (ref.range) {
      auto t = ref.range->text_of(ref.range->edits[ref.index]);
      if (!t.empty()) out.pieces.push_back(t);
    } else {
      for (auto part : fixed[ref.index].parts)
        if (!part.empty()) out.pieces.push_back(part);
    }
    cursor = ref.end;
  }
  if (cursor < text.size()) out.pieces.push_back(text.substr(cursor));
  return {};
}

Result<std::string> write_helper_sheet(const records::ExportSheet& sheet) {
  if (sheet.beyond_sheet_limits || sheet.headers.size() > kMaxColumns || sheet.rows.size() > kMaxRows - 1)
    return err("辅助表超过 Excel 行列上限");
  for (const auto& row : sheet.rows) {
    if (row.size() > kMaxColumns) return err("辅助表超过 Excel 行列上限");
  }
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  std::vector<std::string> letters;
  size_t width = sheet.headers.size();
  for (const auto& row : sheet.rows) width = std::max(width, row.size());
  letters.reserve(width);
  for (size_t u = 0; u < width; ++u) letters.push_back(engine::column_letters(u));
  std::string reference;
  auto write_row = [&](size_t k, auto&& cell_of, size_t count) -> Result<void> {
    const std::string number = std::to_string(k + 1);
    out += "<row r=\"" + number + "\">";
    for (size_t u = 0; u < count; ++u) {
      reference = letters[u];
      reference += number;
      QD_TRY(append_cell(out, cell_of(u), reference, "", std::nullopt));
    }
    out += "</row>";
    return {};
  };
  QD_TRY(write_row(
      0, [&](size_t u) { return engine::text_cell(sheet.headers[u]); }, sheet.headers.size()));
  for (size_t k = 0; k < sheet.rows.size(); ++k) {
    const auto& row = sheet.rows[k];
    QD_TRY(write_row(
        k + 1, [&](size_t u) -> const records::Cell& { return row[u]; }, row.size()));
  }
  out += "</sheetData></worksheet>";
  return out;
}

}  // namespace qd::link_export
