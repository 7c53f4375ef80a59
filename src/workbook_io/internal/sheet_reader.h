// Reads one worksheet part into the parts of a working copy. The part is inflated in one thread and
// cut at row boundaries; the pieces are parsed side by side and merged in file order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/sheet_builder.h"
#include "platform/result.h"
#include "workbook_io/internal/zip_archive.h"

namespace qd::workbook_io::internal {

inline constexpr uint64_t kCellLimit = 15'000'000;
inline constexpr size_t kMaxRowBytes = size_t{512} << 20;
inline constexpr const char* kCellLimitMessage = "数据区域超过1500万单元格，请缩小区域或拆分文件";
// The formula texts that the uses of shared formulas get, in all (each use holds its own copy of its
// anchor's text, moved to its cell), and the refusal past that.
inline constexpr uint64_t kSharedFormulaTextLimit = uint64_t{2} << 30;
inline constexpr const char* kSharedFormulaTextMessage = "共享公式展开后的公式文本超过2GB上限，无法载入";

// A cell whose text is a shared string: the slot's offset is the string's index until the loader
// puts the text in (`fill_shared_strings`), once it has read the strings the sheet uses.
inline constexpr engine::CellKind kSharedStringKind = engine::CellKind(0x7F);
inline constexpr const char* kCancelledMessage = "已取消读取";

// The cells' texts a load may store, each stored text counted once (a long text that cells repeat is
// stored once): those of the rows from `first_row` (0-based) on count, and past `bytes` the load is
// refused with `refusal` as soon as the count passes it.
struct TextBudget {
  uint64_t bytes = 0;  // 0: no bound
  size_t first_row = 0;
  std::string refusal;
};

class DateStyles;

struct SheetContext {
  DateStyles* styles = nullptr;  // which cell styles show dates (none without)
  bool date1904 = false;
  engine::BlockPool* pool = nullptr;
  std::string part;        // entry name, for messages
  unsigned threads = 0;    // parsing threads; 0 picks by machine and part size
  size_t chunk_bytes = 0;  // 0 picks the default
  // Called once the part's bytes have all been read from the file (before parsing may be done), so
  // that what reads the file afterwards can start.
  std::function<void()> file_read;
  // Set by the user's cancel: the read stops at its next piece with kCancelledMessage.
  const std::atomic<bool>* cancel = nullptr;
  TextBudget budget;
};

// Defaults for SheetContext's threads and piece size, the size of the inflated reads and the largest
// stretch of the sheet part held while looking for the next row (0 keeps the built-in choice).
void set_reader_tuning(unsigned threads, size_t piece_bytes, size_t read_bytes = 0, size_t max_row_bytes = 0);
unsigned tuned_threads();
size_t tuned_piece_bytes();

// Called after the sheet was read and before the second fingerprint (tests change the file there).
void set_after_read_hook(std::function<void()> hook);
void run_after_read_hook();

// The grid (rows as long as their last stored cell), width, formulas and merged ranges. A sheet over
// the cell limit gives kCellLimitMessage as soon as its extent passes the limit, one whose texts pass
// the budget its refusal; `text_bytes` receives the texts counted for the budget.
Result<engine::SheetParts> read_sheet(const ZipArchive& zip, uint64_t entry, const SheetContext& ctx,
                                      uint64_t* text_bytes = nullptr);

// Reads the shared strings that the cells of `parts` use (none when they use none; none after the
// last one used) and puts their texts into those cells. An index beyond the strings, or a text past
// the cell limit, is refused naming the first cell that uses it (`ctx.part` names the sheet). The
// strings the budget's rows use count once each, after the `sheet_text` bytes the sheet's own cells
// came to; when the part could hold more than is left of the budget, their texts are measured before
// any is stored, so that a sheet refused for them never holds them.
Result<void> fill_shared_strings(engine::SheetParts& parts, const ZipArchive& zip,
                                 const std::string& strings_part, engine::BlockPool& pool,
                                 const SheetContext& ctx, uint64_t sheet_text);

}  // namespace qd::workbook_io::internal
