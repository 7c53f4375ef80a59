#include "engine/sheet_model.h"

#include <algorithm>
#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

#include "engine/sheet_builder.h"

namespace qd::engine {

namespace {

constexpr std::string_view kKindNames[] = {"empty", "number", "text", "bool", "date", "error"};

// An unknown kind word is kept in front of the value: 4 bytes of length, the word, then the value.
std::string pack_other(std::string_view kind, std::string_view value) {
  std::string out;
  out.resize(4);
  uint32_t n = static_cast<uint32_t>(kind.size());
  std::memcpy(out.data(), &n, 4);
  out.append(kind);
  out.append(value);
  return out;
}

}  // namespace

std::string_view kind_name(CellKind kind) {
  auto i = static_cast<size_t>(kind);
  return i < std::size(kKindNames) ? kKindNames[i] : std::string_view{};
}

CellKind kind_of(std::string_view word) {
  for (size_t i = 0; i < std::size(kKindNames); ++i) {
    if (kKindNames[i] == word) return static_cast<CellKind>(i);
  }
  return CellKind::other;
}

records::Cell CellView::to_cell() const {
  records::Cell c;
  c.value.assign(value);
  c.kind.assign(kind_text);
  if (formula) c.formula.emplace(*formula);
  return c;
}

// ---- arena ----------------------------------------------------------------------------------------

namespace detail {

namespace {

// Blocks grow from `next` (doubled for the next one) up to the largest block; a longer text gets a
// block of its own size.
size_t next_block_size(size_t& next, size_t need) {
  size_t size = std::max(next, need);
  if (need <= kMaxBlockSize) size = std::min(size, kMaxBlockSize);
  next = std::min(next * 2, kMaxBlockSize);
  return size;
}

// Copies a text to its place in a block and moves the fill position on.
TextRef place(char* base, uint32_t block, size_t& pos, std::string_view text) {
  std::memcpy(base + pos, text.data(), text.size());
  TextRef ref{(uint64_t(block) << kBlockShift) | pos, static_cast<uint32_t>(text.size())};
  pos += text.size();
  return ref;
}

}  // namespace

Arena::Arena(const Arena& other)
    : blocks_(other.blocks_), next_size_(other.next_size_), reserved_(other.reserved_) {}

Arena& Arena::operator=(const Arena& other) {
  if (this != &other) {
    blocks_ = other.blocks_;
    open_ = SIZE_MAX;
    pos_ = cap_ = 0;
    next_size_ = other.next_size_;
    reserved_ = other.reserved_;
  }
  return *this;
}

TextRef Arena::add(std::string_view text) {
  if (text.empty()) return {};
  if (open_ == SIZE_MAX || cap_ - pos_ < text.size()) {
    size_t size = next_block_size(next_size_, text.size());
    blocks_.emplace_back(new char[size]);
    reserved_ += size;
    open_ = blocks_.size() - 1;
    pos_ = 0;
    cap_ = size;
  }
  return place(blocks_[open_].get(), static_cast<uint32_t>(open_), pos_, text);
}

Arena Arena::prefix(size_t keep, size_t reserved) const {
  Arena out;
  keep = std::min(keep, blocks_.size());
  out.blocks_.assign(blocks_.begin(), blocks_.begin() + static_cast<ptrdiff_t>(keep));
  out.reserved_ = reserved;
  return out;
}

uint32_t Arena::adopt(std::vector<std::shared_ptr<char[]>> blocks) {
  auto base = static_cast<uint32_t>(blocks_.size());
  for (auto& b : blocks) blocks_.push_back(std::move(b));
  // Appends continue in a block of their own.
  open_ = SIZE_MAX;
  return base;
}

}  // namespace detail

// ---- bulk building --------------------------------------------------------------------------------

std::pair<uint32_t, char*> BlockPool::grab(size_t size) {
  std::shared_ptr<char[]> block;
  constexpr size_t kHuge = size_t{2} << 20;
  if (size >= kHuge && size % kHuge == 0) {
    // Large blocks on huge pages where the system offers them: far fewer page faults while loading.
    void* p = std::aligned_alloc(kHuge, size);
    if (p) {
      madvise(p, size, MADV_HUGEPAGE);
      block = std::shared_ptr<char[]>(static_cast<char*>(p), [](char* q) { std::free(q); });
    }
  }
  if (!block) block.reset(new char[size]);
  char* p = block.get();
  std::lock_guard lock(mutex_);
  blocks_.push_back(std::move(block));
  return {static_cast<uint32_t>(blocks_.size() - 1), p};
}

std::vector<std::shared_ptr<char[]>> BlockPool::take() {
  std::lock_guard lock(mutex_);
  return std::move(blocks_);
}

detail::TextRef TextWriter::add(std::string_view text) {
  using namespace detail;
  if (text.empty()) return {};
  if (base_ == nullptr || cap_ - pos_ < text.size()) {
    size_t size = next_block_size(next_size_, text.size());
    auto [index, p] = pool_->grab(size);
    block_ = index;
    base_ = p;
    pos_ = 0;
    cap_ = size;
  }
  return place(base_, block_, pos_, text);
}

SheetModel build_sheet_model(SheetParts parts) {
  SheetModel m;
  m.arena_.adopt(std::move(parts.blocks));  // a new model has no blocks: offsets stay as written
  m.formulas_ = std::move(parts.formulas);
  if (m.formulas_.empty()) m.formulas_.emplace_back();
  size_t width = std::max<size_t>(parts.width, 1);
  m.rows_ = std::move(parts.rows);
  for (size_t i = 0; i < m.rows_.size(); ++i) {
    m.rows_[i].source = static_cast<uint32_t>(i);
    m.rows_[i].cells.resize(width);
  }
  m.columns_.clear();
  m.columns_.reserve(width);
  for (size_t i = 0; i < width; ++i) m.columns_.push_back({i, static_cast<uint32_t>(i)});
  m.next_column_id_ = width;
  m.merges_ = std::move(parts.merges);
  m.mark_built();
  return m;
}

// ---- the model ------------------------------------------------------------------------------------

SheetModel::SheetModel() {
  columns_.push_back({0, 0});
  formulas_.emplace_back();
}

std::optional<uint32_t> SheetModel::row_source(size_t row) const {
  return row < rows_.size() ? rows_[row].source : std::nullopt;
}

detail::Slot SheetModel::store(const records::Cell& cell) {
  CellKind kind = kind_of(cell.kind);
  detail::TextRef text =
      kind == CellKind::other ? arena_.add(pack_other(cell.kind, cell.value)) : arena_.add(cell.value);
  uint32_t formula = 0;
  if (cell.formula) {
    formulas_.push_back(arena_.add(*cell.formula));
    formula = static_cast<uint32_t>(formulas_.size() - 1);
  }
  return make_slot(kind, text, formula);
}

CellView SheetModel::view_of(const detail::Slot& s) const {
  CellView v;
  v.kind = slot_kind(s);
  uint64_t off = s.off_kind & ((uint64_t(1) << 56) - 1);
  std::string_view text = s.len ? arena_.get(off, s.len) : std::string_view{};
  if (v.kind == CellKind::other) {
    uint32_t n = 0;
    std::memcpy(&n, text.data(), 4);
    v.kind_text = text.substr(4, n);
    v.value = text.substr(4 + n);
  } else {
    v.kind_text = kind_name(v.kind);
    v.value = text;
  }
  if (s.formula) {
    const auto& f = formulas_[s.formula];
    v.formula = f.len ? arena_.get(f.off, f.len) : std::string_view{};
  }
  return v;
}

records::Cell SheetModel::load(const detail::Slot& slot) const { return view_of(slot).to_cell(); }

namespace {
constexpr size_t kCompactMinBytes = size_t{64} << 20;
constexpr uint64_t kOffsetMask = (uint64_t(1) << 56) - 1;
}  // namespace

void SheetModel::mark_built() {
  arena_.close_block();  // edits write to blocks of their own
  built_blocks_ = arena_.block_count();
  built_bytes_ = arena_.bytes_reserved();
  compact_at_ = kCompactMinBytes;
}

void SheetModel::compact_if_needed() {
  if (arena_.bytes_reserved() - built_bytes_ < compact_at_) return;
  detail::Arena fresh = arena_.prefix(built_blocks_, built_bytes_);
  // Each text written by an edit belongs to one cell (edits never share texts), so moving them one by
  // one copies nothing twice; texts of the built copy stay where they are.
  auto moved = [&](uint64_t off, uint32_t len) -> detail::TextRef {
    if (len == 0 || (off >> detail::kBlockShift) < built_blocks_) return {off, len};
    return fresh.add(arena_.get(off, len));
  };
  std::vector<detail::TextRef> formulas{detail::TextRef{}};
  for (auto& row : rows_) {
    for (auto& s : row.cells) {
      detail::TextRef t = moved(s.off_kind & kOffsetMask, s.len);
      s.off_kind = (s.off_kind & ~kOffsetMask) | t.off;
      if (s.formula) {
        const detail::TextRef& f = formulas_[s.formula];
        formulas.push_back(moved(f.off, f.len));
        s.formula = static_cast<uint32_t>(formulas.size() - 1);
      }
    }
  }
  arena_ = std::move(fresh);
  formulas_ = std::move(formulas);
  compact_at_ = std::max(kCompactMinBytes, 2 * (arena_.bytes_reserved() - built_bytes_));
}

CellView SheetModel::view(size_t row, size_t col) const {
  if (row >= rows_.size() || col >= rows_[row].cells.size()) return CellView{};
  return view_of(rows_[row].cells[col]);
}

detail::RowData SheetModel::make_row(const records::Row& row) {
  detail::RowData r;
  r.source = row.source;
  r.cells.reserve(row.cells.size());
  for (const auto& c : row.cells) r.cells.push_back(store(c));
  return r;
}

records::Row SheetModel::export_row(const detail::RowData& row) const {
  records::Row r;
  r.source = row.source;
  r.cells.reserve(row.cells.size());
  for (const auto& s : row.cells) r.cells.push_back(load(s));
  return r;
}

records::Row SheetModel::row(size_t row) const {
  return row < rows_.size() ? export_row(rows_[row]) : records::Row{};
}

size_t SheetModel::memory_bytes() const {
  size_t n = arena_.bytes_reserved() + formulas_.capacity() * sizeof(detail::TextRef) +
             rows_.capacity() * sizeof(detail::RowData);
  for (const auto& r : rows_) n += r.cells.capacity() * sizeof(detail::Slot);
  return n;
}

SheetModel new_sheet_model(const std::vector<std::vector<records::Cell>>& grid) {
  size_t width = 1;
  for (const auto& r : grid) width = std::max(width, r.size());
  SheetModel m;
  m.rows_.reserve(grid.size());
  for (size_t i = 0; i < grid.size(); ++i) {
    detail::RowData row;
    row.source = static_cast<uint32_t>(i);
    row.cells.reserve(width);
    for (const auto& c : grid[i]) row.cells.push_back(m.store(c));
    row.cells.resize(width);  // zero slots are empty cells
    m.rows_.push_back(std::move(row));
  }
  m.columns_.clear();
  for (size_t i = 0; i < width; ++i) m.columns_.push_back({i, static_cast<uint32_t>(i)});
  m.next_column_id_ = width;
  m.mark_built();
  return m;
}

records::Cell cell_at(const SheetModel& model, size_t row, size_t col) {
  return model.view(row, col).to_cell();
}

SheetEdit apply_edit(SheetModel& m, SheetEdit edit) {
  SheetEdit inverse = m.apply(std::move(edit));
  m.compact_if_needed();
  return inverse;
}

SheetEdit SheetModel::apply(SheetEdit edit) {
  SheetModel& m = *this;
  m.version_ += 1;
  m.edited_ = true;
  if (auto* set = std::get_if<SetCells>(&edit)) {
    SetCells inverse;
    inverse.entries.reserve(set->entries.size());
    for (auto& e : set->entries) {
      // Positions are checked by the caller; one outside the copy is skipped rather than written.
      if (e.row >= m.rows_.size() || e.col >= m.rows_[e.row].cells.size()) continue;
      detail::Slot& slot = m.rows_[e.row].cells[e.col];
      inverse.entries.push_back({e.row, e.col, m.load(slot)});
      slot = m.store(e.cell);
    }
    return inverse;
  }
  if (auto* rows = std::get_if<SpliceRows>(&edit)) {
    size_t start = std::min(rows->start, m.rows_.size());
    size_t count = std::min(rows->count, m.rows_.size() - start);
    SpliceRows inverse{start, rows->rows.size(), {}};
    inverse.rows.reserve(count);
    auto first = m.rows_.begin() + static_cast<ptrdiff_t>(start);
    for (auto it = first; it != first + static_cast<ptrdiff_t>(count); ++it) {
      inverse.rows.push_back(m.export_row(*it));
    }
    std::vector<detail::RowData> added;
    added.reserve(rows->rows.size());
    for (const auto& r : rows->rows) added.push_back(m.make_row(r));
    first = m.rows_.erase(first, first + static_cast<ptrdiff_t>(count));
    m.rows_.insert(first, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    return inverse;
  }
  auto& cols = std::get<SpliceColumns>(edit);
  size_t start = std::min(cols.start, m.columns_.size());
  size_t count = std::min(cols.count, m.columns_.size() - start);
  size_t n = cols.columns.size();
  SpliceColumns inverse{start, n, {}, {}};
  auto cfirst = m.columns_.begin() + static_cast<ptrdiff_t>(start);
  inverse.columns.assign(cfirst, cfirst + static_cast<ptrdiff_t>(count));
  cfirst = m.columns_.erase(cfirst, cfirst + static_cast<ptrdiff_t>(count));
  m.columns_.insert(cfirst, cols.columns.begin(), cols.columns.end());
  for (const auto& c : cols.columns) m.next_column_id_ = std::max(m.next_column_id_, c.id + 1);
  inverse.cells.reserve(m.rows_.size());
  for (size_t i = 0; i < m.rows_.size(); ++i) {
    auto& cells = m.rows_[i].cells;
    size_t s = std::min(start, cells.size());
    size_t k = std::min(count, cells.size() - s);
    std::vector<records::Cell> removed;
    removed.reserve(k);
    for (size_t j = s; j < s + k; ++j) removed.push_back(m.load(cells[j]));
    std::vector<detail::Slot> put;
    put.reserve(n);
    if (i < cols.cells.size()) {
      for (const auto& c : cols.cells[i]) put.push_back(m.store(c));
    } else {
      put.resize(n);
    }
    auto at = cells.erase(cells.begin() + static_cast<ptrdiff_t>(s),
                          cells.begin() + static_cast<ptrdiff_t>(s + k));
    cells.insert(at, put.begin(), put.end());
    inverse.cells.push_back(std::move(removed));
  }
  return inverse;
}

void push_undo(SheetModel& m, SheetEdit edit) {
  m.undo_.push_back(apply_edit(m, std::move(edit)));
  if (m.undo_.size() > kUndoLimit) m.undo_.erase(m.undo_.begin());
  m.redo_.clear();
}

bool undo(SheetModel& m) {
  if (m.undo_.empty()) return false;
  SheetEdit e = std::move(m.undo_.back());
  m.undo_.pop_back();
  m.redo_.push_back(apply_edit(m, std::move(e)));
  return true;
}

bool redo(SheetModel& m) {
  if (m.redo_.empty()) return false;
  SheetEdit e = std::move(m.redo_.back());
  m.redo_.pop_back();
  m.undo_.push_back(apply_edit(m, std::move(e)));
  return true;
}

records::Cell text_cell(std::string value) { return records::Cell{std::move(value), "text", std::nullopt}; }

records::Cell empty_cell() { return records::Cell{"", "empty", std::nullopt}; }

std::string column_letters(size_t index) {
  std::string out;
  size_t n = index;
  for (;;) {
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    if (n < 26) break;
    n = n / 26 - 1;
  }
  return out;
}

}  // namespace qd::engine
