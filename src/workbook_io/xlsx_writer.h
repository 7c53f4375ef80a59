// Our own streaming xlsx writer: a new workbook of named worksheets holding text, number and formula
// cells and merged ranges, written as an Office Open XML package over libzip.
//
// Memory stays bounded however many rows a sheet has: each worksheet streams its rows, in row order,
// deflated on a few threads, into a spool file of its own in the system's temporary folder, and the
// package is assembled from the spools when it is saved. The writing thread only checks each cell and
// records it compactly; the XML text of the rows is made on the deflating threads, block by block. Cells of a
// row may come in any column order; a later write to the same position replaces the earlier one. A write to a
// row before the current one is kept aside (memory in proportion to such writes only) and merged into its row
// when the workbook is saved.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/result.h"

namespace qd::workbook_io {

namespace writer {
class DeflatePool;
class DeflateSpool;
}  // namespace writer

// Worksheet bounds: positions are 0-based and must stay below these.
inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxColumns = 16384;
// Longest text of one cell, in Unicode code points.
inline constexpr size_t kMaxCellText = 32767;
// Longest sheet name, in characters.
inline constexpr size_t kMaxSheetName = 31;

// Checks a sheet name by Excel's rules (not empty, at most 31 characters, none of : \ / ? * [ ], no
// apostrophe at either end, no control characters); gives the refusal message.
Result<void> check_sheet_name(std::string_view name);

// The stored form of an error value the screens show ("#DATA!" is stored as "#GETTING_DATA"), or
// nothing for a text that is no error value of a workbook.
std::optional<std::string_view> error_code(std::string_view shown);

// The last result of a formula cell, as the cell writer has it.
struct FormulaResult {
  enum class Kind : char {
    number = 'n',
    text = 's',
    boolean = 'b',
    error = 'e',
    date = 'd',
    date_millis = 'm'
  };
  Kind kind;
  double number = 0;      // number, date, date_millis (the serial)
  std::string_view text;  // text; error (the stored code); boolean ("1" or "0")
};

class Worksheet {
 public:
  ~Worksheet();
  Worksheet(const Worksheet&) = delete;
  Worksheet& operator=(const Worksheet&) = delete;

  const std::string& name() const { return name_; }

  Result<void> write_text(uint32_t row, uint32_t col, std::string_view text);
  Result<void> write_number(uint32_t row, uint32_t col, double value);
  // A number when the whole text is a decimal number (as writer::read_decimal reads it), else the text
  // as write_text writes it; the text is read on a deflating thread, not on the caller's.
  Result<void> write_number_or_text(uint32_t row, uint32_t col, std::string_view text);
  Result<void> write_boolean(uint32_t row, uint32_t col, bool value);
  // An error value; only the codes a workbook stores are accepted (see error_code).
  Result<void> write_error(uint32_t row, uint32_t col, std::string_view code);
  // A serial day number shown with the date-time format (with milliseconds when `millis`).
  Result<void> write_date(uint32_t row, uint32_t col, double serial, bool millis);
  // An ISO 8601 date-time kept as its text (writer::iso_date_text), shown with the date-time format.
  Result<void> write_iso_date(uint32_t row, uint32_t col, std::string_view text);
  // The formula text, with or without its leading "=" (written without it), and the result it gave
  // last, when there is one: the reading program shows that result until it calculates again.
  Result<void> write_formula(uint32_t row, uint32_t col, std::string_view formula);
  Result<void> write_formula(uint32_t row, uint32_t col, std::string_view formula,
                             const FormulaResult& result);
  // Merges the range from (first_row, first_col) to (last_row, last_col), both inclusive. The cells
  // keep what was written to them; the anchor's content shows. A single cell merges with nothing and is
  // accepted as it is. Ranges that overlap make the save fail (checked once for all ranges there).
  Result<void> merge_range(uint32_t first_row, uint32_t first_col, uint32_t last_row, uint32_t last_col);

 private:
  friend class Workbook;
  struct Merge {
    uint32_t first_row, first_col, last_row, last_col;
  };
  struct PendingCell {
    uint32_t col;
    size_t start;  // offset of the cell's record in the row buffer
  };

  Worksheet(std::string name, writer::DeflatePool& pool, std::unique_ptr<writer::DeflateSpool> spool);
  Result<void> check_position(uint32_t row, uint32_t col) const;
  Result<void> check_text_length(uint32_t row, uint32_t col, std::string_view text) const;
  Result<void> prepare(uint32_t row, uint32_t col);
  // Records the cell at (row, col) of that kind (a record kind of xlsx_writer.cpp) in the open row, or
  // keeps its XML aside when its row was passed already.
  void put_cell(uint32_t row, uint32_t col, char kind, std::string_view payload);
  Result<void> flush_row();
  Result<void> flush_buffer();
  // Flushes everything and merges the cells written out of row order into the spool.
  Result<void> finish();
  Result<void> merge_late_cells();
  Result<void> check_merges() const;
  std::string head_xml() const;
  std::string tail_xml() const;
  void note_extent(uint32_t row, uint32_t col);

  std::string name_;
  writer::DeflatePool* pool_;
  std::unique_ptr<writer::DeflateSpool> spool_;
  std::string buffer_;     // records of the rows not yet in the spool; the open row at its end
  int64_t open_row_ = -1;  // row being filled (-1: none)
  int64_t last_row_ = -1;  // highest row started so far
  size_t row_start_ = 0;   // offset of the open row's cells in buffer_
  std::vector<PendingCell> row_cells_;
  bool row_unordered_ = false;
  // Cells written to rows already passed: row -> column -> cell XML.
  std::map<uint32_t, std::map<uint32_t, std::string>> late_;
  std::vector<Merge> merges_;
  bool any_extent_ = false;
  uint32_t min_row_ = 0, min_col_ = 0, max_row_ = 0, max_col_ = 0;
};

class Workbook {
 public:
  Workbook();
  ~Workbook();
  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  Workbook(Workbook&&) noexcept;
  Workbook& operator=(Workbook&&) noexcept;

  // Adds a worksheet under `name` (Excel's sheet-name rules; no two names equal ignoring case). The
  // sheet stays owned by the workbook.
  Result<Worksheet*> add_worksheet(std::string_view name);
  size_t sheet_count() const { return sheets_.size(); }

  // Writes the whole package into `fd`, an open, empty file that this call fills from its start.
  Result<void> write_package(int fd);

 private:
  std::unique_ptr<writer::DeflatePool> pool_;  // outlives the sheets, whose blocks it deflates
  std::vector<std::unique_ptr<Worksheet>> sheets_;
  std::vector<std::string> folded_names_;
};

}  // namespace qd::workbook_io
