// The spreadsheet commands. Each returns its result or one user-facing message.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comparison/app_state.h"
#include "platform/result.h"
#include "records/records.h"

namespace qd::comparison {

using records::DemoBooks;
using records::EditRequest;
using records::Meta;
using records::Page;
using records::ResultRow;
using records::Row;
using records::Rules;
using records::SourceChange;
using records::Summary;

// Blocking commands (run on the blocking pool). `load_book` stops on the cancel flag, which its caller
// clears first.
Result<Meta> load_book(AppState& state, const std::string& side, const std::string& path,
                       const std::optional<std::string>& sheet);
// `load_book` in its two halves, for a caller that makes its answer ready in between. The first reads
// the workbook with no lock held, stopping when `cancel` is set, and describes it; nothing is stored.
struct LoadedSide {
  Book book;
  Meta meta;
};
Result<LoadedSide> read_side(const std::string& path, const std::optional<std::string>& sheet,
                             const std::atomic<bool>* cancel);
// The second stores the book under `side`, replacing the one there, and discards the comparison result,
// all under the workspace lock and only through `claim`: it is given the change (which cannot fail) and
// runs it when the call still waits for it, answering whether it did. Nothing that can fail comes after
// the change; the books it replaced are freed once the lock is released. The error is the lock's.
Result<bool> store_side(AppState& state, const std::string& side, Book book,
                        const std::function<bool(const std::function<void()>& change)>& claim);
Result<std::vector<SourceChange>> changed_sources(AppState& state);
Result<void> reload_sources(AppState& state, const std::vector<std::string>& sides);
// The caller clears the cancel flag before the hand-off.
Result<Summary> run_compare(AppState& state, const Rules& rules);
Result<void> save_data(AppState& state, const std::string& side, const std::string& path);
Result<void> export_report(AppState& state, const std::string& path, const std::string& filter,
                           const std::string& search);

// Sync commands (run on the calling thread).
// `examples`: the comparison example's files by role ("left", "right"), as the example locator gives them.
Result<DemoBooks> load_demo(AppState& state, const records::ExamplePaths& examples);
Result<Meta> get_meta(AppState& state, const std::string& side, size_t header);

struct PageRequest {
  std::string side;
  size_t start = 0;
  size_t count = 0;
  size_t column_start = 0;
  size_t column_count = 0;
  bool aligned = false;
  std::string filter;
  std::string search;
  std::optional<size_t> frozen_rows;
};
// The largest page answer, in bytes. A page holds at most 200 rows of 80 cells, but cells of up to
// 32,767 characters make that half a gigabyte of text, which neither the page nor the web view could
// take in; a grid of cells that long still gets its usual window of rows and columns within this.
inline constexpr size_t kMaxPageBytes = size_t{64} << 20;
inline constexpr const char* kPageTooLargeMessage =
    "本页单元格内容过多（超过 64 MB），无法一次取出；请缩小窗口或选区后重试";

// The page's JSON answer, written straight from the working copy's cells; refused with
// `kPageTooLargeMessage` as soon as it passes `kMaxPageBytes`.
Result<records::JsonText> page(AppState& state, const PageRequest& request);
Result<ResultRow> detail(AppState& state, size_t index);
Result<Row> read_row(AppState& state, const std::string& side, size_t row, uint64_t version);
Result<std::optional<size_t>> navigate(AppState& state, int64_t current, const std::string& direction,
                                       const std::string& filter, const std::string& search,
                                       std::optional<size_t> frozen_rows);
Result<Meta> edit(AppState& state, const std::string& side, const EditRequest& request);

// The block of a "cells" edit as it is read from the call, cell by cell (the `values` of the request
// are then not used). The edit checks each cell as it arrives and stops reading at the first one that
// lies outside the data or is too long, so a block far too big for the working copy is refused before
// it is built; a fault in reading answers as the reading of the arguments would.
class CellSource {
 public:
  virtual ~CellSource() = default;
  // Moves to the next list of the block; false after the last.
  virtual Result<bool> next_row() = 0;
  // The next cell of the current list; false after its last.
  virtual Result<bool> next_cell(records::Cell& cell) = 0;
  // Reads what is left, keeping nothing: the first fault.
  virtual Result<void> skip_rest() = 0;
};
Result<Meta> edit(AppState& state, const std::string& side, const EditRequest& request, CellSource& values);
Result<void> swap(AppState& state);

}  // namespace qd::comparison
