// Text pieces of the workbook writer: XML escaping that keeps every text exactly, cell references and
// the number grammar of number cells.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qd::workbook_io::writer {

// Appends `text` as XML character data (or, with `attribute`, as a double-quoted attribute value).
// & < > (and " in attributes) become entities; CR and LF become character references, so a written row
// never spans two lines of the sheet spool; characters XML cannot hold become _xHHHH_, and a literal
// _xHHHH_ in the text gets its underscore written as _x005F_, so a reader that decodes these escapes
// gets the text back unchanged. Invalid UTF-8 bytes become U+FFFD.
void append_escaped(std::string& out, std::string_view text, bool attribute = false);

// The same for a formula: readers take formula text as it stands (they decode no _xHHHH_ there), so a
// literal _xHHHH_ is written unchanged; characters XML cannot hold still become _xHHHH_.
void append_escaped_formula(std::string& out, std::string_view text);

// True when the text starts or ends with white space (it then needs xml:space="preserve").
bool has_edge_space(std::string_view text);

// Number of Unicode code points (each byte of an invalid sequence counts as one).
size_t count_code_points(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(std::string_view text);

// Excel column letters of a 0-based column index (0 A, 25 Z, 26 AA, 16383 XFD).
void append_column_letters(std::string& out, uint32_t col);
// "A1" style reference of a 0-based position.
void append_cell_ref(std::string& out, uint32_t row, uint32_t col);
std::string cell_ref(uint32_t row, uint32_t col);

// The double a text denotes when the whole text is a decimal number: optional sign, digits with an
// optional decimal point (at least one digit), optional exponent; no spaces or separators. Nothing when
// the text does not read or the number overflows to infinity (an underflow reads as zero).
std::optional<double> read_decimal(std::string_view text);

// Appends the shortest text that reads back as the same double.
void append_shortest(std::string& out, double value);

// A date-time text as a serial day number of the 1900 date system, chosen so that a reader that turns
// serials below 60 one day later (the fictitious 29 February 1900) shows exactly this instant again.
// Read: a four-digit year, month and day joined by "-" or by "/", optionally followed by a space or
// "T" and h:mm or h:mm:ss with up to three digits of fractional seconds (1 to 2 digits each for month,
// day and hour); the date must exist in the Gregorian calendar. Nothing for any other text.
struct DateSerial {
  double serial;
  bool millis;  // the instant has a fraction of a second
};
std::optional<DateSerial> date_serial(std::string_view text);

// True for an ISO 8601 date-time as a workbook stores one in a date cell: YYYY-MM-DD, optionally
// "T" and hh:mm, hh:mm:ss or hh:mm:ss.fraction, optionally "Z" or a +hh:mm / -hh:mm offset.
bool iso_date_text(std::string_view text);

}  // namespace qd::workbook_io::writer
