// Texts of cell values as the loader writes them, and the small grammars of a worksheet: cell
// references, number-format codes, escaped characters and shared formulas.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qd::workbook_io::internal {

// The shortest decimal text that reads back as the same double, never in exponent form, without a
// fractional part when the number is integral (0.1, 3, 1250000, 0.0000001).
std::string number_text(double value);

// True when `text` is a number as number_text writes it, with at most 15 significant digits: such a
// text reads as a double whose shortest form is the text itself, so it can be kept as it stands.
bool canonical_number(std::string_view text);

// Parses the text of a numeric cell, correctly rounded (a value below the smallest double reads as 0);
// nothing for text that is no number or whose value rounds to infinity.
std::optional<double> parse_number(std::string_view text);

// "YYYY-MM-DD hh:mm:ss[.mmm]" of a serial day number, or nothing when it lies outside the years 0 to
// 9999.
std::optional<std::string> date_text(double serial, bool date1904);

// True when a number format shows a date or a time: the built-in ids of dates and times (the
// East-Asian ones included) or a format code with date or time parts.
bool builtin_date_format(uint32_t id);
bool date_format_code(std::string_view code);

// A cell reference such as "B12" or "$B$12": 0-based row and column within the sheet's limits.
struct CellRef {
  uint32_t row = 0;
  uint32_t col = 0;
};
std::optional<CellRef> parse_cell_ref(std::string_view ref);
// Only the column of a reference ("B12" gives 1), checked like parse_cell_ref.
std::optional<uint32_t> parse_ref_column(std::string_view ref);
// A range "A1:B2" or a single cell "A1" (start and end are ordered).
struct RangeRef {
  CellRef first;
  CellRef last;
};
std::optional<RangeRef> parse_range_ref(std::string_view ref);

// Writes the UTF-8 bytes of a code point at `out` (room for 4 bytes); returns the end.
char* put_utf8(char* out, uint32_t cp);

// Decodes the "_xHHHH_" escapes of stored text in place ("_x000D_" is a carriage return, "_x005F_"
// an underscore).
void decode_escapes(std::string& text);

// A shared formula as it reads in a cell moved by (rows, cols) from the formula's anchor: relative
// references move with it, absolute ones ($) stay; a reference moved off the sheet becomes #REF!.
std::string shift_formula(std::string_view formula, int64_t rows, int64_t cols);

inline constexpr uint32_t kMaxRows = 1048576;
inline constexpr uint32_t kMaxCols = 16384;

}  // namespace qd::workbook_io::internal
