/*
 * Writes an .xlsx workbook in a streaming way. Each Worksheet packs its cells into compact binary
 * records in `buffer_`. At row boundaries, once about 384 KiB has built up, the records go to a
 * DeflateSpool together with `records_to_xml`, which turns them into row XML on a deflating
 * thread; the deflated result lands in a scratch file. A cell written to a row that has already
 * passed is kept as ready XML in `late_`. `finish` merges those cells back by streaming the spool
 * through a fresh one. `Workbook::write_package` first writes the fixed package parts. Then, for
 * each sheet, it calls `finish` and places the sheet's deflated head, spool bytes and tail side by
 * side, joining their CRCs.
 */
#include "workbook_io/xlsx_writer.h"

#include <unicode/unistr.h>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <tuple>

#include "workbook_io/writer_deflate.h"
#include "workbook_io/writer_package.h"
#include "workbook_io/writer_xml.h"

namespace qd::workbook_io {

using writer::append_cell_ref;
using writer::append_escaped;

namespace {

// The spool is written in pieces of about this size: the XML of cells made by a late-cell merge, or
// the records of rows (their XML is two to three times larger).
constexpr size_t kFlushSize = size_t{1} << 20;
// A record block of 384 KiB turns into roughly 0.75 to 1.1 MiB of XML, so both kinds of spool
// piece come out near kFlushSize.
constexpr size_t kRecordFlushSize = size_t{384} << 10;

// A row's cells are recorded as they are written and turned into XML on a deflating thread. Records:
// row start (kind, row), row end (kind), number cell (kind, column, the double's 8 bytes) and the
// other cells (kind, column, length, bytes). Integers are 4 bytes in host order. A date cell's bytes
// are its style index and the serial's 8 bytes; a formula with a result's bytes are the result's kind,
// the formula's length and text, then the result (8 bytes of a number or serial, else its text).
constexpr char kRowStart = 'R';
constexpr char kRowEnd = 'E';
// kTextCell has no case of its own in append_cell_xml: like any kind not listed there, it takes
// the default branch and becomes an inline string.
constexpr char kTextCell = 'T';
constexpr char kNumberCell = 'N';
constexpr char kNumberOrTextCell = 'D';
constexpr char kFormulaCell = 'F';
constexpr char kBooleanCell = 'B';
constexpr char kErrorCell = 'X';
constexpr char kDateCell = 'S';
constexpr char kFormulaResultCell = 'G';
constexpr char kIsoDateCell = 'I';

// Cell formats of styles.xml: 0 the default, 1 and 2 the date-time formats without and with
// milliseconds.
constexpr char kDateStyle = '1';
// The style index is stored as its digit character, and append_cell_xml copies that byte straight
// into s="…". This works because the indices 1 and 2 are single digits and match the order of
// cellXfs in write_package's styles part.
constexpr char kDateMillisStyle = '2';

// write_error and formula error results accept only these exact texts. error_code maps a shown
// "#DATA!" to "#GETTING_DATA" and gives nothing for a shown "#GETTING_DATA".
constexpr std::string_view kErrorCodes[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                            "#NAME?", "#NUM!",   "#N/A",    "#GETTING_DATA"};

// Host byte order is enough here: the records are decoded only by records_to_xml in this same
// process.
void put_u32(std::string& out, uint32_t v) {
  char b[4];
  std::memcpy(b, &v, 4);
  out.append(b, 4);
}

// The records are packed byte by byte with no alignment, so the value is copied out rather than
// read through a cast pointer.
uint32_t get_u32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Rows are 0-based inside the writer and 1-based in the XML, so row 0 becomes <row r="1">. The
// widened sum is at most 2^32, so its ten digits always fit in `buf`.
void append_row_open(std::string& out, uint32_t row) {
  out.append("<row r=\"");
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, uint64_t{row} + 1);
  out.append(buf, r.ptr);
  out.append("\">");
}

// Every text goes in as an inline string, so no shared-string table is kept. Text such as " a" or
// "b\t" gets xml:space="preserve", so readers do not trim its edge white space.
void append_text_cell_body(std::string& out, std::string_view text) {
  if (writer::has_edge_space(text)) {
    out.append(" t=\"inlineStr\"><is><t xml:space=\"preserve\">");
  } else {
    out.append(" t=\"inlineStr\"><is><t>");
  }
  append_escaped(out, text);
  out.append("</t></is></c>");
}

// The value is written in its shortest round-trip form, so 0.1 appears as 0.1 and reads back as
// the same double.
void append_number_cell_body(std::string& out, double value) {
  out.append("><v>");
  writer::append_shortest(out, value);
  out.append("</v></c>");
}

// Like get_u32, this copies the 8 bytes out because record payloads may sit at any offset.
double double_at(const char* p) {
  double value;
  std::memcpy(&value, p, sizeof value);
  return value;
}

void append_double(std::string& out, double value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof bytes);
}

// A formula cell with its last result: the type and style attributes the result needs, the formula,
// then the result.
void append_formula_result_body(std::string& out, std::string_view payload) {
  // Payload layout, as write_formula builds it: one byte of the result kind, 4 bytes of formula
  // length, the formula, then the result (8 bytes of a double for numeric kinds, otherwise text).
  const char kind = payload[0];
  const uint32_t len = get_u32(payload.data() + 1);
  std::string_view formula = payload.substr(5, len);
  std::string_view result = payload.substr(5 + len);
  switch (static_cast<FormulaResult::Kind>(kind)) {
    case FormulaResult::Kind::text:
      out.append(" t=\"str\"");
      break;
    case FormulaResult::Kind::boolean:
      out.append(" t=\"b\"");
      break;
    case FormulaResult::Kind::error:
      out.append(" t=\"e\"");
      break;
    case FormulaResult::Kind::date:
      // A date result stays numeric (it has no t attribute) and only gets cell format 1 or 2, so
      // the reader shows the serial as a date-time.
      out.append(" s=\"1\"");
      break;
    case FormulaResult::Kind::date_millis:
      out.append(" s=\"2\"");
      break;
    case FormulaResult::Kind::number:
      break;
  }
  out.append("><f>");
  writer::append_escaped_formula(out, formula);
  out.append("</f><v>");
  if (kind == 'n' || kind == 'd' || kind == 'm') {
    writer::append_shortest(out, double_at(result.data()));
  } else {
    append_escaped(out, result);
  }
  out.append("</v></c>");
}

// The XML of one cell: "<c r=\"REF\"", then what its kind and payload make of it.
void append_cell_xml(std::string& out, uint32_t row, uint32_t col, char kind, std::string_view payload) {
  out.append("<c r=\"");
  append_cell_ref(out, row, col);
  out.push_back('"');
  switch (kind) {
    case kNumberCell:
      append_number_cell_body(out, double_at(payload.data()));
      break;
    case kBooleanCell:
      out.append(" t=\"b\"><v>");
      // The payload is "1" or "0": write_boolean and the boolean check in write_formula allow
      // nothing else, so it needs no escaping.
      out.append(payload);
      out.append("</v></c>");
      break;
    case kErrorCell:
      out.append(" t=\"e\"><v>");
      append_escaped(out, payload);
      out.append("</v></c>");
      break;
    case kDateCell:
      out.append(" s=\"");
      out.push_back(payload[0]);
      out.push_back('"');
      append_number_cell_body(out, double_at(payload.data() + 1));
      break;
    case kFormulaResultCell:
      append_formula_result_body(out, payload);
      break;
    case kIsoDateCell:
      out.append(" s=\"1\" t=\"d\"><v>");
      // The text is copied unescaped because write_iso_date accepted it through iso_date_text.
      // That grammar holds only digits and - : . T Z +, and none of these needs an entity.
      out.append(payload);
      out.append("</v></c>");
      break;
    case kNumberOrTextCell:
      // The decision is made here at XML time: "12.5" becomes a number cell and "12,5" or " 12"
      // stays text, because read_decimal refuses separators and spaces.
      if (auto number = writer::read_decimal(payload)) {
        append_number_cell_body(out, *number);
      } else {
        append_text_cell_body(out, payload);
      }
      break;
    case kFormulaCell:
      out.append("><f>");
      writer::append_escaped_formula(out, payload);
      out.append("</f></c>");
      break;
    default:
      append_text_cell_body(out, payload);
      break;
  }
}

// The rows' XML of a block of records (whole rows), one line per row.
void records_to_xml(std::string_view records, std::string& out) {
  // Every block starts with a kRowStart record, because buffer_ is flushed only right after a
  // kRowEnd. So `row` is always set before the first cell of the block.
  out.clear();
  out.reserve(records.size() * 3);
  const char* p = records.data();
  const char* const end = p + records.size();
  uint32_t row = 0;
  while (p < end) {
    const char kind = *p++;
    if (kind == kRowStart) {
      row = get_u32(p);
      p += 4;
      append_row_open(out, row);
      continue;
    }
    if (kind == kRowEnd) {
      out.append("</row>\n");
      continue;
    }
    const uint32_t col = get_u32(p);
    p += 4;
    size_t len = sizeof(double);
    // Number records carry no length field (their payload is always 8 bytes); every other kind has
    // a 4-byte length after the column.
    if (kind != kNumberCell) {
      len = get_u32(p);
      p += 4;
    }
    append_cell_xml(out, row, col, kind, std::string_view(p, len));
    p += len;
  }
}

std::string position_text(uint32_t row, uint32_t col) {
  // The position is reported 1-based, so row 0, column 2 reads as 第1行第3列.
  return "第" + std::to_string(uint64_t{row} + 1) + "行第" + std::to_string(uint64_t{col} + 1) + "列";
}

// Case-folded form of a sheet name, for the duplicate test.
std::string folded(std::string_view name) {
  // Case folding goes beyond ASCII, so names that differ only in letter case count as the same
  // name. The int32 cast is safe because add_worksheet runs check_sheet_name first, which limits
  // the name to kMaxSheetName code points.
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .foldCase()
      .toUTF8String(out);
  return out;
}

Result<std::unique_ptr<writer::DeflateSpool>> create_spool(writer::DeflatePool& pool) {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  // If no temporary directory can be found, /tmp is used rather than failing.
  if (ec) dir = "/tmp";
  auto file = platform::ScratchFile::create(dir, ".quandrel-sheet-", ".xml.deflate");
  if (!file) return err("无法创建工作表临时文件：" + file.error());
  return std::make_unique<writer::DeflateSpool>(pool, std::move(file).value());
}

// Column index of a cell reference (letters, then digits).
uint32_t column_of_ref(std::string_view ref) {
  // Example: "AB12" gives A=1 and then 1·26+B(2)=28, which stops at '1' and returns 27. With no
  // leading letters, the result wraps around from 0-1.
  uint32_t col = 0;
  for (char c : ref) {
    if (c < 'A' || c > 'Z') break;
    col = col * 26 + static_cast<uint32_t>(c - 'A' + 1);
  }
  return col - 1;
}

// The cells of one spooled row line "<row r="N">cells</row>": column and XML of each, in order.
std::vector<std::pair<uint32_t, std::string_view>> split_row_cells(std::string_view line) {
  std::vector<std::pair<uint32_t, std::string_view>> cells;
  // Everything after the first '>' lies past the row's own tag. Any '<' inside cell text was
  // escaped as an entity, so `<c r="` can only mark the start of a cell.
  size_t body = line.find('>') + 1;
  size_t end = line.rfind("</row>");
  std::string_view inner = line.substr(body, end - body);
  constexpr std::string_view kCell = "<c r=\"";
  size_t pos = inner.find(kCell);
  while (pos != std::string_view::npos) {
    size_t next = inner.find(kCell, pos + 1);
    std::string_view xml =
        inner.substr(pos, next == std::string_view::npos ? inner.size() - pos : next - pos);
    cells.emplace_back(column_of_ref(xml.substr(kCell.size())), xml);
    pos = next;
  }
  return cells;
}

uint32_t row_of_line(std::string_view line) {
  // "<row r="N">": the 1-based row number after the opening quote.
  uint64_t n = 0;
  // Index 8 is the first character after `<row r="`. For example, "<row r=\"12\">" reads 12 and
  // returns row 11.
  for (size_t i = 8; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) n = n * 10 + (line[i] - '0');
  return static_cast<uint32_t>(n - 1);
}

}  // namespace

std::optional<std::string_view> error_code(std::string_view shown) {
  if (shown == "#DATA!") return std::string_view("#GETTING_DATA");
  for (std::string_view code : kErrorCodes) {
    if (shown == code && code != "#GETTING_DATA") return code;
  }
  return std::nullopt;
}

Result<void> check_sheet_name(std::string_view name) {
  // An empty name fails here, before the front() and back() calls below.
  if (name.empty()) return err("工作表名称不能为空");
  if (writer::count_code_points(name) > kMaxSheetName) {
    return err("工作表名称超过31个字符：" + writer::valid_utf8(name));
  }
  for (unsigned char c : name) {
    // This test must come before strchr, because strchr finds the terminating NUL for c == 0 and
    // would report the byte as a forbidden character. Bytes of multibyte UTF-8 sequences are 0x80
    // or above, so they never match these ASCII tests.
    if (c < 0x20) return err("工作表名称不能包含控制字符");
    if (std::strchr(":\\/?*[]", c) != nullptr) {
      return err("工作表名称不能包含字符 : \\ / ? * [ ]：" + writer::valid_utf8(name));
    }
  }
  if (name.front() == '\'' || name.back() == '\'') {
    return err("工作表名称不能以单引号开头或结尾：" + writer::valid_utf8(name));
  }
  return {};
}

// ---- Worksheet -------------------------------------------------------------------------------------

Worksheet::Worksheet(std::string name, writer::DeflatePool& pool, std::unique_ptr<writer::DeflateSpool> spool)
    : name_(std::move(name)), pool_(&pool), spool_(std::move(spool)) {
  // The extra 64 KiB of room lets a row that crosses the flush threshold finish without growing
  // the buffer.
  buffer_.reserve(kRecordFlushSize + 64 * 1024);
}

Worksheet::~Worksheet() = default;

Result<void> Worksheet::check_position(uint32_t row, uint32_t col) const {
  if (row >= kMaxRows || col >= kMaxColumns) {
    return err("单元格位置超出工作表范围（最多1048576行、16384列）：" + position_text(row, col));
  }
  return {};
}

void Worksheet::note_extent(uint32_t row, uint32_t col) {
  // The first cell sets all four bounds. After that, only min and max change, so the extent is the
  // bounding box of all cells and merges.
  if (!any_extent_) {
    any_extent_ = true;
    min_row_ = max_row_ = row;
    min_col_ = max_col_ = col;
    return;
  }
  min_row_ = std::min(min_row_, row);
  max_row_ = std::max(max_row_, row);
  min_col_ = std::min(min_col_, col);
  max_col_ = std::max(max_col_, col);
}

Result<void> Worksheet::flush_buffer() {
  // The whole buffer, always made of whole rows, is given to the spool with its converter. If the
  // capacity has dropped after the append, it is reserved again so later rows do not grow it step
  // by step.
  QD_TRY(spool_->append(buffer_, records_to_xml));
  if (buffer_.capacity() < kRecordFlushSize) buffer_.reserve(kRecordFlushSize + 64 * 1024);
  return {};
}

Result<void> Worksheet::flush_row() {
  if (open_row_ < 0) return {};
  // A row is unordered when some cell's column is not greater than the previous one. In that case
  // its cell records are cut apart using the offsets in row_cells_.
  if (row_unordered_) {
    // Put the row's cells in column order; of two writes to one column the later one stays.
    std::string_view cells(buffer_.data() + row_start_, buffer_.size() - row_start_);
    std::vector<std::pair<uint32_t, std::string_view>> parts;
    parts.reserve(row_cells_.size());
    for (size_t i = 0; i < row_cells_.size(); ++i) {
      size_t start = row_cells_[i].start - row_start_;
      size_t end = i + 1 < row_cells_.size() ? row_cells_[i + 1].start - row_start_ : cells.size();
      parts.emplace_back(row_cells_[i].col, cells.substr(start, end - start));
    }
    // The stable sort keeps write order inside a column, and the loop keeps only the last of a run
    // of equal columns. Example: writes to columns 3, 1, 3 sort to 1, 3, 3′, and the result is
    // column 1 followed by the second write to column 3.
    std::stable_sort(parts.begin(), parts.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::string sorted;
    sorted.reserve(cells.size());
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i + 1 < parts.size() && parts[i + 1].first == parts[i].first) continue;
      sorted.append(parts[i].second);
    }
    buffer_.resize(row_start_);
    buffer_.append(sorted);
  }
  buffer_.push_back(kRowEnd);
  open_row_ = -1;
  row_cells_.clear();
  row_unordered_ = false;
  // The buffer is flushed only here, after kRowEnd, which is what keeps every block whole rows for
  // records_to_xml.
  if (buffer_.size() >= kRecordFlushSize) QD_TRY(flush_buffer());
  return {};
}

void Worksheet::put_cell(uint32_t row, uint32_t col, char kind, std::string_view payload) {
  note_extent(row, col);
  // There are three cases. A cell in the open row is appended. A row above last_row_ opens a new
  // row record. Any earlier row, once passed, can no longer take records, so the cell becomes late
  // XML.
  if (static_cast<int64_t>(row) == open_row_) {
    // An equal column also counts as unordered, so that flush_row can drop the earlier of two
    // writes to one cell.
    if (!row_cells_.empty() && row_cells_.back().col >= col) row_unordered_ = true;
  } else if (static_cast<int64_t>(row) > last_row_) {
    // prepare() has closed the previous row; a new row opens here.
    buffer_.push_back(kRowStart);
    put_u32(buffer_, row);
    row_start_ = buffer_.size();
    open_row_ = row;
    last_row_ = row;
  } else {
    // A row already passed: the cell's XML waits for the save, which merges it into its row.
    std::string xml;
    append_cell_xml(xml, row, col, kind, payload);
    // A later late write to the same cell replaces the earlier one. finish merges these cells into
    // the spooled rows.
    late_[row][col] = std::move(xml);
    return;
  }
  // The offset of the record start is what flush_row uses to cut the row into cells.
  row_cells_.push_back(PendingCell{col, buffer_.size()});
  // The header is 9 bytes at most: kind, column, and for every kind except numbers a length.
  char head[9];
  head[0] = kind;
  std::memcpy(head + 1, &col, 4);
  size_t head_size = 5;
  if (kind != kNumberCell) {
    const auto len = static_cast<uint32_t>(payload.size());
    std::memcpy(head + 5, &len, 4);
    head_size = 9;
  }
  buffer_.append(head, head_size);
  buffer_.append(payload);
}

// Every write checks the position and closes the open row when a later row starts.
Result<void> Worksheet::prepare(uint32_t row, uint32_t col) {
  QD_TRY(check_position(row, col));
  // Only a later row closes the open row. A write to the same row or an earlier one leaves it
  // open.
  if (open_row_ >= 0 && static_cast<int64_t>(row) > last_row_) QD_TRY(flush_row());
  return {};
}

Result<void> Worksheet::check_text_length(uint32_t row, uint32_t col, std::string_view text) const {
  // The byte count is checked first because a text can have no more code points than bytes. Any
  // text of at most kMaxCellText bytes passes without counting.
  if (text.size() > kMaxCellText && writer::count_code_points(text) > kMaxCellText) {
    return err("单元格文本超过32767个字符：" + name_ + "!" + writer::cell_ref(row, col));
  }
  return {};
}

Result<void> Worksheet::write_text(uint32_t row, uint32_t col, std::string_view text) {
  QD_TRY(check_text_length(row, col, text));
  QD_TRY(prepare(row, col));
  put_cell(row, col, kTextCell, text);
  return {};
}

Result<void> Worksheet::write_number(uint32_t row, uint32_t col, double value) {
  if (!std::isfinite(value))
    return err("数值无效（无穷大或非数）：" + name_ + "!" + writer::cell_ref(row, col));
  QD_TRY(prepare(row, col));
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  put_cell(row, col, kNumberCell, std::string_view(bytes, sizeof bytes));
  return {};
}

Result<void> Worksheet::write_number_or_text(uint32_t row, uint32_t col, std::string_view text) {
  // Refused when over the text limit, also when it would read as a number (as the cell writer does).
  QD_TRY(check_text_length(row, col, text));
  QD_TRY(prepare(row, col));
  put_cell(row, col, kNumberOrTextCell, text);
  return {};
}

Result<void> Worksheet::write_formula(uint32_t row, uint32_t col, std::string_view formula) {
  // A leading '=' is dropped because the <f> element holds the formula without it.
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  QD_TRY(prepare(row, col));
  put_cell(row, col, kFormulaCell, formula);
  return {};
}

Result<void> Worksheet::write_boolean(uint32_t row, uint32_t col, bool value) {
  QD_TRY(prepare(row, col));
  put_cell(row, col, kBooleanCell, value ? "1" : "0");
  return {};
}

Result<void> Worksheet::write_error(uint32_t row, uint32_t col, std::string_view code) {
  if (std::find(std::begin(kErrorCodes), std::end(kErrorCodes), code) == std::end(kErrorCodes)) {
    return err("错误值无效：" + name_ + "!" + writer::cell_ref(row, col));
  }
  QD_TRY(prepare(row, col));
  put_cell(row, col, kErrorCell, code);
  return {};
}

Result<void> Worksheet::write_date(uint32_t row, uint32_t col, double serial, bool millis) {
  if (!std::isfinite(serial))
    return err("数值无效（无穷大或非数）：" + name_ + "!" + writer::cell_ref(row, col));
  QD_TRY(prepare(row, col));
  // The payload is one style digit followed by the serial's 8 bytes, which the kDateCell case of
  // append_cell_xml reads back in that order.
  std::string payload(1, millis ? kDateMillisStyle : kDateStyle);
  append_double(payload, serial);
  put_cell(row, col, kDateCell, payload);
  return {};
}

Result<void> Worksheet::write_iso_date(uint32_t row, uint32_t col, std::string_view text) {
  if (!writer::iso_date_text(text)) return err("日期值无效：" + name_ + "!" + writer::cell_ref(row, col));
  QD_TRY(prepare(row, col));
  put_cell(row, col, kIsoDateCell, text);
  return {};
}

Result<void> Worksheet::write_formula(uint32_t row, uint32_t col, std::string_view formula,
                                      const FormulaResult& result) {
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  using Kind = FormulaResult::Kind;
  const bool numeric =
      result.kind == Kind::number || result.kind == Kind::date || result.kind == Kind::date_millis;
  // Each result kind is checked against what its XML form needs: a finite number for numeric
  // kinds, the text limit for text, a known code for errors, and "1" or "0" for booleans.
  if (numeric && !std::isfinite(result.number))
    return err("数值无效（无穷大或非数）：" + name_ + "!" + writer::cell_ref(row, col));
  if (result.kind == Kind::text) QD_TRY(check_text_length(row, col, result.text));
  if (result.kind == Kind::error &&
      std::find(std::begin(kErrorCodes), std::end(kErrorCodes), result.text) == std::end(kErrorCodes)) {
    return err("错误值无效：" + name_ + "!" + writer::cell_ref(row, col));
  }
  if (result.kind == Kind::boolean && result.text != "1" && result.text != "0") {
    return err("布尔值无效：" + name_ + "!" + writer::cell_ref(row, col));
  }
  QD_TRY(prepare(row, col));
  // The kind byte is the Kind value cast to char, and append_formula_result_body casts it back.
  std::string payload(1, static_cast<char>(result.kind));
  put_u32(payload, static_cast<uint32_t>(formula.size()));
  payload.append(formula);
  if (numeric) {
    append_double(payload, result.number);
  } else {
    payload.append(result.text);
  }
  put_cell(row, col, kFormulaResultCell, payload);
  return {};
}

Result<void> Worksheet::merge_range(uint32_t first_row, uint32_t first_col, uint32_t last_row,
                                    uint32_t last_col) {
  // Both corners are checked before the ref text is built, so it names only valid positions.
  QD_TRY(check_position(first_row, first_col));
  QD_TRY(check_position(last_row, last_col));
  std::string ref = writer::cell_ref(first_row, first_col) + ":" + writer::cell_ref(last_row, last_col);
  if (first_row > last_row || first_col > last_col) return err("合并区域无效：" + ref);
  // A one-cell range is accepted but not recorded, so it adds no mergeCell and does not widen the
  // extent.
  if (first_row == last_row && first_col == last_col) return {};
  merges_.push_back(Merge{first_row, first_col, last_row, last_col});
  note_extent(first_row, first_col);
  note_extent(last_row, last_col);
  return {};
}

// This relies on the spool's lines being in ascending row order, since rows only open above
// last_row_, and on late_ being walked in ascending row order beside them. Lines are copied to a
// fresh spool, with late rows placed in between or merged in. The fresh spool then replaces the
// old one.
Result<void> Worksheet::merge_late_cells() {
  auto fresh = create_spool(*pool_);
  if (!fresh) return std::move(fresh).take_error();
  std::unique_ptr<writer::DeflateSpool> out = std::move(fresh).value();
  std::string chunk;
  auto emit = [&](bool force) -> Result<void> {
    // Plain XML is appended in pieces of about kFlushSize. `force` writes out whatever is left at
    // the end.
    if (chunk.size() < kFlushSize && !force) return {};
    return out->append(chunk);
  };
  auto emit_late_row = [&](uint32_t row, const std::map<uint32_t, std::string>& cells) {
    append_row_open(chunk, row);
    for (const auto& [col, xml] : cells) chunk.append(xml);
    chunk.append("</row>\n");
  };

  auto late = late_.begin();
  writer::InflateLineReader reader(spool_->fd(), spool_->deflated_size());
  std::string_view line;
  while (true) {
    auto more = reader.next(line);
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    uint32_t row = row_of_line(line);
    // A late row that falls between two spooled rows, or before the first one, is written as a
    // whole row of its own.
    for (; late != late_.end() && late->first < row; ++late) emit_late_row(late->first, late->second);
    if (late != late_.end() && late->first == row) {
      // Merge by column; the later write (the late cell) replaces the spooled one.
      auto cells = split_row_cells(line);
      append_row_open(chunk, row);
      auto it = late->second.begin();
      for (const auto& [col, xml] : cells) {
        // Two column-ordered sequences are merged here: late cells that come before a spooled cell
        // are written first, and a late cell at the same column replaces the spooled one.
        for (; it != late->second.end() && it->first < col; ++it) chunk.append(it->second);
        if (it != late->second.end() && it->first == col) {
          chunk.append(it->second);
          ++it;
        } else {
          chunk.append(xml);
        }
      }
      for (; it != late->second.end(); ++it) chunk.append(it->second);
      chunk.append("</row>\n");
      ++late;
    } else {
      chunk.append(line);
      chunk.push_back('\n');
    }
    QD_TRY(emit(false));
  }
  // Late rows below the last spooled row are added at the end.
  for (; late != late_.end(); ++late) emit_late_row(late->first, late->second);
  QD_TRY(emit(true));
  QD_TRY(out->finish());
  spool_ = std::move(out);
  late_.clear();
  return {};
}

Result<void> Worksheet::check_merges() const {
  // Sweep down the rows: only ranges still open at a range's first row can overlap it.
  std::vector<size_t> order(merges_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::tie(merges_[a].first_row, merges_[a].first_col, a) <
           std::tie(merges_[b].first_row, merges_[b].first_col, b);
  });
  auto ref = [](const Merge& m) {
    return writer::cell_ref(m.first_row, m.first_col) + ":" + writer::cell_ref(m.last_row, m.last_col);
  };
  std::vector<size_t> open;
  for (size_t i : order) {
    const Merge& m = merges_[i];
    std::erase_if(open, [&](size_t j) { return merges_[j].last_row < m.first_row; });
    for (size_t j : open) {
      const Merge& o = merges_[j];
      if (m.first_col <= o.last_col && o.first_col <= m.last_col) {
        const Merge& later = i > j ? m : o;
        const Merge& earlier = i > j ? o : m;
        return err("合并区域重叠：" + ref(later) + " 与 " + ref(earlier));
      }
    }
    open.push_back(i);
  }
  return {};
}

Result<void> Worksheet::finish() {
  // The merges are checked before any spool work, so an overlap fails early. After that, the open
  // row must close before the final buffer flush, the spool must be finished before
  // merge_late_cells can read it back, and late cells are merged last.
  QD_TRY(check_merges());
  QD_TRY(flush_row());
  QD_TRY(flush_buffer());
  QD_TRY(spool_->finish());
  if (!late_.empty()) QD_TRY(merge_late_cells());
  return {};
}

std::string Worksheet::head_xml() const {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><dimension ref=\"";
  // A sheet with no cells or merges declares A1. A single-cell extent is written without a range.
  if (!any_extent_) {
    s.append("A1");
  } else {
    append_cell_ref(s, min_row_, min_col_);
    if (min_row_ != max_row_ || min_col_ != max_col_) {
      s.push_back(':');
      append_cell_ref(s, max_row_, max_col_);
    }
  }
  s.append("\"/><sheetViews><sheetView workbookViewId=\"0\"/></sheetViews><sheetData>");
  return s;
}

std::string Worksheet::tail_xml() const {
  std::string s = "</sheetData>";
  if (!merges_.empty()) {
    s.append("<mergeCells count=\"" + std::to_string(merges_.size()) + "\">");
    // Merges are written in the order they were added, and the count matches what check_merges
    // allowed.
    for (const Merge& m : merges_) {
      s.append("<mergeCell ref=\"");
      append_cell_ref(s, m.first_row, m.first_col);
      s.push_back(':');
      append_cell_ref(s, m.last_row, m.last_col);
      s.append("\"/>");
    }
    s.append("</mergeCells>");
  }
  s.append("</worksheet>");
  return s;
}

// ---- Workbook --------------------------------------------------------------------------------------

Workbook::Workbook() : pool_(std::make_unique<writer::DeflatePool>()) {}
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

Result<Worksheet*> Workbook::add_worksheet(std::string_view raw_name) {
  // Invalid UTF-8 is replaced first, so the checks, the duplicate key and the stored name all see
  // the same text.
  std::string name = writer::valid_utf8(raw_name);
  QD_TRY(check_sheet_name(name));
  std::string key = folded(name);
  if (std::find(folded_names_.begin(), folded_names_.end(), key) != folded_names_.end()) {
    return err("工作表名称重复（不区分大小写）：" + name);
  }
  // A moved-from workbook has no pool, so a new one is made before the spool needs it.
  if (!pool_) pool_ = std::make_unique<writer::DeflatePool>();  // a moved-from workbook
  auto spool = create_spool(*pool_);
  if (!spool) return std::move(spool).take_error();
  sheets_.push_back(
      std::unique_ptr<Worksheet>(new Worksheet(std::move(name), *pool_, std::move(spool).value())));
  folded_names_.push_back(std::move(key));
  return sheets_.back().get();
}

Result<void> Workbook::write_package(int fd) {
  // The package needs at least one sheet. Sheet i is named sheetN.xml with N = i+1 and gets rId N,
  // and styles takes rId n+1, so the ids in book_rels never collide.
  if (sheets_.empty()) return err("工作簿至少需要一个工作表");
  writer::PackageWriter package;
  QD_TRY(package.open(fd));

  const size_t n = sheets_.size();
  std::string types =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  for (size_t i = 1; i <= n; ++i) {
    types +=
        "<Override PartName=\"/xl/worksheets/sheet" + std::to_string(i) +
        ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  }
  types += "</Types>";

  std::string root_rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>";

  std::string workbook =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
      "<bookViews><workbookView/></bookViews><sheets>";
  std::string book_rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 1; i <= n; ++i) {
    std::string id = std::to_string(i);
    workbook += "<sheet name=\"";
    // The name goes in as an attribute value, so quotes and ampersands are written as entities.
    append_escaped(workbook, sheets_[i - 1]->name(), true);
    workbook += "\" sheetId=\"" + id + "\" r:id=\"rId" + id + "\"/>";
    book_rels += "<Relationship Id=\"rId" + id +
                 "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                 "Target=\"worksheets/sheet" +
                 id + ".xml\"/>";
  }
  // A formula's stored result may be missing or stale (the working copy was edited): the reading
  // program computes every formula again when it opens the file.
  workbook += "</sheets><calcPr fullCalcOnLoad=\"1\"/></workbook>";
  book_rels += "<Relationship Id=\"rId" + std::to_string(n + 1) +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
               "Target=\"styles.xml\"/></Relationships>";

  // The order of cellXfs fixes what the style digits mean: 0 is the default, 1 is yyyy-mm-dd
  // hh:mm:ss, and 2 adds milliseconds, matching kDateStyle and kDateMillisStyle.
  std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd hh:mm:ss\"/>"
      "<numFmt numFmtId=\"165\" formatCode=\"yyyy-mm-dd hh:mm:ss.000\"/></numFmts>"
      "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font></fonts>"
      "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
      "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
      "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
      "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>"
      "<cellXfs count=\"3\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>"
      "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "<xf numFmtId=\"165\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
      "</cellXfs>"
      "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
      "</styleSheet>";

  QD_TRY(package.add_text("[Content_Types].xml", std::move(types)));
  QD_TRY(package.add_text("_rels/.rels", std::move(root_rels)));
  QD_TRY(package.add_text("xl/workbook.xml", std::move(workbook)));
  QD_TRY(package.add_text("xl/_rels/workbook.xml.rels", std::move(book_rels)));
  QD_TRY(package.add_text("xl/styles.xml", std::move(styles)));
  for (size_t i = 0; i < n; ++i) {
    Worksheet& sheet = *sheets_[i];
    // Each sheet is finished here, just before its part is written. Its dimension and merge list
    // are then final for head_xml and tail_xml.
    QD_TRY(sheet.finish());
    std::string head = sheet.head_xml(), tail = sheet.tail_xml();
    auto head_deflated = writer::deflate_piece(head, false);
    if (!head_deflated) return std::move(head_deflated).take_error();
    auto tail_deflated = writer::deflate_piece(tail, true);
    if (!tail_deflated) return std::move(tail_deflated).take_error();
    const writer::DeflateSpool& spool = *sheet.spool_;
    writer::PackageWriter::DeflatedPart part;
    part.head = std::move(head_deflated).value();
    // The part is stored as the deflated head, then the spool's deflated bytes read from its file
    // descriptor, then the deflated tail, all written one after another.
    part.fd = spool.fd();
    part.size = spool.deflated_size();
    part.tail = std::move(tail_deflated).value();
    part.plain_size = head.size() + spool.plain_size() + tail.size();
    // The CRC of the whole part is built from the CRCs and plain lengths of its three pieces, so
    // the spool's bytes are not read again to checksum them.
    part.crc = writer::crc_concat(writer::crc_concat(writer::crc_of(head), spool.crc(), spool.plain_size()),
                                  writer::crc_of(tail), tail.size());
    QD_TRY(package.add_deflated("xl/worksheets/sheet" + std::to_string(i + 1) + ".xml", std::move(part)));
  }
  return package.close();
}

}  // namespace qd::workbook_io
