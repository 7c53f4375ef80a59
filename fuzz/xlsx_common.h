// The sheet reader as the harnesses drive it: small pieces on two threads, so that even a small sheet
// is cut at row boundaries and merged; every cell of a loaded sheet is read back.
#pragma once

#include <optional>
#include <string>

#include "engine/sheet_model.h"
#include "workbook_io/internal/sheet_reader.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::fuzz {

inline void tune_reader_for_fuzzing() {
  workbook_io::internal::set_reader_tuning(2, 512, 1024);
}

// Reads every cell and merged range of a loaded sheet (bounded, a sheet may hold 15 million cells).
inline size_t touch_sheet(const engine::SheetModel& model) {
  size_t bytes = 0;
  const size_t rows = model.row_count(), cols = model.column_count();
  for (size_t r = 0; r < rows && r * cols < 200000; ++r) {
    for (size_t c = 0; c < cols; ++c) {
      engine::CellView v = model.view(r, c);
      bytes += v.value.size() + v.kind_text.size() + (v.formula ? v.formula->size() : 0);
    }
  }
  return bytes + model.merges().size();
}

// Loads the first sheet, then (when the workbook has another) the last sheet by name.
inline void load_both_ways(const std::string& path) {
  auto first = workbook_io::load_xlsx_sheet(path, std::nullopt);
  if (!first) return;
  touch_sheet(first->sheet);
  if (first->sheets.size() > 1) {
    auto last = workbook_io::load_xlsx_sheet(path, first->sheets.back());
    if (last) touch_sheet(last->sheet);
  }
}

}  // namespace qd::fuzz
