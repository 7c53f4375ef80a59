#include "workbook_io/internal/sheet_reader.h"

#include <sched.h>
#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "platform/big_allocator.h"
#include "workbook_io/internal/cell_text.h"
#include "workbook_io/internal/package_parts.h"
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

// Asks for huge pages for the whole 2 MiB pages within [p, p + bytes) (memory about to be filled).
void advise_huge_pages(void* p, size_t bytes) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  auto begin = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  auto end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// ---- bytes of the part ----------------------------------------------------------------------------

// A growable byte buffer whose new room is not cleared first: the inflater writes straight into it.
class Bytes {
 public:
  Bytes() = default;
  Bytes(Bytes&& o) noexcept
      : data_(std::move(o.data_)), size_(std::exchange(o.size_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  Bytes& operator=(Bytes&& o) noexcept {
    data_ = std::move(o.data_);
    size_ = std::exchange(o.size_, 0);
    cap_ = std::exchange(o.cap_, 0);
    return *this;
  }

  char* data() { return data_.get(); }
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }

  void reserve(size_t cap) {
    if (cap <= cap_) return;
    Memory bigger = allocate(cap);
    if (size_) std::memcpy(bigger.get(), data_.get(), size_);
    data_ = std::move(bigger);
  }
  // Room for `n` more bytes at the end (written, then added with grow()).
  char* room(size_t n) {
    if (cap_ - size_ < n) reserve(std::max(size_ + n, cap_ + cap_ / 2));
    return data_.get() + size_;
  }
  void grow(size_t n) { size_ += n; }
  void append(const char* p, size_t n) {
    std::memcpy(room(n), p, n);
    size_ += n;
  }
  void assign(const char* p, size_t n) {
    size_ = 0;
    append(p, n);
  }
  void resize_down(size_t n) { size_ = std::min(size_, n); }
  void erase_front(size_t n) {
    n = std::min(n, size_);
    std::memmove(data_.get(), data_.get() + n, size_ - n);
    size_ -= n;
  }

 private:
  struct Free {
    void operator()(char* p) const { platform::BigAllocator<char>().deallocate(p, 0); }
  };
  using Memory = std::unique_ptr<char, Free>;

  // Buffers of a piece's size lie on huge pages where the system offers them (a whole number of them):
  // a fresh 4 KiB page costs a fault each, and a load without them spends much of its time faulting
  // its pieces in.
  Memory allocate(size_t cap) {
    constexpr size_t kHuge = platform::BigAllocator<char>::kHugePage;
    if (cap >= kHuge) cap = (cap + kHuge - 1) / kHuge * kHuge;
    Memory p(platform::BigAllocator<char>().allocate(cap));
    cap_ = cap;
    return p;
  }

  Memory data_;
  size_t size_ = 0;
  size_t cap_ = 0;
};

// The positions of '<' in a text, found 64 bytes at a time: the splitter looks at every tag of the
// part, and tags are a few bytes apart, so a search call per tag would cost more than the test.
class TagFinder {
 public:
  explicit TagFinder(std::string_view s) : s_(s) {}
  // The first '<' at or after `from`, or npos.
  size_t next(size_t from) {
    while (from < s_.size()) {
      size_t base = from & ~size_t{63};
      if (base != base_) {
        base_ = base;
        mask_ = lt_mask(s_.data() + base, std::min<size_t>(64, s_.size() - base));
      }
      uint64_t m = mask_ & (~uint64_t{0} << (from - base));
      if (m) return base + static_cast<size_t>(__builtin_ctzll(m));
      from = base + 64;
    }
    return std::string_view::npos;
  }

 private:
  static uint64_t lt_mask(const char* p, size_t n) {
#if defined(__SSE2__)
    if (n == 64) {
      const __m128i lt = _mm_set1_epi8('<');
      auto part = [&](int k) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lt))));
      };
      return part(0) | part(1) << 16 | part(2) << 32 | part(3) << 48;
    }
#endif
    uint64_t m = 0;
    for (size_t i = 0; i < n; ++i) m |= static_cast<uint64_t>(p[i] == '<') << i;
    return m;
  }

  std::string_view s_;
  size_t base_ = SIZE_MAX;
  uint64_t mask_ = 0;
};

// Finds the tags among the rows that are not the tags of cells ("<c ", "</v>", "<is>", ...: the tags
// Splitter::cell_tag() passes over), deciding 64 bytes at a time without looking at each tag. This
// takes byte comparisons into 64-bit masks, which only processors with AVX-512 make cheap; elsewhere
// the splitter looks at one tag after the other.
class OtherTags {
 public:
  // Bytes at and after a block that must be there to decide it.
  static constexpr size_t kReach = 128;

  // The first '<' at or after `from` that is no cell tag, looking at whole blocks only while kReach
  // bytes are there: npos when there is none up to `stop`, which is then where the blocks ended.
  static size_t next(std::string_view s, size_t from, size_t& stop) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = __builtin_cpu_supports("avx512bw");
    if (wide) return next_avx512(s, from, stop);
#endif
    stop = from;
    return std::string_view::npos;
  }

 private:
  struct Masks {
    uint64_t lt = 0, slash = 0, name = 0, i = 0, s = 0, end = 0;
  };
  // Bit j of the result tells about the byte k places after byte j of the block.
  static uint64_t at(uint64_t cur, uint64_t nxt, int k) {
    return (cur >> k) | (nxt << (64 - k));
  }
  static uint64_t cell_tags(const Masks& c, const Masks& n) {
    uint64_t slash1 = at(c.slash, n.slash, 1);
    uint64_t single = at(c.name, n.name, 1) & at(c.end, n.end, 2);                           // <c  <v>
    uint64_t is = at(c.i, n.i, 1) & at(c.s, n.s, 2) & at(c.end, n.end, 3);                   // <is>
    uint64_t closing = slash1 & at(c.name, n.name, 2) & at(c.end, n.end, 3);                 // </v>
    uint64_t closing_is = slash1 & at(c.i, n.i, 2) & at(c.s, n.s, 3) & at(c.end, n.end, 4);  // </is>
    return c.lt & (single | is | closing | closing_is);
  }

#if defined(__x86_64__) && defined(__GNUC__)
  __attribute__((target("avx512bw"))) static Masks masks_avx512(const char* p) {
    const __m512i v = _mm512_loadu_si512(p);
    Masks m;
    m.lt = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('<'));
    m.slash = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('/'));
    m.name =
        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('c')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('v')) |
        _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('f')) | _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('t'));
    m.i = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('i'));
    m.s = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('s'));
    m.end = _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(' ')) |
            _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8('>')) | m.slash;
    return m;
  }
  __attribute__((target("avx512bw"))) static size_t next_avx512(std::string_view s, size_t from,
                                                                size_t& stop) {
    size_t base = from;
    if (base + kReach > s.size()) {
      stop = base;
      return std::string_view::npos;
    }
    Masks cur = masks_avx512(s.data() + base);
    while (base + kReach <= s.size()) {
      Masks nxt = masks_avx512(s.data() + base + 64);
      uint64_t other = cur.lt & ~cell_tags(cur, nxt);
      if (other) {
        stop = base;
        return base + static_cast<size_t>(__builtin_ctzll(other));
      }
      base += 64;
      cur = nxt;
    }
    stop = base;
    return std::string_view::npos;
  }
#endif
};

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
  std::vector<uint64_t> row_text;  // bytes of text each row stored (a repeated text found again: none)
  std::vector<TextRef> formulas;   // slot.formula = local index + 1
  std::vector<std::pair<uint32_t, uint32_t>> formula_cells;  // local row and column of each of them
  std::vector<SharedUse> uses;
  std::vector<SharedMaster> masters;
  bool cells_in_order = true;        // no stored cell lies left of (or on) an earlier one of its row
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
// More shared strings than a part of the largest size accepted can hold (each takes 9 bytes or more).
constexpr uint64_t kMaxSharedStrings = uint64_t{1} << 28;
static_assert(kMaxSharedStrings * 9 > kSharedStringsLimit);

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
      if (*r == '\0' || *end != '\0' || v < 1 || v > kMaxRows)
        return fail_here(ctx_.part + "：行号无效" + quoted(r));
      index = static_cast<int64_t>(v) - 1;
    }
    out_->row_index.push_back(index);
    out_->row_text.push_back(0);
    row_numbered_ = index >= 0;
    if (!out_->rows.empty() && !out_->rows.back().cells.empty()) last_width_ = out_->rows.back().cells.size();
    out_->rows.emplace_back();
    known_row_ = index >= 0 ? index : (known_row_ >= 0 ? known_row_ + 1 : -1);
    next_col_ = 0;
  }

  void start_cell(const char** atts) {
    state_ = State::cell;
    has_value_ = false;
    reused_ = false;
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
        type_ = t == "s"           ? 's'
                : t == "str"       ? 'f'
                : t == "inlineStr" ? 'i'
                : t == "b"         ? 'b'
                : t == "e"         ? 'e'
                : t == "d"         ? 'd'
                : t == "n"         ? 'n'
                                   : '?';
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
        if (!idx || *idx >= kMaxSharedStrings) {
          fail_here(ctx_.part + "：共享字符串索引无效" + quoted(value_));
          return false;
        }
        // Only the strings the sheet uses are read, once the sheet is: until then the slot holds the index.
        slot = make_slot(kSharedStringKind, engine::detail::TextRef{*idx, 0}, 0);
        return true;
      }
      case 'i':
      case 'f':
        decode_escapes(value_);
        if (longer_than_cell_limit(value_)) {
          fail_here(too_long_here());
          return false;
        }
        slot = make_slot(CellKind::text, add_repeatable(value_), 0);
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
        std::string_view code =
            value_ == "#GETTING_DATA" ? std::string_view("#DATA!") : std::string_view(value_);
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
        const bool is_date = date_style();
        if (dead_) return false;
        if (!is_date && canonical_number(value_)) {  // most numbers: already as they are shown
          slot = make_slot(CellKind::number, writer_.add(value_), 0);
          return true;
        }
        auto num = parse_number(value_);
        if (!num) {
          fail_here(ctx_.part + "：数值无效" + quoted(value_));
          return false;
        }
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

  // Whether the cell's style shows dates. The styles are read as far as the cells ask, twice as far
  // as before each time, and the flags known are kept here.
  bool date_style() {
    if (style_ < 0 || !ctx_.styles) return false;
    const auto s = static_cast<size_t>(style_);
    if (s >= date_flags_.size() && !styles_complete_ &&
        !ctx_.styles->copy(std::max({s + 1, date_flags_.size() * 2, size_t{64}}), date_flags_,
                           styles_complete_)) {
      fail_here(ctx_.styles->failure());
      return false;
    }
    return s < date_flags_.size() && date_flags_[s];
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
      out_->formula_cells.emplace_back(static_cast<uint32_t>(local), col_);
      slot.formula = static_cast<uint32_t>(out_->formulas.size());
      if (shared_master_) {
        out_->masters.push_back({static_cast<uint32_t>(shared_si_), local, col_, formula_});
      }
    } else if (shared_use) {
      out_->uses.push_back({local, col_, static_cast<uint32_t>(shared_si_)});
    }
    out_->row_text.back() += (reused_ ? 0 : slot.len) + (formula_text ? formula_.size() : 0);
    auto& cells = out_->rows.back().cells;
    // A row gets its room with its first cell (rows without cells take none), as wide as the row
    // before it: most rows are as wide as the sheet, and room once taken is kept by the copy.
    if (cells.capacity() == 0) cells.reserve(std::max<size_t>(col_ + 1, last_width_));
    if (cells.size() > col_) out_->cells_in_order = false;
    if (cells.size() <= col_) cells.resize(col_ + 1);
    cells[col_] = slot;
  }

  // A long text that the last cells with long texts of this parser already hold is stored once: a
  // sheet whose cells repeat a long text would otherwise keep a copy per cell. (A small cache of
  // recent texts: repeats of a few texts are all found, and unrepeated texts cost one hash.)
  engine::detail::TextRef add_repeatable(std::string_view text) {
    if (text.size() <= kRepeatBytes) return writer_.add(text);
    const size_t hash = std::hash<std::string_view>{}(text);
    Recent& r = recent_[hash & (kRecentTexts - 1)];
    if (r.hash == hash && r.text == text) {
      reused_ = true;
      return r.ref;
    }
    const engine::detail::TextRef ref = writer_.add(text);
    r = {hash, ref, std::string_view(writer_.data_of_last(ref), text.size())};
    return ref;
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

  static constexpr size_t kRepeatBytes = 64;
  static constexpr size_t kRecentTexts = 4096;
  struct Recent {
    size_t hash = 0;
    engine::detail::TextRef ref;
    std::string_view text;  // its bytes in the arena
  };

  const SheetContext& ctx_;
  engine::TextWriter& writer_;
  std::vector<uint8_t> date_flags_;  // of the first cell styles
  bool styles_complete_ = false;     // date_flags_ holds every style there is
  std::vector<Recent> recent_ = std::vector<Recent>(kRecentTexts);
  PieceResult* out_ = nullptr;
  State state_ = State::outside;
  int64_t known_row_ = -1;
  int64_t rows_before_ = 0;
  bool row_numbered_ = false;  // the current row has its number, from its own r or a cell's
  uint32_t next_col_ = 0;
  uint32_t col_ = 0;
  size_t last_width_ = 0;  // the width of the last row with cells: the next one is given as much room
  char type_ = 'n';
  int64_t style_ = -1;
  bool has_value_ = false;
  bool reused_ = false;  // the cell's value is a text already stored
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

void parse_piece(PieceParser& p, const std::string& part, Bytes& bytes, size_t rows_before,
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
    out.row_text.pop_back();
  }
}

// ---- the rest of the part: everything outside sheetData -------------------------------------------

class OuterParser : public XmlParser {
 public:
  explicit OuterParser(const std::string& part) : XmlParser(part) {}
  std::vector<records::MergeRange> merges;
  size_t rows_hint = 0;  // the row count the sheet's dimension states (only a hint: never trusted)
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
    if (name == "dimension") {
      const char* ref = attr(atts, "ref");
      if (auto range = ref ? parse_range_ref(ref) : std::nullopt) rows_hint = size_t{range->last.row} + 1;
      return;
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
  using Emit = std::function<bool(Bytes piece, size_t rows_before)>;
  Splitter(OuterParser& outer, size_t piece_bytes, Emit emit, std::function<Bytes()> recycle = {})
      : outer_(outer), piece_bytes_(piece_bytes), emit_(std::move(emit)), recycle_(std::move(recycle)) {}

  // Takes more bytes; false when reading should stop (an error is then in error()).
  bool push(const char* data, size_t n) {
    std::memcpy(room(n), data, n);
    return commit(n);
  }
  // Room for the next `n` bytes, which commit() then takes (the inflater writes them in place).
  char* room(size_t n) { return buf_.room(n); }
  bool commit(size_t n) {
    if (phase_ == Phase::tail) {
      bool ok = to_outer(buf_.data() + buf_.size(), n);
      buf_.clear();
      return ok;
    }
    if (phase_ == Phase::rows && !in_row_ && !skip_to_ && scan_ == buf_.size()) {
      // Blank space between rows is no content: it is dropped as it comes, so that no stretch of it
      // is held as if it were a row.
      char* fresh = buf_.data() + buf_.size();
      size_t blank = 0;
      constexpr uint64_t kSpaces = 0x2020202020202020ull;
      for (uint64_t word; blank + 8 <= n && (std::memcpy(&word, fresh + blank, 8), word == kSpaces);)
        blank += 8;
      while (blank < n && is_blank(fresh[blank])) ++blank;
      if (blank == n) return true;
      if (blank) std::memmove(fresh, fresh + blank, n - blank);
      n -= blank;
    }
    if (buf_.size() + n > max_pending_) {
      // Pieces end only at row boundaries: one row (or tag, or comment) this long would be held whole.
      error_ = outer_.part_name() + "：单行数据过大，无法读取";
      return false;
    }
    buf_.grow(n);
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
    Bytes next = recycle_ ? recycle_() : Bytes();
    next.reserve(piece_bytes_ + (size_t{512} << 10));  // room for the whole next piece: no regrowth
    next.assign(buf_.data() + end, buf_.size() - end);
    buf_.resize_down(end);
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
    std::string_view s = buf_.view();
    TagFinder tags(s);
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
      size_t lt;
      if (phase_ == Phase::rows) {
        // The common case, decided here: the tags of cells, which never start or end a piece. Whole
        // blocks are decided at once; the last bytes one tag at a time.
        size_t blocks_end = scan_;
        lt = OtherTags::next(s, scan_, blocks_end);
        if (lt == std::string_view::npos) {
          lt = tags.next(blocks_end);
          while (lt != std::string_view::npos && s.size() - lt >= 10 && cell_tag(s, lt))
            lt = tags.next(lt + 1);
        }
      } else {
        lt = tags.next(scan_);
      }
      if (lt == std::string_view::npos) {
        scan_ = s.size();
        return flush_head();
      }
      scan_ = lt;
      if (s.size() - lt < 10 && !at_end) return flush_head();
      if (phase_ == Phase::rows && s.size() - lt >= 5 && cell_tag(s, lt)) {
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
          buf_.erase_front(end + 1);
          s = buf_.view();
          tags = TagFinder(s);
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
          s = buf_.view();
          tags = TagFinder(s);
          lt = scan_;
        }
        ++rows_seen_;
        // (A row tag not complete yet counts as open: nothing after it is dropped.)
        const size_t end = tag_end(s, lt);
        in_row_ = end == std::string_view::npos || s[end - 1] != '/';
      } else if (closing && *name == "row") {
        in_row_ = false;
      }
      scan_ += 1;
    }
  }

  static bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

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
    buf_.erase_front(n);
    scan_ = 0;
    return true;
  }

  OuterParser& outer_;
  size_t piece_bytes_;
  Emit emit_;
  std::function<Bytes()> recycle_;  // an emptied buffer whose memory is already in use
  Phase phase_ = Phase::head;
  Bytes buf_;
  size_t scan_ = 0;
  size_t max_pending_ = kMaxRowBytes;
  bool in_row_ = false;         // inside a row element (its blank space is content)
  size_t rows_seen_ = 0;        // row start tags met so far
  size_t piece_first_row_ = 0;  // row start tags before the piece being gathered
  std::optional<std::string_view> skip_to_;
  std::optional<std::string> error_;
};

// The part's bytes on their way to the splitter, as UTF-8 (a UTF-16 part is decoded first). A UTF-8
// part is inflated straight into the splitter's buffer.
class SheetText {
 public:
  SheetText(const std::string& part, Splitter& splitter) : decoder_(part), splitter_(splitter) {}

  // Reads the entry to its end, or until the splitter or `stop` ends the read; the result is the
  // entry's own failure (a decoding or splitting failure is in status() or the splitter).
  template <class Stop>
  Result<void> read(platform::ZipEntryReader& entry, size_t read_bytes, Stop stop) {
    read_bytes = std::max<size_t>(read_bytes, 1);
    for (;;) {
      if (stop()) return ok();
      if (decoder_.passes_through()) {
        auto n = entry.read(splitter_.room(read_bytes), read_bytes);
        if (!n) return std::move(n).take_error();
        if (*n == 0) {
          ended_ = true;
          return ok();
        }
        if (!splitter_.commit(*n)) return ok();
        continue;
      }
      if (!scratch_) scratch_.reset(new char[read_bytes]);
      auto n = entry.read(scratch_.get(), read_bytes);
      if (!n) return std::move(n).take_error();
      if (*n == 0) {
        ended_ = true;
        return ok();
      }
      if (!push(scratch_.get(), *n)) return ok();
    }
  }
  // Whether the entry was read to its end.
  bool ended() const { return ended_; }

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
  bool push(const char* data, size_t n) {
    auto utf8 = decoder_.push(data, n);
    if (!utf8) {
      status_ = std::move(utf8).take_error();
      return false;
    }
    return utf8->empty() || splitter_.push(utf8->data(), utf8->size());
  }

  PartDecoder decoder_;
  Splitter& splitter_;
  Result<void> status_;
  std::unique_ptr<char[]> scratch_;
  bool ended_ = false;
};

// ---- merging pieces in file order -----------------------------------------------------------------

class Merger {
 public:
  explicit Merger(const SheetContext& ctx) : ctx_(ctx) {}

  // The row count the sheet states, to make room for its rows at once.
  void expect_rows(size_t rows) { rows_hint_ = rows; }

  uint64_t text_bytes() const { return text_bytes_; }

  // Adds one piece; an error ends the load (the limit message or the piece's failure).
  Result<void> add(PieceResult& piece) {
    uint32_t base = static_cast<uint32_t>(parts_.formulas.size() - 1);
    local_rows_.assign(piece.rows.size(), SIZE_MAX);
    // The rows vector grows once for the whole piece: its last row in order lies furthest.
    int64_t last = prev_row_;
    for (size_t i = 0; i < piece.rows.size(); ++i) {
      int64_t index = piece.row_index[i] >= 0 ? piece.row_index[i] : last + 1;
      if (index <= last || index >= static_cast<int64_t>(kMaxRows)) break;
      last = index;
    }
    if (last >= 0 && parts_.rows.size() <= static_cast<size_t>(last)) {
      size_t need = static_cast<size_t>(last) + 1;
      grow(parts_.rows, std::max(need, std::min<size_t>(rows_hint_, kMaxRows)));
      parts_.rows.resize(need);
    }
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
      parts_.rows[r] = std::move(row);
      local_rows_[i] = r;
      if (r >= ctx_.budget.first_row) text_bytes_ += piece.row_text[i];
    }
    if (ctx_.budget.bytes && text_bytes_ > ctx_.budget.bytes) return err(ctx_.budget.refusal);
    // Formula numbers were counted within the piece.
    if (base > 0) {
      for (auto [local, col] : piece.formula_cells) {
        size_t r = row_at(local);
        if (r != SIZE_MAX) parts_.rows[r].cells[col].formula += base;
      }
    }
    if (piece.over_limit) return err(kCellLimitMessage);
    cells_in_order_ = cells_in_order_ && piece.cells_in_order;
    for (auto& m : piece.masters) {
      masters_[m.si] = {row_at(m.row), m.col, std::move(m.text)};
    }
    grow(uses_, uses_.size() + piece.uses.size());
    for (auto& u : piece.uses) uses_.push_back({row_at(u.row), u.col, u.si});
    // (With room for the texts of the shared formulas' uses, which come last.)
    grow(parts_.formulas, parts_.formulas.size() + piece.formulas.size() + uses_.size());
    parts_.formulas.insert(parts_.formulas.end(), piece.formulas.begin(), piece.formulas.end());
    if (piece.error) return err(*piece.error);
    return ok();
  }

  // Expands shared formulas (on up to `threads` threads), adds the merged ranges to the extent and
  // checks it once more.
  Result<engine::SheetParts> finish(std::vector<records::MergeRange> merges, engine::TextWriter& writer,
                                    unsigned threads) {
    auto orphans = expand_shared_formulas(writer, threads);
    if (!orphans) return std::move(orphans).take_error();
    if (*orphans) trim_unused();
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

  // Gives every use of a shared formula its text, moved from the anchor's; true when some use has no
  // anchor and no value (its cell is no used position). The uses are cut into runs done side by side,
  // each thread with a writer of its own: first each run counts the uses it can give a formula, then,
  // the formula numbers of each run known, each makes the texts and sets its cells. A sheet that gives
  // a cell twice is done in one run, in order, so the cell keeps its last formula. Every use gets a
  // copy of its anchor's text: uses whose texts would come to more than kSharedFormulaTextLimit are
  // refused before any is made (a few bytes of XML per use can otherwise ask for any amount of memory).
  Result<bool> expand_shared_formulas(engine::TextWriter& writer, unsigned threads) {
    constexpr size_t kRun = 32 * 1024;
    const size_t runs = (uses_.size() + kRun - 1) / kRun;
    if (runs == 0) return false;
    if (!cells_in_order_) threads = 1;
    threads = static_cast<unsigned>(std::min<size_t>(std::max(threads, 1u), runs));
    auto side_by_side = [&](auto&& work) {
      if (threads <= 1) {
        for (size_t k = 0; k < runs; ++k) work(k, writer);
        return;
      }
      // A thread's exception stops the others and is thrown again here once all are joined; threads
      // that cannot be had leave their runs to the ones that started (or to this thread).
      std::atomic<size_t> next{0};
      std::mutex failure_mutex;
      std::exception_ptr failure;
      auto body = [&] {
        try {
          engine::TextWriter w(*ctx_.pool);
          for (size_t k; (k = next.fetch_add(1)) < runs;) work(k, w);
        } catch (...) {
          std::lock_guard lock(failure_mutex);
          if (!failure) failure = std::current_exception();
          next = runs;
        }
      };
      std::vector<std::thread> pool;
      try {
        pool.reserve(threads);
        for (unsigned t = 0; t < threads; ++t) pool.emplace_back(body);
      } catch (...) {
      }
      if (pool.empty()) body();
      for (auto& t : pool) t.join();
      if (failure) std::rethrow_exception(failure);
    };
    // The anchor of each use, looked up once per run of uses of one formula.
    auto each_use = [&](size_t k, auto&& fn) {
      uint32_t last_si = UINT32_MAX;
      const Master* m = nullptr;
      for (size_t i = k * kRun, end = std::min(uses_.size(), i + kRun); i < end; ++i) {
        const Use& u = uses_[i];
        if (u.si != last_si) {
          auto it = masters_.find(u.si);
          m = it == masters_.end() ? nullptr : &it->second;
          last_si = u.si;
        }
        fn(u, m);
      }
    };
    std::vector<size_t> count(runs);
    std::vector<uint64_t> text_bytes(runs), counted_bytes(runs);
    std::vector<uint8_t> orphans(runs);
    side_by_side([&](size_t k, engine::TextWriter&) {
      each_use(k, [&](const Use& u, const Master* m) {
        if (m) {
          ++count[k];
          text_bytes[k] += m->text.size();
          if (u.row >= ctx_.budget.first_row) counted_bytes[k] += m->text.size();
          return;
        }
        const Slot& slot = parts_.rows[u.row].cells[u.col];
        if (engine::slot_kind(slot) == CellKind::empty && slot.formula == 0) orphans[k] = 1;
      });
    });
    uint64_t expanded = 0;
    for (uint64_t b : text_bytes) expanded += b;
    if (expanded > kSharedFormulaTextLimit) return err(ctx_.part + "：" + kSharedFormulaTextMessage);
    // (The texts are about as long as their anchor's: the budget counts them so before they are made.)
    for (uint64_t b : counted_bytes) text_bytes_ += b;
    if (ctx_.budget.bytes && text_bytes_ > ctx_.budget.bytes) return err(ctx_.budget.refusal);
    std::vector<size_t> base(runs);
    size_t total = parts_.formulas.size();
    for (size_t k = 0; k < runs; ++k) {
      base[k] = total;
      total += count[k];
    }
    grow(parts_.formulas, total);
    parts_.formulas.resize(total);
    side_by_side([&](size_t k, engine::TextWriter& w) {
      size_t number = base[k];
      std::string text;
      each_use(k, [&](const Use& u, const Master* m) {
        if (!m) return;
        text = shift_formula(m->text, static_cast<int64_t>(u.row) - static_cast<int64_t>(m->row),
                             static_cast<int64_t>(u.col) - static_cast<int64_t>(m->col));
        parts_.formulas[number] = w.add(text);
        parts_.rows[u.row].cells[u.col].formula = static_cast<uint32_t>(number);
        ++number;
      });
    });
    // (A cell given twice may count as anchorless above though another use gives it a formula: the
    // trim then finds nothing to drop.)
    return std::find(orphans.begin(), orphans.end(), 1) != orphans.end();
  }

  // Makes room for `need` elements, at least doubling, on huge pages where the system offers them (the
  // sheet's long vectors are filled once, and a fault per 4 KiB page is much of their cost).
  template <class T>
  static void grow(std::vector<T>& v, size_t need) {
    if (v.capacity() >= need) return;
    v.reserve(std::max(need, v.capacity() * 2));
    advise_huge_pages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(T));
  }

  // Drops empty cells at the ends of rows and measures the extent again.
  void trim_unused() {
    max_row_ = -1;
    width_ = 0;
    for (size_t r = 0; r < parts_.rows.size(); ++r) {
      auto& cells = parts_.rows[r].cells;
      while (!cells.empty() && engine::slot_kind(cells.back()) == CellKind::empty &&
             cells.back().formula == 0) {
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
  uint64_t text_bytes_ = 0;  // the texts counted for the budget
  int64_t prev_row_ = -1;
  int64_t max_row_ = -1;
  size_t width_ = 0;
  std::vector<size_t> local_rows_;  // sheet row of each row of the piece being added
  std::unordered_map<uint32_t, Master> masters_;
  std::vector<Use> uses_;
  bool cells_in_order_ = true;  // no cell is given twice: uses can set their cells side by side
  size_t rows_hint_ = 0;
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
unsigned tuned_threads() {
  return g_threads;
}
size_t tuned_piece_bytes() {
  return g_piece_bytes;
}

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

static bool cancelled(const SheetContext& ctx) {
  return ctx.cancel && ctx.cancel->load(std::memory_order_relaxed);
}

Result<engine::SheetParts> read_sheet(const ZipArchive& zip, uint64_t entry, const SheetContext& ctx,
                                      uint64_t* text_bytes) {
  // Pieces of 1.5 MiB and their room for the rest of a read fill one huge page each.
  size_t piece_bytes = ctx.chunk_bytes ? ctx.chunk_bytes
                       : g_piece_bytes ? g_piece_bytes.load()
                                       : size_t{1536} << 10;
  unsigned threads = ctx.threads ? ctx.threads : g_threads.load();
  const size_t read_bytes = g_read_bytes ? g_read_bytes.load() : size_t{256} << 10;
  if (threads == 0) {
    // Small parts are read on this thread alone.
    threads = zip.declared_size(entry) < 4 * piece_bytes ? 1 : usable_cpus();
  }
  auto reader = zip.open_entry(entry);
  if (!reader) return std::move(reader).take_error();
  OuterParser outer(ctx.part);
  Merger merger(ctx);
  engine::TextWriter main_writer(*ctx.pool);
  PieceParser main_parser(ctx, main_writer);

  if (threads <= 1) {
    // One thread: each piece is parsed and merged as soon as it is cut.
    Result<void> merged = ok();
    Bytes spare;
    Splitter splitter(
        outer, piece_bytes,
        [&](Bytes bytes, size_t rows_before) {
          PieceResult piece;
          parse_piece(main_parser, ctx.part, bytes, rows_before, piece);
          if (rows_before == 0) merger.expect_rows(outer.rows_hint);
          merged = merger.add(piece);
          bytes.clear();
          spare = std::move(bytes);
          return merged.ok();
        },
        [&] { return std::move(spare); });
    if (g_max_row_bytes) splitter.set_max_pending(g_max_row_bytes);
    SheetText text(ctx.part, splitter);
    auto streamed = text.read(*reader, read_bytes, [&] { return cancelled(ctx); });
    if (ctx.file_read) ctx.file_read();
    if (cancelled(ctx)) return err(kCancelledMessage);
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
    auto parts = merger.finish(std::move(outer.merges), main_writer, 1);
    if (text_bytes) *text_bytes = merger.text_bytes();
    return parts;
  }

  // Several threads: this one inflates and cuts, workers parse, the merger adds pieces in order.
  struct Job {
    size_t seq = 0;
    size_t rows_before = 0;
    Bytes bytes;
  };
  struct Shared {
    std::mutex mutex;
    // Each kind of waiter has its own: workers wait for pieces, the merger for parsed ones, the
    // splitter for room.
    std::condition_variable work, parsed, room;
    std::deque<Job> queue;
    std::map<size_t, PieceResult> done;
    std::vector<Bytes> spare;  // parsed pieces' buffers, reused by the splitter
    size_t in_flight = 0;
    size_t emitted = 0;
    bool producer_done = false;
    std::atomic<bool> stop{false};
    std::exception_ptr failure;  // the first exception of any thread (memory running out, say)
  } sh;
  const size_t max_in_flight = static_cast<size_t>(threads) * 3;
  const unsigned workers = threads > 2 ? threads - 1 : threads;

  // An exception in one thread ends the read for all: it is kept, every waiter is woken, and it is
  // thrown again on this thread once every thread is joined (escaping a thread, it would end the
  // whole program).
  auto fail_all = [&](std::exception_ptr e) {
    {
      std::lock_guard lock(sh.mutex);
      if (!sh.failure) sh.failure = std::move(e);
      sh.stop = true;
    }
    sh.work.notify_all();
    sh.parsed.notify_all();
    sh.room.notify_all();
  };
  std::vector<std::thread> pool;
  std::thread merge_thread;
  auto join_all = [&] {
    for (auto& t : pool) {
      if (t.joinable()) t.join();
    }
    if (merge_thread.joinable()) merge_thread.join();
  };

  Result<void> merged = ok();
  bool finished = false;
  Result<void> streamed = ok();
  std::optional<std::string> splitter_error;
  Result<void> text_status = ok();
  try {
    for (unsigned w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        try {
          engine::TextWriter writer(*ctx.pool);
          PieceParser parser(ctx, writer);
          for (;;) {
            Job job;
            {
              std::unique_lock lock(sh.mutex);
              sh.work.wait(lock, [&] { return !sh.queue.empty() || sh.producer_done || sh.stop; });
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
              // Once everything is cut, buffers are no longer reused but freed.
              if (!sh.producer_done) sh.spare.push_back(std::move(job.bytes));
            }
            sh.parsed.notify_one();
          }
        } catch (...) {
          fail_all(std::current_exception());
        }
      });
    }

    merge_thread = std::thread([&] {
      try {
        for (size_t next = 0;; ++next) {
          PieceResult piece;
          {
            std::unique_lock lock(sh.mutex);
            sh.parsed.wait(lock, [&] {
              return sh.done.count(next) || (sh.producer_done && next >= sh.emitted) || sh.failure;
            });
            auto it = sh.done.find(next);
            if (it == sh.done.end()) return;
            piece = std::move(it->second);
            sh.done.erase(it);
          }
          bool stopping = false;
          if (merged.ok()) {
            merged = merger.add(piece);
            stopping = !merged.ok();
            if (stopping) sh.stop = true;
          }
          {
            std::lock_guard lock(sh.mutex);
            sh.in_flight -= 1;
          }
          sh.room.notify_one();
          if (stopping) sh.work.notify_all();
        }
      } catch (...) {
        fail_all(std::current_exception());
      }
    });

    Splitter splitter(
        outer, piece_bytes,
        [&](Bytes bytes, size_t rows_before) {
          std::unique_lock lock(sh.mutex);
          sh.room.wait(lock, [&] { return sh.in_flight < max_in_flight || sh.stop; });
          if (sh.stop) return false;
          sh.in_flight += 1;
          if (sh.emitted == 0) merger.expect_rows(outer.rows_hint);  // read by the merger after this piece
          sh.queue.push_back(Job{sh.emitted++, rows_before, std::move(bytes)});
          lock.unlock();
          sh.work.notify_one();
          return true;
        },
        [&] {
          std::lock_guard lock(sh.mutex);
          if (sh.spare.empty()) return Bytes();
          Bytes b = std::move(sh.spare.back());
          sh.spare.pop_back();
          return b;
        });
    if (g_max_row_bytes) splitter.set_max_pending(g_max_row_bytes);
    SheetText text(ctx.part, splitter);
    streamed = text.read(*reader, read_bytes, [&] {
      if (cancelled(ctx)) sh.stop = true;
      return sh.stop.load();
    });
    if (ctx.file_read) ctx.file_read();
    finished = streamed.ok() && !splitter.error() && !sh.stop && text.finish() && splitter.finish();
    splitter_error = splitter.error();
    text_status = text.status();
  } catch (...) {
    fail_all(std::current_exception());
  }
  std::vector<Bytes> unused;
  {
    std::lock_guard lock(sh.mutex);
    sh.producer_done = true;
    unused = std::move(sh.spare);
  }
  sh.work.notify_all();
  sh.parsed.notify_all();
  unused.clear();
  join_all();
  if (sh.failure) std::rethrow_exception(sh.failure);
  if (cancelled(ctx)) return err(kCancelledMessage);

  // Failures in file order: the pieces first, then what the inflater or the outer parser met.
  QD_TRY(merged);
  if (splitter_error) return err(*splitter_error);
  QD_TRY(text_status);
  QD_TRY(streamed);
  if (!finished) return err(ctx.part + "：读取中断");
  auto parts = merger.finish(std::move(outer.merges), main_writer, threads);
  if (text_bytes) *text_bytes = merger.text_bytes();
  return parts;
}

Result<void> fill_shared_strings(engine::SheetParts& parts, const ZipArchive& zip,
                                 const std::string& strings_part, engine::BlockPool& pool,
                                 const SheetContext& ctx, uint64_t sheet_text) {
  using engine::detail::Slot;
  constexpr uint64_t kIndexMask = (uint64_t{1} << 56) - 1;
  // The strings the sheet uses, and those the budget counts (used from its first row on).
  UsedStrings used, counted;
  for (size_t r = 0; r < parts.rows.size(); ++r) {
    for (const Slot& slot : parts.rows[r].cells) {
      if (engine::slot_kind(slot) != kSharedStringKind) continue;
      used.add(slot.off_kind & kIndexMask);
      if (r >= ctx.budget.first_row) counted.add(slot.off_kind & kIndexMask);
    }
  }
  if (used.empty()) return ok();
  // The first cell (in row order) that uses a string: the one a refusal names.
  auto first_use = [&](uint64_t index) {
    for (size_t r = 0; r < parts.rows.size(); ++r) {
      const auto& cells = parts.rows[r].cells;
      for (size_t c = 0; c < cells.size(); ++c) {
        if (engine::slot_kind(cells[c]) == kSharedStringKind && (cells[c].off_kind & kIndexMask) == index)
          return column_name(static_cast<uint32_t>(c)) + std::to_string(r + 1);
      }
    }
    return std::string();
  };
  SharedStrings strings;
  if (!strings_part.empty() && zip.find(strings_part)) {
    StringBudget budget;
    if (ctx.budget.bytes) {
      if (sheet_text > ctx.budget.bytes) return err(ctx.budget.refusal);
      budget = {ctx.budget.bytes - sheet_text, &counted};
    }
    const uint64_t index = *zip.find(strings_part);
    // (A part of any form holds at most half again as many bytes of text; only a larger one is looked at.)
    if (budget.bytes && zip.declared_size(index) / 2 * 3 + 3 > budget.bytes &&
        text_bound(zip, index) > budget.bytes) {
      auto measured = read_shared_strings(zip, strings_part, nullptr, used, budget, ctx.cancel);
      if (!measured) return std::move(measured).take_error();
      if (measured->over_budget) return err(ctx.budget.refusal);
      if (measured->too_long) strings = std::move(*measured);
    }
    if (!strings.too_long) {
      engine::TextWriter writer(pool);
      auto read = read_shared_strings(zip, strings_part, &writer, used, budget, ctx.cancel);
      if (!read) return std::move(read).take_error();
      if (read->over_budget) return err(ctx.budget.refusal);
      strings = std::move(*read);
    }
  }
  if (strings.too_long) {
    return err(ctx.part + "：单元格 " + first_use(*strings.too_long) + " 的文本超过Excel单元格32767字符上限");
  }
  if (used.last() >= strings.count) {
    // The smallest index no string answers, as the cell gave it.
    uint64_t bad = used.last();
    used.for_each([&](uint64_t k) { bad = std::min(bad, k >= strings.count ? k : bad); });
    return err(ctx.part + "：" + "共享字符串索引无效" + quoted(std::to_string(bad)));
  }
  for (auto& row : parts.rows) {
    for (Slot& slot : row.cells) {
      if (engine::slot_kind(slot) != kSharedStringKind) continue;
      const uint64_t index = slot.off_kind & kIndexMask;
      const engine::detail::TextRef& ref = strings.texts[used.rank(index)];
      slot = engine::make_slot(CellKind::text, ref, slot.formula);
    }
  }
  return ok();
}

}  // namespace qd::workbook_io::internal
