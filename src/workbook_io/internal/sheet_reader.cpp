#include "workbook_io/internal/sheet_reader.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include "workbook_io/internal/cell_text.h"
#include "workbook_io/internal/part_decoder.h"
#include "workbook_io/internal/row_scanner.h"
#include "workbook_io/internal/xml_parser.h"

namespace qd::workbook_io::internal {

namespace {

using engine::CellKind;
using engine::make_slot;
using engine::detail::RowData;
using engine::detail::Slot;
using engine::detail::TextRef;

// ---- one piece of sheetData -----------------------------------------------------------------------

struct SharedUse {
  size_t row;  // local row index within the piece
  uint32_t col;
  uint32_t si;
};

struct SharedMaster {
  uint32_t si;
  size_t row;  // local row index
  uint32_t col;
  std::string text;
};

struct PieceResult {
  std::vector<int64_t> row_index;  // 0-based sheet row, or -1: one after the previous row
  std::vector<RowData> rows;       // each as long as its last stored cell
  std::vector<TextRef> formulas;   // slot.formula = local index + 1
  std::vector<SharedUse> uses;
  std::vector<SharedMaster> masters;
  std::optional<std::string> error;  // the piece's first failure, after its complete rows
  bool over_limit = false;           // the extent passed the limit within this piece
};

// A text from the file quoted in a message: at most 64 characters, so a huge value makes no huge message.
std::string quoted(std::string_view text) {
  constexpr size_t kMaxChars = 64;
  size_t i = 0, chars = 0;
  while (i < text.size() && chars < kMaxChars) {
    ++chars;
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  std::string out = "“";
  out.append(text.substr(0, i));
  if (i < text.size()) out += "…";
  out += "”";
  return out;
}

// Excel's own limit of one cell's text; a longer one (a shared string used by many cells, say) is
// refused at load rather than multiplied into every page and copy.
constexpr size_t kMaxCellChars = 32767;

bool longer_than_cell_limit(std::string_view text) {
  if (text.size() <= kMaxCellChars) return false;  // never more characters than bytes
  size_t chars = 0;
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  return chars > kMaxCellChars;
}

std::string column_name(uint32_t col) {
  std::string s;
  for (uint64_t c = uint64_t(col) + 1; c; c = (c - 1) / 26) s.insert(s.begin(), char('A' + (c - 1) % 26));
  return s;
}

class PieceParser : public RowEvents {
 public:
  PieceParser(const SheetContext& ctx, engine::TextWriter& writer) : ctx_(ctx), writer_(writer) {}

  // Starts a new piece whose first row is preceded by `rows_before` row elements of the part.
  void begin(PieceResult& out, size_t rows_before) {
    error_.clear();
    out_ = &out;
    rows_before_ = static_cast<int64_t>(std::min<size_t>(rows_before, kMaxRows));
    state_ = State::outside;
    known_row_ = -1;
    next_col_ = col_ = 0;
    last_width_ = 0;
    dead_ = false;
    in_t_ = false;
    phonetic_ = 0;
  }

  void on_start(std::string_view name, const char** atts) override {
    if (dead_) return;
    switch (state_) {
      case State::outside:
        if (name == "row") start_row(atts);
        break;
      case State::row:
        if (name == "c") start_cell(atts);
        break;
      case State::cell:
        if (name == "v") {
          state_ = State::value;
          value_.clear();
          has_value_ = true;
        } else if (name == "f") {
          start_formula(atts);
        } else if (name == "is") {
          state_ = State::inline_string;
          value_.clear();
          has_value_ = true;
          phonetic_ = 0;
        }
        break;
      case State::inline_string:
        if (name == "rPh") ++phonetic_;
        if (name == "t" && phonetic_ == 0) in_t_ = true;
        break;
      case State::value:
      case State::formula:
        break;
    }
  }

  void on_end(std::string_view name) override {
    if (dead_) return;
    switch (state_) {
      case State::value:
        if (name == "v") state_ = State::cell;
        break;
      case State::formula:
        if (name == "f") state_ = State::cell;
        break;
      case State::inline_string:
        if (name == "t") in_t_ = false;
        if (name == "rPh" && phonetic_ > 0) --phonetic_;
        if (name == "is") state_ = State::cell;
        break;
      case State::cell:
        if (name == "c") end_cell();
        break;
      case State::row:
        if (name == "row") state_ = State::outside;
        break;
      case State::outside:
        break;
    }
  }

  bool wants_text() const override {
    return state_ == State::value || state_ == State::formula || (state_ == State::inline_string && in_t_);
  }
  void on_text(std::string_view s) override {
    if (dead_) return;
    if (wants_text()) value_or_formula().append(s);
  }
  bool done() const override { return dead_; }
  const std::string& error() const { return error_; }

 private:
  static const char* attr(const char** atts, std::string_view name) {
    for (size_t i = 0; atts[i]; i += 2) {
      if (name == atts[i]) return atts[i + 1];
    }
    return nullptr;
  }

  enum class State { outside, row, cell, value, formula, inline_string };

  std::string& value_or_formula() { return state_ == State::formula ? formula_ : value_; }

  void start_row(const char** atts) {
    state_ = State::row;
    int64_t index = -1;
    if (const char* r = attr(atts, "r")) {
      char* end = nullptr;
      unsigned long v = std::strtoul(r, &end, 10);
      if (*r == '\0' || *end != '\0' || v < 1 || v > kMaxRows) return fail_here(ctx_.part + "：行号无效" + quoted(r));
      index = static_cast<int64_t>(v) - 1;
    }
    out_->row_index.push_back(index);
    row_numbered_ = index >= 0;
    if (!out_->rows.empty()) last_width_ = out_->rows.back().cells.size();
    out_->rows.emplace_back();
    out_->rows.back().cells.reserve(last_width_);
    known_row_ = index >= 0 ? index : (known_row_ >= 0 ? known_row_ + 1 : -1);
    next_col_ = 0;
  }

  void start_cell(const char** atts) {
    state_ = State::cell;
    has_value_ = false;
    formula_.clear();
    has_formula_ = false;
    shared_si_ = -1;
    shared_master_ = false;
    type_ = 'n';
    style_ = -1;
    col_ = next_col_;
    for (size_t i = 0; atts[i]; i += 2) {
      std::string_view key = atts[i];
      const char* v = atts[i + 1];
      if (key == "r") {
        auto ref = parse_cell_ref(v);
        if (!ref) return fail_here(ctx_.part + "：单元格引用无效" + quoted(v));
        col_ = ref->col;
        if (!row_numbered_) {
          // A row without its own number lies where its first referenced cell says.
          row_numbered_ = true;
          out_->row_index.back() = ref->row;
          known_row_ = ref->row;
        }
      } else if (key == "t") {
        std::string_view t = v;
        type_ = t == "s" ? 's' : t == "str" ? 'f' : t == "inlineStr" ? 'i' : t == "b" ? 'b' : t == "e" ? 'e'
                : t == "d" ? 'd' : t == "n" ? 'n' : '?';
        if (type_ == '?') return fail_here(ctx_.part + "：未知的单元格类型" + quoted(v));
      } else if (key == "s") {
        style_ = static_cast<int64_t>(std::strtoul(v, nullptr, 10));
      }
    }
    if (col_ >= kMaxCols) return fail_here(ctx_.part + "：单元格列号超出范围");
    next_col_ = col_ + 1;
  }

  void start_formula(const char** atts) {
    state_ = State::formula;
    has_formula_ = true;
    formula_.clear();
    const char* t = attr(atts, "t");
    if (t && std::string_view(t) == "shared") {
      if (const char* si = attr(atts, "si")) {
        shared_si_ = static_cast<int64_t>(std::strtoul(si, nullptr, 10));
        shared_master_ = attr(atts, "ref") != nullptr;
      }
    }
  }

  // The cell's value as a slot (kind and text); false when the cell holds no value.
  bool value_slot(Slot& slot) {
    if (!has_value_) return false;
    switch (type_) {
      case 's': {
        if (value_.empty()) return false;
        auto idx = parse_index(value_);
        if (!idx || *idx >= ctx_.strings->size()) {
          fail_here(ctx_.part + "：共享字符串索引无效" + quoted(value_));
          return false;
        }
        const auto& ref = (*ctx_.strings)[*idx];
        if (ref.len > kMaxCellChars && longer_than_cell_limit(ctx_.pool->text(ref))) {
          fail_here(too_long_here());
          return false;
        }
        slot = make_slot(CellKind::text, ref, 0);
        return true;
      }
      case 'i':
      case 'f':
        decode_escapes(value_);
        if (longer_than_cell_limit(value_)) {
          fail_here(too_long_here());
          return false;
        }
        slot = make_slot(CellKind::text, writer_.add(value_), 0);
        return true;
      case 'b': {
        if (value_.empty()) return false;
        std::string_view v = value_;
        if (v == "1" || v == "true") {
          slot = make_slot(CellKind::boolean, writer_.add("true"), 0);
        } else if (v == "0" || v == "false") {
          slot = make_slot(CellKind::boolean, writer_.add("false"), 0);
        } else {
          fail_here(ctx_.part + "：布尔值无效" + quoted(value_));
          return false;
        }
        return true;
      }
      case 'e': {
        if (value_.empty()) return false;
        // Newer error codes are kept as stored.
        std::string_view code = value_ == "#GETTING_DATA" ? std::string_view("#DATA!") : std::string_view(value_);
        slot = make_slot(CellKind::error, writer_.add(code), 0);
        return true;
      }
      case 'd': {
        if (value_.empty()) return false;
        // ISO 8601 text: a duration (P...) is text, anything else a date-time.
        bool duration = value_[0] == 'P' || (value_.size() > 1 && value_[0] == '-' && value_[1] == 'P');
        slot = make_slot(duration ? CellKind::text : CellKind::date, writer_.add(value_), 0);
        return true;
      }
      default: {
        if (value_.empty()) return false;
        auto num = parse_number(value_);
        if (!num) {
          fail_here(ctx_.part + "：数值无效" + quoted(value_));
          return false;
        }
        bool is_date = style_ >= 0 && static_cast<size_t>(style_) < ctx_.date_styles->size() &&
                       (*ctx_.date_styles)[static_cast<size_t>(style_)];
        if (is_date) {
          if (auto d = date_text(*num, ctx_.date1904)) {
            slot = make_slot(CellKind::date, writer_.add(*d), 0);
            return true;
          }
          slot = make_slot(CellKind::date, writer_.add(number_text(*num)), 0);
          return true;
        }
        slot = make_slot(CellKind::number, writer_.add(number_text(*num)), 0);
        return true;
      }
    }
  }

  static std::optional<size_t> parse_index(const std::string& s) {
    size_t v = 0;
    if (s.empty() || s.size() > 12) return std::nullopt;
    for (char c : s) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<size_t>(c - '0');
    }
    return v;
  }

  void end_cell() {
    state_ = State::row;
    Slot slot;
    bool has_value = value_slot(slot);
    if (dead_) return;
    bool formula_text = has_formula_ && !formula_.empty();
    bool shared_use = has_formula_ && formula_.empty() && shared_si_ >= 0;
    if (!has_value && !formula_text && !shared_use) return;
    size_t local = out_->rows.size() - 1;
    // The extent so far, from below: rows are numbered upwards, so this row is at least as far into the
    // sheet as the row elements before it (a piece parsed ahead of the merge stops as early as a
    // sequential read would).
    int64_t row_lb = std::max<int64_t>(known_row_, rows_before_ + static_cast<int64_t>(local));
    if (static_cast<uint64_t>(row_lb + 1) * (col_ + 1) > kCellLimit) {
      out_->over_limit = true;
      dead_ = true;
      return;
    }
    if (formula_text) {
      out_->formulas.push_back(writer_.add(formula_));
      slot.formula = static_cast<uint32_t>(out_->formulas.size());
      if (shared_master_) {
        out_->masters.push_back({static_cast<uint32_t>(shared_si_), local, col_, formula_});
      }
    } else if (shared_use) {
      out_->uses.push_back({local, col_, static_cast<uint32_t>(shared_si_)});
    }
    auto& cells = out_->rows.back().cells;
    if (cells.size() <= col_) cells.resize(col_ + 1);
    cells[col_] = slot;
  }

  // Names the cell by its reference when its row is known (rows of a piece read side by side may
  // not be numbered yet), else by its column.
  std::string too_long_here() const {
    std::string cell = known_row_ >= 0 ? "单元格 " + column_name(col_) + std::to_string(known_row_ + 1)
                                       : column_name(col_) + " 列的单元格";
    return ctx_.part + "：" + cell + " 的文本超过Excel单元格32767字符上限";
  }

  void fail_here(std::string msg) {
    dead_ = true;
    if (error_.empty()) error_ = std::move(msg);
  }

  const SheetContext& ctx_;
  engine::TextWriter& writer_;
  PieceResult* out_ = nullptr;
  State state_ = State::outside;
  int64_t known_row_ = -1;
  int64_t rows_before_ = 0;
  bool row_numbered_ = false;  // the current row has its number, from its own r or a cell's
  uint32_t next_col_ = 0;
  uint32_t col_ = 0;
  size_t last_width_ = 0;  // the previous row's width: the next row is reserved to it
  char type_ = 'n';
  int64_t style_ = -1;
  bool has_value_ = false;
  bool has_formula_ = false;
  int64_t shared_si_ = -1;
  bool shared_master_ = false;
  bool in_t_ = false;
  int phonetic_ = 0;
  bool dead_ = false;  // failed or stopped: later events are ignored
  std::string value_;
  std::string formula_;
  std::string error_;
};

void parse_piece(PieceParser& p, const std::string& part, std::string& bytes, size_t rows_before,
                 PieceResult& out) {
  p.begin(out, rows_before);
  std::string xml_error;
  bool well_formed = scan_rows(bytes.data(), bytes.size(), p, xml_error);
  if (out.over_limit) return;
  if (!p.error().empty()) {
    out.error = p.error();
  } else if (!well_formed) {
    out.error = part + "：XML格式错误：" + xml_error;
  } else {
    return;
  }
  // A row cut short by the failure is not kept.
  if (!out.rows.empty()) {
    out.rows.pop_back();
    out.row_index.pop_back();
  }
}

// ---- the rest of the part: everything outside sheetData -------------------------------------------

class OuterParser : public XmlParser {
 public:
  explicit OuterParser(const std::string& part) : XmlParser(part) {}
  std::vector<records::MergeRange> merges;
  const std::string& part_name() const { return part(); }

 protected:
  void on_start(std::string_view name, const char** atts) override {
    if (!root_seen_) {
      // A relationship may point at any part: only a worksheet is read as one, so that a sheet shown
      // without rows really has none.
      root_seen_ = true;
      if (name != "worksheet" && name != "dialogsheet") {
        return fail(part() + "：不是工作表部件（根元素为" + quoted(name) + "）");
      }
    }
    if (name != "mergeCell") return;
    const char* ref = attr(atts, "ref");
    auto range = ref ? parse_range_ref(ref) : std::nullopt;
    if (!range) return fail(part() + "：合并区域无效" + quoted(ref ? ref : ""));
    merges.push_back({range->first.row, range->first.col, range->last.row, range->last.col});
  }
  void on_end(std::string_view) override {}

 private:
  bool root_seen_ = false;
};

// ---- cutting the inflated part at row boundaries --------------------------------------------------

class Splitter {
 public:
  // A piece and the number of row elements before it; false stops.
  using Emit = std::function<bool(std::string piece, size_t rows_before)>;
  Splitter(OuterParser& outer, size_t piece_bytes, Emit emit, std::function<std::string()> recycle = {})
      : outer_(outer), piece_bytes_(piece_bytes), emit_(std::move(emit)), recycle_(std::move(recycle)) {}

  // Takes more bytes; false when reading should stop (an error is then in error()).
  bool push(const char* data, size_t n) {
    if (phase_ == Phase::tail) return to_outer(data, n);
    if (buf_.size() + n > max_pending_) {
      // Pieces end only at row boundaries: one row (or tag, or comment) this long would be held whole.
      error_ = outer_.part_name() + "：单行数据过大，无法读取";
      return false;
    }
    buf_.append(data, n);
    return scan(false);
  }
  bool finish() {
    if (phase_ != Phase::tail && !scan(true)) return false;
    if (phase_ == Phase::rows) {
      // sheetData never closed: the outer parser reports the damage.
      if (!emit_piece(buf_.size())) return false;
      phase_ = Phase::tail;
    }
    if (phase_ == Phase::head && !buf_.empty()) {
      if (!to_outer(buf_.data(), buf_.size())) return false;
      buf_.clear();
    }
    auto r = outer_.feed(nullptr, 0, true);
    if (!r.ok()) error_ = r.error();
    return r.ok();
  }
  const std::optional<std::string>& error() const { return error_; }
  void set_max_pending(size_t bytes) { max_pending_ = bytes; }

 private:
  enum class Phase { head, rows, tail };

  bool to_outer(const char* data, size_t n) {
    auto r = outer_.feed(data, n, false);
    if (!r.ok()) error_ = r.error();
    return r.ok();
  }

  bool emit_piece(size_t end) {
    // The piece keeps the buffer; only the bytes after the cut move to a (recycled) new one.
    std::string next = recycle_ ? recycle_() : std::string();
    next.reserve(piece_bytes_ + (size_t{1} << 20));  // room for the whole next piece: no regrowth
    next.assign(buf_, end, std::string::npos);
    buf_.resize(end);
    std::swap(buf_, next);
    scan_ -= end;
    size_t before = piece_first_row_;
    piece_first_row_ = rows_seen_;
    return emit_(std::move(next), before);
  }

  // The local name of the tag at p ("<x:row ..." gives "row"); nothing when more bytes are needed.
  static std::optional<std::string_view> tag_name(std::string_view s, size_t p, bool closing) {
    size_t i = p + 1 + (closing ? 1 : 0);
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '>' && s[i] != '/' && s[i] != '\t' && s[i] != '\n' &&
           s[i] != '\r') {
      ++i;
      if (i - start > 64) break;
    }
    if (i >= s.size()) return std::nullopt;
    std::string_view name = s.substr(start, i - start);
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
  }

  // Scans the buffer from scan_, moving through the phases.
  bool scan(bool at_end) {
    std::string_view s = buf_;
    while (true) {
      if (skip_to_) {  // inside a comment, CDATA section or processing instruction
        size_t from = scan_;
        size_t end = s.find(*skip_to_, from);
        if (end == std::string_view::npos) {
          scan_ = s.size() >= skip_to_->size() ? s.size() - skip_to_->size() + 1 : 0;
          scan_ = std::max(scan_, from);
          return flush_head();
        }
        scan_ = end + skip_to_->size();
        skip_to_.reset();
        continue;
      }
      size_t lt = s.find('<', scan_);
      if (lt == std::string_view::npos) {
        scan_ = s.size();
        return flush_head();
      }
      scan_ = lt;
      if (s.size() - lt < 10 && !at_end) return flush_head();
      if (phase_ == Phase::rows && cell_tag(s, lt)) {  // the common case: nothing to decide here
        scan_ = lt + 1;
        continue;
      }
      std::string_view rest = s.substr(lt);
      if (rest.starts_with("<!--")) {
        skip_to_ = "-->";
        scan_ = lt + 4;
        continue;
      }
      if (rest.starts_with("<![CDATA[")) {
        skip_to_ = "]]>";
        scan_ = lt + 9;
        continue;
      }
      if (rest.starts_with("<?")) {
        skip_to_ = "?>";
        scan_ = lt + 2;
        continue;
      }
      if (rest.starts_with("<!")) {  // a declaration: the outer parser refuses it
        scan_ = lt + 2;
        continue;
      }
      bool closing = rest.size() > 1 && rest[1] == '/';
      auto name = tag_name(s, lt, closing);
      if (!name) return flush_head();  // more bytes needed (or the part ends inside a tag)
      if (phase_ == Phase::head) {
        if (!closing && *name == "sheetData") {
          size_t end = tag_end(s, lt);
          if (end == std::string_view::npos) return flush_head();
          bool empty = s[end - 1] == '/';
          if (!to_outer(buf_.data(), end + 1)) return false;
          buf_.erase(0, end + 1);
          s = buf_;
          scan_ = 0;
          if (empty) {
            phase_ = Phase::tail;
            return to_outer(buf_.data(), buf_.size()) && (buf_.clear(), true);
          }
          phase_ = Phase::rows;
          continue;
        }
        scan_ = lt + 1;
        continue;
      }
      // rows phase
      if (closing && *name == "sheetData") {
        if (!emit_piece(lt)) return false;
        phase_ = Phase::tail;
        bool ok = to_outer(buf_.data(), buf_.size());
        buf_.clear();
        scan_ = 0;
        return ok;
      }
      if (!closing && *name == "row") {
        if (lt >= piece_bytes_) {
          if (!emit_piece(lt)) return false;
          s = buf_;
        }
        ++rows_seen_;
      }
      scan_ += 1;
    }
  }

  // True for the tags of cells and their parts (<c , </c>, <v>, </v>, <f>, ...), which never start
  // or end a piece; needs 4 bytes after p.
  static bool cell_tag(std::string_view s, size_t p) {
    size_t i = p + 1;
    if (s[i] == '/') ++i;
    char a = s[i], b = s[i + 1];
    bool name = a == 'c' || a == 'v' || a == 'f' || a == 't' || (a == 'i' && b == 's' && (++i, true));
    if (!name) return false;
    char e = s[i + 1];
    return e == ' ' || e == '>' || e == '/';
  }

  // Index of the '>' that ends the tag at p (quoted values skipped), or npos.
  static size_t tag_end(std::string_view s, size_t p) {
    char quote = 0;
    for (size_t i = p + 1; i < s.size(); ++i) {
      char c = s[i];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        return i;
      }
    }
    return std::string_view::npos;
  }

  // In the head, bytes already scanned go on to the outer parser (it sees a DTD at once).
  bool flush_head() {
    if (phase_ != Phase::head || scan_ == 0) return true;
    size_t n = scan_;
    if (!to_outer(buf_.data(), n)) return false;
    buf_.erase(0, n);
    scan_ = 0;
    return true;
  }

  OuterParser& outer_;
  size_t piece_bytes_;
  Emit emit_;
  std::function<std::string()> recycle_;  // an emptied buffer whose memory is already in use
  Phase phase_ = Phase::head;
  std::string buf_;
  size_t scan_ = 0;
  size_t max_pending_ = kMaxRowBytes;
  size_t rows_seen_ = 0;        // row start tags met so far
  size_t piece_first_row_ = 0;  // row start tags before the piece being gathered
  std::optional<std::string_view> skip_to_;
  std::optional<std::string> error_;
};

// The part's bytes on their way to the splitter, as UTF-8 (a UTF-16 part is decoded first).
class SheetText {
 public:
  SheetText(const std::string& part, Splitter& splitter) : decoder_(part), splitter_(splitter) {}
  bool push(const char* data, size_t n) {
    auto utf8 = decoder_.push(data, n);
    if (!utf8) {
      status_ = std::move(utf8).take_error();
      return false;
    }
    return utf8->empty() || splitter_.push(utf8->data(), utf8->size());
  }
  // Hands over what the decoder still holds at the end of the part.
  bool finish() {
    auto rest = decoder_.finish();
    if (!rest) {
      status_ = std::move(rest).take_error();
      return false;
    }
    return rest->empty() || splitter_.push(rest->data(), rest->size());
  }
  // A decoding failure (the splitter keeps its own).
  Result<void> status() const { return status_; }

 private:
  PartDecoder decoder_;
  Splitter& splitter_;
  Result<void> status_;
};

// ---- merging pieces in file order -----------------------------------------------------------------

class Merger {
 public:
  explicit Merger(const SheetContext& ctx) : ctx_(ctx) {}

  // Adds one piece; an error ends the load (the limit message or the piece's failure).
  Result<void> add(PieceResult& piece) {
    uint32_t base = static_cast<uint32_t>(parts_.formulas.size() - 1);
    local_rows_.assign(piece.rows.size(), SIZE_MAX);
    for (size_t i = 0; i < piece.rows.size(); ++i) {
      int64_t index = piece.row_index[i] >= 0 ? piece.row_index[i] : prev_row_ + 1;
      if (index <= prev_row_) {
        return err(ctx_.part + "：行号顺序错误（第" + std::to_string(index + 1) + "行）");
      }
      if (index >= static_cast<int64_t>(kMaxRows)) return err(ctx_.part + "：行号超出范围");
      prev_row_ = index;
      RowData& row = piece.rows[i];
      if (row.cells.empty()) continue;
      auto r = static_cast<size_t>(index);
      max_row_ = std::max<int64_t>(max_row_, index);
      width_ = std::max(width_, row.cells.size());
      if (static_cast<uint64_t>(max_row_ + 1) * width_ > kCellLimit) return err(kCellLimitMessage);
      for (auto& slot : row.cells) {
        if (slot.formula) slot.formula += base;
      }
      if (parts_.rows.size() <= r) {
        if (parts_.rows.capacity() <= r) parts_.rows.reserve(std::max<size_t>(r + 1, parts_.rows.capacity() * 2));
        parts_.rows.resize(r + 1);
      }
      parts_.rows[r] = std::move(row);
      local_rows_[i] = r;
    }
    if (piece.over_limit) return err(kCellLimitMessage);
    for (auto& m : piece.masters) {
      masters_[m.si] = {row_at(m.row), m.col, std::move(m.text)};
    }
    for (auto& u : piece.uses) uses_.push_back({row_at(u.row), u.col, u.si});
    parts_.formulas.insert(parts_.formulas.end(), piece.formulas.begin(), piece.formulas.end());
    if (piece.error) return err(*piece.error);
    return ok();
  }

  // Expands shared formulas, adds the merged ranges to the extent and checks it once more.
  Result<engine::SheetParts> finish(std::vector<records::MergeRange> merges, engine::TextWriter& writer) {
    bool orphans = false;
    for (const auto& u : uses_) {
      auto it = masters_.find(u.si);
      if (it == masters_.end()) {
        // A shared formula whose anchor is missing gives no formula; without a value the cell is no
        // used position either.
        const Slot& slot = parts_.rows[u.row].cells[u.col];
        orphans = orphans || (engine::slot_kind(slot) == CellKind::empty && slot.formula == 0);
        continue;
      }
      const Master& m = it->second;
      std::string text = shift_formula(m.text, static_cast<int64_t>(u.row) - static_cast<int64_t>(m.row),
                                       static_cast<int64_t>(u.col) - static_cast<int64_t>(m.col));
      parts_.formulas.push_back(writer.add(text));
      parts_.rows[u.row].cells[u.col].formula = static_cast<uint32_t>(parts_.formulas.size() - 1);
    }
    if (orphans) trim_unused();
    int64_t rows = max_row_ + 1;
    size_t width = width_;
    for (const auto& m : merges) {
      rows = std::max<int64_t>(rows, static_cast<int64_t>(m.end_row) + 1);
      width = std::max(width, m.end_col + 1);
    }
    if (rows > 0 && static_cast<uint64_t>(rows) * width > kCellLimit) return err(kCellLimitMessage);
    parts_.rows.resize(static_cast<size_t>(rows));
    parts_.width = rows > 0 ? width : 0;
    parts_.merges = std::move(merges);
    return std::move(parts_);
  }

 private:
  struct Master {
    size_t row;
    uint32_t col;
    std::string text;
  };
  struct Use {
    size_t row;
    uint32_t col;
    uint32_t si;
  };

  // Drops empty cells at the ends of rows and measures the extent again.
  void trim_unused() {
    max_row_ = -1;
    width_ = 0;
    for (size_t r = 0; r < parts_.rows.size(); ++r) {
      auto& cells = parts_.rows[r].cells;
      while (!cells.empty() && engine::slot_kind(cells.back()) == CellKind::empty && cells.back().formula == 0) {
        cells.pop_back();
      }
      if (cells.empty()) continue;
      max_row_ = static_cast<int64_t>(r);
      width_ = std::max(width_, cells.size());
    }
  }

  size_t row_at(size_t local) const { return local < local_rows_.size() ? local_rows_[local] : SIZE_MAX; }

  const SheetContext& ctx_;
  engine::SheetParts parts_;
  int64_t prev_row_ = -1;
  int64_t max_row_ = -1;
  size_t width_ = 0;
  std::vector<size_t> local_rows_;  // sheet row of each row of the piece being added
  std::unordered_map<uint32_t, Master> masters_;
  std::vector<Use> uses_;
};

// The processors this process may run on (a container or affinity mask may allow fewer than exist).
unsigned usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(std::min(n, 64));
  }
  return std::max(1u, std::min(64u, std::thread::hardware_concurrency()));
}

std::atomic<unsigned> g_threads{0};
std::atomic<size_t> g_piece_bytes{0};
std::atomic<size_t> g_read_bytes{0};
std::atomic<size_t> g_max_row_bytes{0};
std::mutex g_hook_mutex;
std::function<void()> g_hook;

}  // namespace

void set_reader_tuning(unsigned threads, size_t piece_bytes, size_t read_bytes, size_t max_row_bytes) {
  g_threads = threads;
  g_piece_bytes = piece_bytes;
  g_read_bytes = read_bytes;
  g_max_row_bytes = max_row_bytes;
}
unsigned tuned_threads() { return g_threads; }
size_t tuned_piece_bytes() { return g_piece_bytes; }

void set_after_read_hook(std::function<void()> hook) {
  std::lock_guard lock(g_hook_mutex);
  g_hook = std::move(hook);
}

void run_after_read_hook() {
  std::function<void()> hook;
  {
    std::lock_guard lock(g_hook_mutex);
    hook = g_hook;
  }
  if (hook) hook();
}

Result<engine::SheetParts> read_sheet(const ZipArchive& zip, uint64_t entry, const SheetContext& ctx) {
  size_t piece_bytes = ctx.chunk_bytes ? ctx.chunk_bytes : g_piece_bytes ? g_piece_bytes.load() : size_t{2} << 20;
  unsigned threads = ctx.threads ? ctx.threads : g_threads.load();
  const size_t read_bytes = g_read_bytes ? g_read_bytes.load() : size_t{256} << 10;
  if (threads == 0) {
    // Small parts are read on this thread alone.
    threads = zip.declared_size(entry) < 4 * piece_bytes ? 1 : usable_cpus();
  }
  OuterParser outer(ctx.part);
  Merger merger(ctx);
  engine::TextWriter main_writer(*ctx.pool);
  PieceParser main_parser(ctx, main_writer);

  if (threads <= 1) {
    // One thread: each piece is parsed and merged as soon as it is cut.
    Result<void> merged = ok();
    std::string spare;
    Splitter splitter(
        outer, piece_bytes,
        [&](std::string bytes, size_t rows_before) {
          PieceResult piece;
          parse_piece(main_parser, ctx.part, bytes, rows_before, piece);
          merged = merger.add(piece);
          bytes.clear();
          spare = std::move(bytes);
          return merged.ok();
        },
        [&] { return std::move(spare); });
    if (g_max_row_bytes) splitter.set_max_pending(g_max_row_bytes);
    SheetText text(ctx.part, splitter);
    auto streamed = zip.stream(
        entry, [&](const char* d, size_t n) { return text.push(d, n); }, read_bytes);
    QD_TRY(merged);
    if (splitter.error()) return err(*splitter.error());
    QD_TRY(text.status());
    QD_TRY(streamed);
    if (!text.finish() || !splitter.finish()) {
      QD_TRY(text.status());
      QD_TRY(merged);
      return err(*splitter.error());
    }
    QD_TRY(merged);
    return merger.finish(std::move(outer.merges), main_writer);
  }

  // Several threads: this one inflates and cuts, workers parse, the merger adds pieces in order.
  struct Job {
    size_t seq = 0;
    size_t rows_before = 0;
    std::string bytes;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<Job> queue;
    std::map<size_t, PieceResult> done;
    std::vector<std::string> spare;  // parsed pieces' buffers, reused by the splitter
    size_t in_flight = 0;
    size_t emitted = 0;
    bool producer_done = false;
    std::atomic<bool> stop{false};
  } sh;
  const size_t max_in_flight = static_cast<size_t>(threads) * 3;
  const unsigned workers = threads > 2 ? threads - 1 : threads;

  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      engine::TextWriter writer(*ctx.pool);
      PieceParser parser(ctx, writer);
      for (;;) {
        Job job;
        {
          std::unique_lock lock(sh.mutex);
          sh.cv.wait(lock, [&] { return !sh.queue.empty() || sh.producer_done || sh.stop; });
          if (sh.queue.empty()) return;
          job = std::move(sh.queue.front());
          sh.queue.pop_front();
        }
        PieceResult piece;
        if (!sh.stop) parse_piece(parser, ctx.part, job.bytes, job.rows_before, piece);
        job.bytes.clear();
        {
          std::lock_guard lock(sh.mutex);
          sh.done.emplace(job.seq, std::move(piece));
          sh.spare.push_back(std::move(job.bytes));
        }
        sh.cv.notify_all();
      }
    });
  }

  Result<void> merged = ok();
  std::thread merge_thread([&] {
    for (size_t next = 0;; ++next) {
      PieceResult piece;
      {
        std::unique_lock lock(sh.mutex);
        sh.cv.wait(lock, [&] { return sh.done.count(next) || (sh.producer_done && next >= sh.emitted); });
        auto it = sh.done.find(next);
        if (it == sh.done.end()) return;
        piece = std::move(it->second);
        sh.done.erase(it);
      }
      if (merged.ok()) {
        merged = merger.add(piece);
        if (!merged.ok()) sh.stop = true;
      }
      {
        std::lock_guard lock(sh.mutex);
        sh.in_flight -= 1;
      }
      sh.cv.notify_all();
    }
  });

  Splitter splitter(outer, piece_bytes, [&](std::string bytes, size_t rows_before) {
    std::unique_lock lock(sh.mutex);
    sh.cv.wait(lock, [&] { return sh.in_flight < max_in_flight || sh.stop; });
    if (sh.stop) return false;
    sh.in_flight += 1;
    sh.queue.push_back(Job{sh.emitted++, rows_before, std::move(bytes)});
    lock.unlock();
    sh.cv.notify_all();
    return true;
  }, [&] {
    std::lock_guard lock(sh.mutex);
    if (sh.spare.empty()) return std::string();
    std::string b = std::move(sh.spare.back());
    sh.spare.pop_back();
    return b;
  });
  if (g_max_row_bytes) splitter.set_max_pending(g_max_row_bytes);
  SheetText text(ctx.part, splitter);
  auto streamed = zip.stream(
      entry, [&](const char* d, size_t n) { return !sh.stop && text.push(d, n); }, read_bytes);
  bool finished = streamed.ok() && !splitter.error() && !sh.stop && text.finish() && splitter.finish();
  {
    std::lock_guard lock(sh.mutex);
    sh.producer_done = true;
  }
  sh.cv.notify_all();
  for (auto& t : pool) t.join();
  merge_thread.join();

  // Failures in file order: the pieces first, then what the inflater or the outer parser met.
  QD_TRY(merged);
  if (splitter.error()) return err(*splitter.error());
  QD_TRY(text.status());
  QD_TRY(streamed);
  if (!finished) return err(splitter.error() ? *splitter.error() : ctx.part + "：读取中断");
  return merger.finish(std::move(outer.merges), main_writer);
}

}  // namespace qd::workbook_io::internal
