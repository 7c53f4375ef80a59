// Bulk construction of a working copy by the workbook loader: several threads write cell texts into
// arena blocks of their own and build rows of slots; the finished parts become one `SheetModel`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/sheet_model.h"

namespace qd::engine {

// Hands out arena blocks to the threads of one load (thread-safe).
class BlockPool {
 public:
  // A block of at least `size` bytes (at most the largest block size unless the text needs more).
  std::pair<uint32_t, char*> grab(size_t size);
  std::vector<std::shared_ptr<char[]>> take();
  // The text a writer of this pool wrote (while the pool still holds the blocks).
  std::string_view text(const detail::TextRef& ref);

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<char[]>> blocks_;
};

// Writes texts for one thread.
class TextWriter {
 public:
  explicit TextWriter(BlockPool& pool) : pool_(&pool) {}
  detail::TextRef add(std::string_view text);
  // Where the text of the last `add` lies (it is in this writer's current block).
  const char* data_of_last(const detail::TextRef& ref) const {
    return base_ + (ref.off & (detail::kMaxBlockSize - 1));
  }

 private:
  BlockPool* pool_;
  uint32_t block_ = 0;
  char* base_ = nullptr;
  size_t pos_ = 0;
  size_t cap_ = 0;
  size_t next_size_ = 256 * 1024;
};

inline detail::Slot make_slot(CellKind kind, detail::TextRef text, uint32_t formula) {
  return detail::Slot{(uint64_t(kind) << 56) | text.off, text.len, formula};
}
inline CellKind slot_kind(const detail::Slot& s) {
  return CellKind(s.off_kind >> 56);
}

// The loaded grid: rows indexed by sheet row (each as long as its last stored cell, or empty), the
// grid width, the formula texts (index 0 unused) and the blocks all texts live in.
struct SheetParts {
  std::vector<detail::RowData> rows;
  size_t width = 0;
  std::vector<detail::TextRef> formulas{detail::TextRef{}};
  std::vector<std::shared_ptr<char[]>> blocks;
  std::vector<records::MergeRange> merges;
};

// Pads every row to the width with empty cells (and at least one column), numbers rows and columns by
// their sheet positions, and returns the clean working copy.
SheetModel build_sheet_model(SheetParts parts);

}  // namespace qd::engine
