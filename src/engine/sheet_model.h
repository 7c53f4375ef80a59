// The working copy of one worksheet: a compact grid of cells with reversible edits, undo and redo.
//
// Cells are stored as 16-byte slots whose texts live in an append-only arena of the model, so a sheet
// of 15,000,000 cells costs a few hundred MiB. At the boundary the model speaks the records' `Cell`,
// `Row`, `Column` and `MergeRange`; the engine reads cells without copies through `CellView`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "records/records.h"

namespace qd::engine {

// Kind of a cell. `other` keeps a kind word the model does not know, stored unchanged.
enum class CellKind : uint8_t { empty = 0, number, text, boolean, date, error, other };

// The kind word of a known kind: "empty", "number", "text", "bool", "date" or "error".
std::string_view kind_name(CellKind kind);
// The kind of a kind word; `other` for any word that is not one of the six.
CellKind kind_of(std::string_view word);

// A cell read in place. The views stay valid until the model is changed or destroyed.
struct CellView {
  CellKind kind = CellKind::empty;
  std::string_view kind_text = "empty";  // the kind word as stored
  std::string_view value;
  std::optional<std::string_view> formula;

  records::Cell to_cell() const;
};

// ---- reversible changes ---------------------------------------------------------------------------

struct CellEntry {
  size_t row = 0;
  size_t col = 0;
  records::Cell cell;
  bool operator==(const CellEntry&) const = default;
};

// Each entry, in order, replaces the cell at its position.
struct SetCells {
  std::vector<CellEntry> entries;
  bool operator==(const SetCells&) const = default;
};

// Rows start .. start+count-1 are removed and `rows` put in their place (a row with fewer cells than
// the copy has columns gets empty cells for the rest).
struct SpliceRows {
  size_t start = 0;
  size_t count = 0;
  std::vector<records::Row> rows;
  bool operator==(const SpliceRows&) const = default;
};

// Columns start .. start+count-1 are replaced by `columns`; in row i the same cells are replaced by
// cells[i], or by empty cells when there is no i-th list.
struct SpliceColumns {
  size_t start = 0;
  size_t count = 0;
  std::vector<records::Column> columns;
  std::vector<std::vector<records::Cell>> cells;
  bool operator==(const SpliceColumns&) const = default;
};

using SheetEdit = std::variant<SetCells, SpliceRows, SpliceColumns>;

// At most this many undo entries are kept.
inline constexpr size_t kUndoLimit = 100;

namespace detail {

// One stored cell: arena offset (56 bits) and kind (8 bits), value length, formula index (0: none).
struct Slot {
  uint64_t off_kind = 0;
  uint32_t len = 0;
  uint32_t formula = 0;
};
static_assert(sizeof(Slot) == 16);

// A text in the arena: offset = block << 24 | position in block.
struct TextRef {
  uint64_t off = 0;
  uint32_t len = 0;
};

inline constexpr unsigned kBlockShift = 24;
inline constexpr size_t kMaxBlockSize = size_t{1} << kBlockShift;

// Append-only text storage in blocks that never move; bytes once written never change, so copies of a
// model share the blocks (a copy, and the original, continue in fresh blocks).
class Arena {
 public:
  Arena() = default;
  Arena(const Arena& other);
  Arena& operator=(const Arena& other);
  Arena(Arena&&) noexcept = default;
  Arena& operator=(Arena&&) noexcept = default;

  TextRef add(std::string_view text);
  std::string_view get(uint64_t off, uint32_t len) const {
    return {blocks_[off >> kBlockShift].get() + (off & (kMaxBlockSize - 1)), len};
  }
  // Takes over blocks filled elsewhere; returns the block index of the first one.
  uint32_t adopt(std::vector<std::shared_ptr<char[]>> blocks);
  // Appends from here on go to a block of their own.
  void close_block() { open_ = SIZE_MAX; }
  // A new arena holding only the first `keep` blocks (shared, not copied), which reserve `reserved` bytes.
  Arena prefix(size_t keep, size_t reserved) const;
  size_t block_count() const { return blocks_.size(); }
  size_t bytes_reserved() const { return reserved_; }

 private:
  std::vector<std::shared_ptr<char[]>> blocks_;
  size_t open_ = SIZE_MAX;  // block that appends go to (SIZE_MAX: none)
  size_t pos_ = 0;
  size_t cap_ = 0;
  size_t next_size_ = 64 * 1024;
  size_t reserved_ = 0;
};

// Slot arrays of up to 64 KiB are carved one after the other from 2 MiB blocks on huge pages, one
// block at a time per thread, and a block is freed with the last array in it: a loaded sheet of
// millions of rows would otherwise fault its cells in a 4 KiB page at a time. Larger arrays come from
// operator new. Room freed in a block is not reused, so rows are best given their final size at once.
void* allocate_slots(size_t bytes);
void free_slots(void* p, size_t bytes) noexcept;
// The 2 MiB blocks allocated and not yet freed: those holding live arrays and those a thread still
// carves from (for tests).
size_t slot_blocks_held();

template <class T>
struct SlotAllocator {
  using value_type = T;
  SlotAllocator() = default;
  template <class U>
  SlotAllocator(const SlotAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(allocate_slots(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { free_slots(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const SlotAllocator<U>&) const noexcept {
    return true;
  }
};

using SlotVector = std::vector<Slot, SlotAllocator<Slot>>;

struct RowData {
  std::optional<uint32_t> source;
  SlotVector cells;
};

}  // namespace detail

struct SheetParts;

// The working copy. Copying copies every row, column, stack and flag.
class SheetModel {
 public:
  // No rows, one column (id 0, source 0).
  SheetModel();

  size_t row_count() const { return rows_.size(); }
  size_t column_count() const { return columns_.size(); }
  const std::vector<records::Column>& columns() const { return columns_; }
  const std::vector<records::MergeRange>& merges() const { return merges_; }
  void set_merges(std::vector<records::MergeRange> merges) { merges_ = std::move(merges); }
  // Source row index of a row (absent for inserted rows, and for rows outside the copy).
  std::optional<uint32_t> row_source(size_t row) const;

  // The cell at a 0-based position, read in place; an empty cell outside the grid.
  CellView view(size_t row, size_t col) const;
  // A copy of one row as the records' `Row` (an empty row with no cells outside the copy).
  records::Row row(size_t row) const;

  uint64_t version() const { return version_; }
  uint64_t saved_version() const { return saved_version_; }
  void set_saved_version(uint64_t v) { saved_version_ = v; }
  bool dirty() const { return version_ != saved_version_; }
  uint64_t next_column_id() const { return next_column_id_; }
  bool edited() const { return edited_; }
  const std::vector<SheetEdit>& undo_stack() const { return undo_; }
  const std::vector<SheetEdit>& redo_stack() const { return redo_; }

  // Bytes held by cells and texts (for benchmarks and diagnostics).
  size_t memory_bytes() const;

 private:
  friend SheetModel new_sheet_model(const std::vector<std::vector<records::Cell>>& grid);
  friend SheetEdit apply_edit(SheetModel& model, SheetEdit edit);
  friend void push_undo(SheetModel& model, SheetEdit edit);
  friend bool undo(SheetModel& model);
  friend bool redo(SheetModel& model);
  friend SheetModel build_sheet_model(SheetParts parts);

  detail::Slot store(const records::Cell& cell);
  // Texts written by edits are never changed in place: once they outgrow what the cells still use,
  // the live ones move to fresh blocks and the rest is freed, so old edits cost no memory.
  void compact_if_needed();
  void mark_built();
  SheetEdit apply(const SheetEdit& edit);
  bool step(std::vector<SheetEdit>& from, std::vector<SheetEdit>& to);
  records::Cell load(const detail::Slot& slot) const;
  CellView view_of(const detail::Slot& slot) const;
  detail::RowData make_row(const records::Row& row);
  records::Row export_row(const detail::RowData& row) const;

  std::vector<records::MergeRange> merges_;
  std::vector<detail::RowData> rows_;
  std::vector<records::Column> columns_;
  std::vector<SheetEdit> undo_;
  std::vector<SheetEdit> redo_;
  uint64_t version_ = 0;
  uint64_t saved_version_ = 0;
  uint64_t next_column_id_ = 1;
  bool edited_ = false;
  detail::Arena arena_;
  std::vector<detail::TextRef> formulas_;  // index 0 unused
  size_t built_blocks_ = 0;                // blocks of the texts the copy was built with (never moved)
  size_t built_bytes_ = 0;                 // bytes those blocks reserve
  size_t compact_at_ = size_t{64} << 20;   // edit bytes at which the next compaction runs
};

// A new working copy of a grid: rows padded with empty cells to the widest row (at least one column),
// row i with source i, column i with id i and source i.
SheetModel new_sheet_model(const std::vector<std::vector<records::Cell>>& grid);

// A copy of the cell at a 0-based position, or an empty cell outside the rows or that row's cells.
records::Cell cell_at(const SheetModel& model, size_t row, size_t col);

// Applies one change (positions must lie within the copy), raises the version, sets `edited`, and
// returns the change that restores the state before it.
SheetEdit apply_edit(SheetModel& model, SheetEdit edit);

// Records a new change: applies it, keeps its inverse for undo (at most 100), empties redo.
void push_undo(SheetModel& model, SheetEdit edit);

// Undo and redo steps; false (and nothing changed) when the stack is empty.
bool undo(SheetModel& model);
bool redo(SheetModel& model);

records::Cell text_cell(std::string value);
records::Cell empty_cell();

// Excel column name of a 0-based column index: 0 A, 25 Z, 26 AA, 16383 XFD.
std::string column_letters(size_t index);

}  // namespace qd::engine
