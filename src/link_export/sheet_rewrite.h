// The worksheet texts of the linked copy: the base sheet with appended columns (a list of byte edits
// of the original text) and a plain auxiliary sheet.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link_export/xml_tools.h"
#include "platform/result.h"
#include "records/records.h"

namespace qd::link_export {

namespace internal {
class TextSource;
}

inline constexpr size_t kMaxRows = 1048576;
inline constexpr size_t kMaxColumns = 16384;
inline constexpr size_t kMaxCellChars = 32767;

// Appends one cell per column to row `header` and to each row below it (rows[i] goes to row
// header + 1 + i), creating missing rows and updating the dimension. `base_columns` is the loaded
// sheet's column count; the new columns start after the last column in use.
Result<std::string> rewrite_master_sheet(std::string_view text, size_t header,
                                         const std::vector<std::string>& columns,
                                         const std::vector<std::vector<records::Cell>>& rows,
                                         size_t base_columns);

// What the one pass of the reader over a base sheet finds; the rewrite's first phase, which needs
// neither the appended values nor the loaded sheet, so it can run while the sheet is loaded.
struct MasterSheetScan;
struct MasterSheetScanDeleter {
  void operator()(MasterSheetScan* scan) const;
};
using MasterSheetScanPtr = std::unique_ptr<MasterSheetScan, MasterSheetScanDeleter>;
Result<MasterSheetScanPtr> scan_master_sheet(std::string_view text, size_t header);
// The same over a text as it arrives (the base sheet while it is inflated).
Result<MasterSheetScanPtr> scan_master_sheet(internal::TextSource& text, size_t header);

// The rewrite as the pieces of the new text in order (views into `text` and into texts of its own),
// for streaming it instead of building it; the new cells are made on several threads. The pieces stay valid
// while `text` and the SheetPieces do (it cannot move).
struct SheetPieces {
  SheetPieces() = default;
  SheetPieces(const SheetPieces&) = delete;
  SheetPieces& operator=(const SheetPieces&) = delete;
  std::vector<std::string_view> pieces;
  std::vector<std::string> texts;
  std::string storage;
  std::string dimension;
};
Result<void> master_sheet_pieces(MasterSheetScan& scan, std::string_view text, size_t header,
                                 const std::vector<std::string>& columns,
                                 const std::vector<std::vector<records::Cell>>& rows, size_t base_columns,
                                 SheetPieces& out);

// The complete part text of a new worksheet holding the sheet's headers and rows.
Result<std::string> write_helper_sheet(const records::ExportSheet& sheet);

// One `c` element: a number cell for kind "number", an inline string otherwise.
Result<std::string> write_appended_cell_xml(const records::Cell& cell, std::string_view reference,
                                            std::string_view prefix, const std::optional<std::string>& style);

// The prefix of a qualified name including its ":", or "".
std::string qualified_name_prefix(std::string_view name);

// Cell text as element content: characters XML forbids become _xHHHH_, a literal _xHHHH_ is guarded
// as _x005F_xHHHH_, then the XML escapes.
void append_cell_text(std::string& out, std::string_view value);

}  // namespace qd::link_export
