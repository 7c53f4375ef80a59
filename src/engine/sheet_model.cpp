#include "engine/sheet_model.h"

#include <sys/mman.h>
#include <algorithm>
#include <atomic>

#include <cstdlib>
#include <cstring>
#include <new>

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
    // Owned before the list grows: a list that cannot grow drops the block instead of losing it.
    std::shared_ptr<char[]> block(new char[size]);
    blocks_.push_back(std::move(block));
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

// ---- slot arrays -----------------------------------------------------------------------------------

namespace {

constexpr size_t kSlotBlock = size_t{2} << 20;  // aligned to its size: an array finds its block
constexpr size_t kSlotBlockHead = 64;
constexpr size_t kSmallSlots = size_t{64} << 10;

// A block's head: one reference per array in it, and one while a thread still carves from it.
struct SlotBlock {
  std::atomic<size_t> refs{1};
};

std::atomic<size_t> g_slot_blocks{0};

void release(char* block) noexcept {
  auto* head = reinterpret_cast<SlotBlock*>(block);
  if (head->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    head->~SlotBlock();
    std::free(block);
    g_slot_blocks.fetch_sub(1, std::memory_order_relaxed);
  }
}

struct CarvingBlock {
  char* block = nullptr;
  size_t pos = 0;
  ~CarvingBlock() {
    if (block) release(block);
    block = nullptr;
  }
};

thread_local CarvingBlock t_carving;

}  // namespace

void* allocate_slots(size_t bytes) {
  if (bytes > kSmallSlots) return ::operator new(bytes);
  bytes = (bytes + 15) & ~size_t{15};
  CarvingBlock& c = t_carving;
  if (c.block == nullptr || kSlotBlock - c.pos < bytes) {
    auto* fresh = static_cast<char*>(std::aligned_alloc(kSlotBlock, kSlotBlock));
    if (fresh == nullptr) throw std::bad_alloc();
    madvise(fresh, kSlotBlock, MADV_HUGEPAGE);
    new (fresh) SlotBlock();
    g_slot_blocks.fetch_add(1, std::memory_order_relaxed);
    if (c.block) release(c.block);
    c.block = fresh;
    c.pos = kSlotBlockHead;
  }
  reinterpret_cast<SlotBlock*>(c.block)->refs.fetch_add(1, std::memory_order_relaxed);
  void* p = c.block + c.pos;
  c.pos += bytes;
  return p;
}

size_t slot_blocks_held() {
  return g_slot_blocks.load(std::memory_order_relaxed);
}

void free_slots(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes > kSmallSlots) {
    ::operator delete(p);
    return;
  }
  release(reinterpret_cast<char*>(reinterpret_cast<uintptr_t>(p) & ~(uintptr_t{kSlotBlock} - 1)));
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

std::string_view BlockPool::text(const detail::TextRef& ref) {
  if (ref.len == 0) return {};
  std::lock_guard lock(mutex_);
  const char* base = blocks_[ref.off >> detail::kBlockShift].get();
  return {base + (ref.off & (detail::kMaxBlockSize - 1)), ref.len};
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
  // Rows made with room for the whole width are padded where they are. When some are not, every row
  // moves to an array of the width: the blocks of the old arrays are then freed as a whole, where
  // moving only the short rows would leave their old room in blocks kept by the others.
  bool move_all = false;
  for (const auto& r : m.rows_) move_all = move_all || r.cells.capacity() < width;
  for (size_t i = 0; i < m.rows_.size(); ++i) {
    auto& cells = m.rows_[i].cells;
    m.rows_[i].source = static_cast<uint32_t>(i);
    if (move_all) {
      detail::SlotVector padded;
      padded.reserve(width);
      padded.assign(cells.begin(), cells.end());
      cells.swap(padded);
    }
    cells.resize(width);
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

records::Cell SheetModel::load(const detail::Slot& slot) const {
  return view_of(slot).to_cell();
}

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
  // Each text written by an edit belongs to one cell (edits never share texts), so moving them one by
  // one copies nothing twice; texts of the built copy stay where they are. The texts are copied
  // first and the cells pointed at them afterwards: when memory runs out while copying, the copy is
  // left as it is and simply not compacted this time.
  auto in_edit_block = [&](uint64_t off, uint32_t len) {
    return len != 0 && (off >> detail::kBlockShift) >= built_blocks_;
  };
  try {
    detail::Arena fresh = arena_.prefix(built_blocks_, built_bytes_);
    std::vector<uint64_t> moved_texts;
    std::vector<detail::TextRef> formulas{detail::TextRef{}};
    for (const auto& row : rows_) {
      for (const auto& s : row.cells) {
        uint64_t off = s.off_kind & kOffsetMask;
        if (in_edit_block(off, s.len)) moved_texts.push_back(fresh.add(arena_.get(off, s.len)).off);
        if (s.formula) {
          const detail::TextRef& f = formulas_[s.formula];
          formulas.push_back(in_edit_block(f.off, f.len) ? fresh.add(arena_.get(f.off, f.len)) : f);
        }
      }
    }
    size_t next_text = 0;
    uint32_t next_formula = 1;
    for (auto& row : rows_) {
      for (auto& s : row.cells) {
        if (in_edit_block(s.off_kind & kOffsetMask, s.len))
          s.off_kind = (s.off_kind & ~kOffsetMask) | moved_texts[next_text++];
        if (s.formula) s.formula = next_formula++;
      }
    }
    arena_ = std::move(fresh);
    formulas_ = std::move(formulas);
  } catch (const std::bad_alloc&) {
    return;
  }
  compact_at_ = std::max(kCompactMinBytes, 2 * (arena_.bytes_reserved() - built_bytes_));
}

CellView SheetModel::view(size_t row, size_t col) const {
  if (row >= rows_.size() || col >= rows_[row].cells.size()) return CellView{};
  return view_of(rows_[row].cells[col]);
}

detail::RowData SheetModel::make_row(const records::Row& row) {
  detail::RowData r;
  r.source = row.source;
  r.cells.reserve(std::max(row.cells.size(), columns_.size()));
  for (const auto& c : row.cells) r.cells.push_back(store(c));
  // A row given with fewer cells than the copy has columns is filled with empty cells.
  if (r.cells.size() < columns_.size()) r.cells.resize(columns_.size());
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
  SheetEdit inverse = m.apply(edit);
  m.compact_if_needed();
  return inverse;
}

// Every change is applied whole or not at all: what can fail (building rows, storing texts, growing a
// list) happens before the first cell of the copy changes, so a failed allocation leaves the copy,
// its version and its stacks as they were.
SheetEdit SheetModel::apply(const SheetEdit& edit) {
  SheetModel& m = *this;
  if (auto* set = std::get_if<SetCells>(&edit)) {
    SetCells inverse;
    inverse.entries.reserve(set->entries.size());
    // Slots already overwritten, with their old contents, to put back if a later entry fails.
    std::vector<std::pair<detail::Slot*, detail::Slot>> written;
    written.reserve(set->entries.size());
    try {
      for (const auto& e : set->entries) {
        // Positions are checked by the caller; one outside the copy is skipped rather than written.
        if (e.row >= m.rows_.size() || e.col >= m.rows_[e.row].cells.size()) continue;
        detail::Slot& slot = m.rows_[e.row].cells[e.col];
        inverse.entries.push_back({e.row, e.col, m.load(slot)});
        detail::Slot stored = m.store(e.cell);
        written.emplace_back(&slot, slot);
        slot = stored;
      }
    } catch (...) {
      for (auto it = written.rbegin(); it != written.rend(); ++it) *it->first = it->second;
      throw;
    }
    m.version_ += 1;
    m.edited_ = true;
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
    // Room first, so that the insertion below cannot fail after the erasure.
    m.rows_.reserve(m.rows_.size() - count + added.size());
    first = m.rows_.begin() + static_cast<ptrdiff_t>(start);
    first = m.rows_.erase(first, first + static_cast<ptrdiff_t>(count));
    m.rows_.insert(first, std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    m.version_ += 1;
    m.edited_ = true;
    return inverse;
  }
  const auto& cols = std::get<SpliceColumns>(edit);
  size_t start = std::min(cols.start, m.columns_.size());
  size_t count = std::min(cols.count, m.columns_.size() - start);
  size_t n = cols.columns.size();
  SpliceColumns inverse{start, n, {}, {}};
  auto cfirst = m.columns_.begin() + static_cast<ptrdiff_t>(start);
  inverse.columns.assign(cfirst, cfirst + static_cast<ptrdiff_t>(count));
  // First everything that allocates: the removed cells of every row, the stored new cells of the rows
  // that were given some (the others get empty slots), and the room of every list.
  inverse.cells.reserve(m.rows_.size());
  std::vector<std::vector<detail::Slot>> put(std::min(cols.cells.size(), m.rows_.size()));
  for (size_t i = 0; i < m.rows_.size(); ++i) {
    auto& cells = m.rows_[i].cells;
    size_t s = std::min(start, cells.size());
    size_t k = std::min(count, cells.size() - s);
    std::vector<records::Cell> removed;
    removed.reserve(k);
    for (size_t j = s; j < s + k; ++j) removed.push_back(m.load(cells[j]));
    inverse.cells.push_back(std::move(removed));
    if (i < put.size()) {
      put[i].reserve(cols.cells[i].size());
      for (const auto& c : cols.cells[i]) put[i].push_back(m.store(c));
    }
    cells.reserve(cells.size() - k + (i < put.size() ? put[i].size() : n));
  }
  m.columns_.reserve(m.columns_.size() - count + n);
  // Then the change itself, which moves plain values only.
  cfirst = m.columns_.begin() + static_cast<ptrdiff_t>(start);
  cfirst = m.columns_.erase(cfirst, cfirst + static_cast<ptrdiff_t>(count));
  m.columns_.insert(cfirst, cols.columns.begin(), cols.columns.end());
  for (const auto& c : cols.columns) m.next_column_id_ = std::max(m.next_column_id_, c.id + 1);
  for (size_t i = 0; i < m.rows_.size(); ++i) {
    auto& cells = m.rows_[i].cells;
    size_t s = std::min(start, cells.size());
    size_t k = std::min(count, cells.size() - s);
    auto at =
        cells.erase(cells.begin() + static_cast<ptrdiff_t>(s), cells.begin() + static_cast<ptrdiff_t>(s + k));
    if (i < put.size())
      cells.insert(at, put[i].begin(), put[i].end());
    else
      cells.insert(at, n, detail::Slot{});
  }
  m.version_ += 1;
  m.edited_ = true;
  return inverse;
}

void push_undo(SheetModel& m, SheetEdit edit) {
  m.undo_.reserve(m.undo_.size() + 1);
  SheetEdit inverse = apply_edit(m, std::move(edit));
  m.undo_.push_back(std::move(inverse));
  if (m.undo_.size() > kUndoLimit) m.undo_.erase(m.undo_.begin());
  m.redo_.clear();
}

// Moves the last entry of `from` to `to` as the inverse of applying it; nothing moves when applying
// fails.
bool SheetModel::step(std::vector<SheetEdit>& from, std::vector<SheetEdit>& to) {
  if (from.empty()) return false;
  to.reserve(to.size() + 1);
  SheetEdit inverse = apply(from.back());
  from.pop_back();
  to.push_back(std::move(inverse));
  compact_if_needed();
  return true;
}

bool undo(SheetModel& m) {
  return m.step(m.undo_, m.redo_);
}

bool redo(SheetModel& m) {
  return m.step(m.redo_, m.undo_);
}

records::Cell text_cell(std::string value) {
  return records::Cell{std::move(value), "text", std::nullopt};
}

records::Cell empty_cell() {
  return records::Cell{"", "empty", std::nullopt};
}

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
