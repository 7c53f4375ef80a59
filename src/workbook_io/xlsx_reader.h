// Loading one worksheet of an .xlsx workbook, and file fingerprints.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <vector>

#include "platform/result.h"
#include "records/records.h"
#include "workbook_io/book.h"

namespace qd::workbook_io {

// The cell texts one loaded sheet may hold, each stored text counted once (a long text that cells
// repeat is stored once): more could not be held beside the other side and the program.
inline constexpr uint64_t kLoadTextBudget = uint64_t{960} << 20;

struct LoadOptions {
  // Set by the user's cancel: the read stops at its next piece with "已取消读取".
  const std::atomic<bool>* cancel = nullptr;
  // The cell texts the load may hold (0: kLoadTextBudget), those of the rows from `budget_row`
  // (0-based) on counted, each stored text once. Past it the load is refused, as soon as the count
  // passes it and before the shared strings that pass it are stored, with `refusal` of the sheet's
  // name and the budget (by default the loader's own message).
  uint64_t text_budget = 0;
  size_t budget_row = 0;
  std::function<std::string(const std::string& sheet, uint64_t budget)> refusal;
};

// Loads a sheet (the first one when none is named) into a `Book`, or gives the user-facing message.
Result<Book> load_xlsx_sheet(const std::string& path, const std::optional<std::string>& sheet,
                             const LoadOptions& options);
// The same with the loader's own budget; a set `cancel` stops the read at its next piece.
Result<Book> load_xlsx_sheet(const std::string& path, const std::optional<std::string>& sheet,
                             const std::atomic<bool>* cancel = nullptr);
// The same for an output checked before it is published: it is read through `path` whatever that
// path's ending (an unnamed file is reached through its descriptor's entry, which has none).
Result<Book> load_xlsx_output(const std::string& path, const std::optional<std::string>& sheet);

// SHA-256 of the file's bytes as 64 lowercase hexadecimal characters; the error is the system's text.
Result<std::string> stream_fingerprint(const std::string& path);

// What an export refuses when a file it was made from changed since it was read.
inline constexpr const char* kSourceChanged = "源文件已修改，请重新加载主表和来源表后再导出";

// Every source still has the fingerprint it was read with (an empty one counts as changed), checked
// in list order; the first changed one gives `kSourceChanged`, an unreadable one the system's text.
Result<void> check_sources_unchanged(const std::vector<records::Source>& sources);

// How many threads parse a sheet (0: as many as the machine has). For benchmarks and tests.
void set_reader_threads(unsigned threads);

}  // namespace qd::workbook_io
