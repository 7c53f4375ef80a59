// read_table's table in columns: every distinct cell once, and per column one short token per cell
// or run of cells, so the page builds its typed arrays from a few texts without a record per cell.
// The format is described where the page reads it (frontend/src/bridge/tableColumns.ts).
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sheet_model.h"
#include "records/json_writer.h"
#include "records/page_path.h"
#include "table_io/table_io.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::table_io {
namespace {

using engine::CellKind;
using engine::CellView;

constexpr uint64_t kPageDigits = 1'000'000'000'000'000;  // 10^15
constexpr size_t kStandardKinds = 6;                     // empty, number, text, bool, date, error
constexpr size_t kMaxKinds = 64;

// A number text the page writes the same from its value: at most 15 digits in all, no leading zero,
// no trailing zero of a fraction, not "-0", and a magnitude the page writes without an exponent (at
// least 10^-6). Its value, m / 10^scale, is then the text read correctly rounded.
struct PageNumber {
  bool negative = false;
  uint64_t m = 0;
  uint32_t scale = 0;
};

std::optional<PageNumber> page_number(std::string_view t) {
  const size_t n = t.size();
  if (n == 0 || n > 40) return std::nullopt;
  PageNumber out;
  size_t i = 0;
  if (t[0] == '-') {
    out.negative = true;
    i = 1;
  }
  const size_t int_begin = i;
  while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
  const size_t int_len = i - int_begin;
  if (int_len == 0 || int_len > 15 || (int_len > 1 && t[int_begin] == '0')) return std::nullopt;
  size_t frac_begin = i;
  if (i < n) {
    if (t[i] != '.') return std::nullopt;
    frac_begin = ++i;
    while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
    if (i != n || i == frac_begin || t.back() == '0' || i - frac_begin > 22) return std::nullopt;
    out.scale = static_cast<uint32_t>(i - frac_begin);
  }
  for (size_t k = int_begin; k < n; ++k) {
    if (t[k] == '.') continue;
    out.m = out.m * 10 + static_cast<uint64_t>(t[k] - '0');
    if (out.m >= kPageDigits) return std::nullopt;
  }
  if (out.negative && out.m == 0) return std::nullopt;
  if (out.scale && int_len == 1 && t[int_begin] == '0') {
    size_t zeros = 0;
    while (t[frac_begin + zeros] == '0') ++zeros;
    if (zeros > 5) return std::nullopt;
  }
  return out;
}

uint64_t text_hash(std::string_view s, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ull ^ seed ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    h = (h ^ w) * 0x100000001b3ull;
    h ^= h >> 29;
  }
  for (; i < s.size(); ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 0x100000001b3ull;
  h ^= h >> 32;
  return h * 0x9E3779B97F4A7C15ull;
}

// Texts longer than this are looked up first by where the sheet keeps them: a text repeated by a
// shared string is one place there, and hashing it again for each of millions of cells would cost
// far more than the table.
constexpr size_t kPlaceBytes = 64;

class ColumnsWriter {
 public:
  ColumnsWriter(uint64_t budget) : budget_(budget) {}

  std::string entries, cells, chars;
  std::vector<std::string> extra_kinds;
  bool too_many_kinds = false;

  // Writes one column's cells below `first_row`; false when the texts passed the budget or the
  // kinds the page can tell apart.
  bool column(const engine::SheetModel& model, size_t first_row, size_t col) {
    const size_t rows = model.row_count();
    ++stamp_;
    local_count_ = 0;
    uint32_t last = UINT32_MAX;
    uint64_t run = 0;
    CellView last_view;
    for (size_t r = first_row; r < rows; ++r) {
      const CellView v = model.view(r, col);
      uint32_t e;
      if (last != UINT32_MAX && same_cell(v, last_view)) {
        e = last;
      } else {
        e = entry_of(v);
        if (e == UINT32_MAX) return false;
      }
      last_view = v;
      if (e == last) {
        ++run;
        continue;
      }
      flush(run);
      token(e);
      last = e;
    }
    flush(run);
    return true;
  }

 private:
  struct Entry {
    uint64_t hash;
    uint8_t kind;
    std::string_view value;
    std::string_view formula;
    bool has_formula;
    uint32_t stamp = 0;  // the column that last used it
    uint32_t local = 0;  // its number among that column's own entries
  };

  // Texts compared by place, and by their bytes only while short.
  static bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    return a.data() == b.data() || (a.size() <= kPlaceBytes && a == b);
  }
  static bool same_cell(const CellView& a, const CellView& b) {
    return a.kind == b.kind && same_text(a.kind_text, b.kind_text) && same_text(a.value, b.value) &&
           a.formula.has_value() == b.formula.has_value() &&
           (!a.formula || same_text(*a.formula, *b.formula));
  }

  void flush(uint64_t& run) {
    if (!run) return;
    cells += 'r';
    json::put_tape_count(cells, run);
    run = 0;
  }

  void token(uint32_t e) {
    Entry& entry = entries_[e];
    if (entry.stamp == stamp_) {
      json::put_tape_count(cells, entry.local);
      return;
    }
    const bool fresh = entry.stamp == 0;
    entry.stamp = stamp_;
    entry.local = local_count_++;
    if (fresh) {
      cells += 'n';
      write_entry(entry);
    } else {
      cells += 'o';
      json::put_tape_count(cells, e);
    }
  }

  void write_entry(const Entry& entry) {
    if (entry.kind == static_cast<uint8_t>(CellKind::empty) && entry.value.empty()) {
      entries += 'e';
    } else if (auto number = entry.kind == static_cast<uint8_t>(CellKind::number) ? page_number(entry.value)
                                                                                  : std::nullopt) {
      if (number->scale == 0) {
        entries += number->negative ? 'j' : 'i';
        json::put_tape_count(entries, number->m);
      } else {
        entries += number->negative ? 'f' : 'd';
        json::put_tape_count(entries, number->m);
        json::put_tape_count(entries, number->scale);
      }
    } else {
      entries += 's';
      json::put_tape_count(entries, entry.kind);
      text(entry.value);
    }
    if (entry.has_formula) {
      entries += 'F';
      text(entry.formula);
    }
  }

  void text(std::string_view t) {
    scratch_.clear();
    const size_t units = json::put_text(scratch_, t);
    json::put_tape_count(entries, units);
    chars += scratch_;
  }

  uint8_t kind_code(const CellView& v) {
    if (v.kind != CellKind::other) return static_cast<uint8_t>(v.kind);
    for (size_t k = 0; k < extra_kinds.size(); ++k)
      if (extra_kinds[k] == v.kind_text) return static_cast<uint8_t>(kStandardKinds + k);
    if (kStandardKinds + extra_kinds.size() >= kMaxKinds) {
      too_many_kinds = true;
      return 0;
    }
    extra_kinds.emplace_back(v.kind_text);
    return static_cast<uint8_t>(kStandardKinds + extra_kinds.size() - 1);
  }

  // The entry of a cell, made when the cell is the first of its kind; UINT32_MAX past the budget.
  uint32_t entry_of(const CellView& v) {
    const uint8_t kind = kind_code(v);
    if (too_many_kinds) return UINT32_MAX;
    const std::string_view formula = v.formula.value_or(std::string_view());
    const bool long_text = v.value.size() > kPlaceBytes || formula.size() > kPlaceBytes;
    uint64_t place = 0;
    if (long_text) {
      place = reinterpret_cast<uintptr_t>(v.value.data()) * 0x9E3779B97F4A7C15ull ^ v.value.size() ^
              (reinterpret_cast<uintptr_t>(formula.data()) * 0xC2B2AE3D27D4EB4Full) ^ kind;
      if (const uint32_t* found = find_place(place, v, kind)) return *found;
    }
    const uint64_t h = text_hash(v.value, kind) ^ (v.formula ? text_hash(formula, 0x5bd1e995) : 0);
    if (entries_.size() * 2 >= slots_.size()) grow();
    const size_t mask = slots_.size() - 1;
    size_t p = h & mask;
    for (;; p = (p + 1) & mask) {
      const uint32_t s = slots_[p];
      if (!s) break;
      const Entry& e = entries_[s - 1];
      if (e.hash == h && e.kind == kind && e.value == v.value && e.has_formula == v.formula.has_value() &&
          e.formula == formula) {
        if (long_text) remember_place(place, s - 1);
        return s - 1;
      }
    }
    sent_ += v.value.size() + formula.size();
    if (sent_ > budget_) return UINT32_MAX;
    entries_.push_back({h, kind, v.value, formula, v.formula.has_value()});
    slots_[p] = static_cast<uint32_t>(entries_.size());
    if (long_text) remember_place(place, static_cast<uint32_t>(entries_.size() - 1));
    return static_cast<uint32_t>(entries_.size() - 1);
  }

  void grow() {
    std::vector<uint32_t> slots(std::max<size_t>(1024, slots_.size() * 2), 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t id = 0; id < entries_.size(); ++id) {
      size_t p = entries_[id].hash & mask;
      while (slots[p]) p = (p + 1) & mask;
      slots[p] = id + 1;
    }
    slots_.swap(slots);
  }

  struct Place {
    uint64_t key = 0;
    const char* value = nullptr;
    const char* formula = nullptr;
    uint32_t entry = UINT32_MAX;
  };
  const uint32_t* find_place(uint64_t key, const CellView& v, uint8_t kind) {
    if (places_.empty()) return nullptr;
    const Place& p = places_[key & (places_.size() - 1)];
    if (p.entry == UINT32_MAX || p.key != key || p.value != v.value.data() ||
        p.formula != v.formula.value_or(std::string_view()).data())
      return nullptr;
    const Entry& e = entries_[p.entry];
    if (e.kind != kind || e.value.size() != v.value.size() || e.has_formula != v.formula.has_value())
      return nullptr;
    return &p.entry;
  }
  // One place per slot of its hash: a clash keeps the newer, and the older is found by its text.
  void remember_place(uint64_t key, uint32_t entry) {
    if (places_.empty()) places_.resize(1 << 12);
    const Entry& e = entries_[entry];
    places_[key & (places_.size() - 1)] = {key, e.value.data(), e.formula.data(), entry};
  }

  uint64_t budget_;
  uint64_t sent_ = 0;
  std::vector<Entry> entries_;
  std::vector<uint32_t> slots_ = std::vector<uint32_t>(1024, 0);  // entry + 1, 0 for none
  std::vector<Place> places_;
  uint32_t stamp_ = 0;
  uint32_t local_count_ = 0;
  std::string scratch_;
};

// The four texts of the answer, written while the sheet is held.
Result<std::vector<std::string>> table_parts(const std::string& path, const std::optional<std::string>& sheet,
                                             size_t header) {
  const uint64_t budget = text_budget();
  // The reader refuses a sheet past the budget as it reads, as for the JSON form; the writer below
  // counts the texts this form carries, each distinct one once.
  workbook_io::LoadOptions options;
  options.text_budget = budget;
  options.budget_row = header;
  options.refusal = text_budget_refusal;
  auto book = workbook_io::load_xlsx_sheet(path, sheet, options);
  if (!book.ok()) return std::move(book).take_error();
  const engine::SheetModel& model = book->sheet;
  if (header == 0 || header > model.row_count()) return err("表头行超出数据范围");
  const size_t width = model.column_count();

  ColumnsWriter writer(budget);
  for (size_t c = 0; c < width; ++c) {
    if (writer.column(model, header, c)) continue;
    if (writer.too_many_kinds) return err("工作表“" + book->active + "”的单元格类型过多，无法读取");
    return err(text_budget_refusal(book->active, budget));
  }

  std::string head;
  put_table_head(head, book->path, book->active, book->sheets, model, header);
  head += ",\"header\":";
  json::put_u64(head, header);
  head += ",\"fingerprint\":";
  json::put_string(head, book->fingerprint);
  head += ",\"rows\":";
  json::put_u64(head, model.row_count() - header);
  head += ",\"kinds\":";
  put_strings(head, writer.extra_kinds);
  head += '}';
  std::vector<std::string> parts;
  parts.push_back(std::move(head));
  parts.push_back(std::move(writer.entries));
  parts.push_back(std::move(writer.cells));
  parts.push_back(std::move(writer.chars));
  return parts;
}

}  // namespace

Result<std::string> read_table_columns(const std::string& path, const std::optional<std::string>& sheet,
                                       size_t header) {
  // Framed once the sheet is let go, so that it and the framed copy are never held together.
  auto parts = table_parts(path, sheet, header);
  if (!parts.ok()) return std::move(parts).take_error();
  return json::framed_parts(*parts);
}

}  // namespace qd::table_io
