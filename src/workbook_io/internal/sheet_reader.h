// Reads one worksheet part into the parts of a working copy. The part is inflated in one thread and
// cut at row boundaries; the pieces are parsed side by side and merged in file order.
#pragma once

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

struct SheetContext {
  const std::vector<engine::detail::TextRef>* strings = nullptr;
  const std::vector<uint8_t>* date_styles = nullptr;
  bool date1904 = false;
  engine::BlockPool* pool = nullptr;
  std::string part;  // entry name, for messages
  unsigned threads = 0;  // parsing threads; 0 picks by machine and part size
  size_t chunk_bytes = 0;  // 0 picks the default
  // Called once the part's bytes have all been read from the file (before parsing may be done), so
  // that what reads the file afterwards can start.
  std::function<void()> file_read;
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
// the cell limit gives kCellLimitMessage as soon as its extent passes the limit.
Result<engine::SheetParts> read_sheet(const ZipArchive& zip, uint64_t entry, const SheetContext& ctx);

}  // namespace qd::workbook_io::internal
