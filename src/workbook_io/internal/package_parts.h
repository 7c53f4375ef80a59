// The package-level parts of a workbook: relationships, the workbook part (sheet names in order, the
// 1904 flag), shared strings and the date flags of the cell styles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/sheet_builder.h"
#include "platform/result.h"
#include "workbook_io/internal/zip_archive.h"

namespace qd::workbook_io::internal {

struct SheetEntry {
  std::string name;
  std::string part;  // entry name of its part ("" when its relationship is missing)
  std::string type;  // relationship type suffix: "worksheet", "chartsheet", ...
};

struct WorkbookInfo {
  std::vector<SheetEntry> sheets;
  bool date1904 = false;
  std::string shared_strings;  // entry names, "" when absent
  std::string styles;
};

// Joins a relationship target to the folder of the part that names it ("/x" is from the root).
std::string resolve_target(const std::string& source_part, const std::string& target);

Result<WorkbookInfo> read_workbook_info(const ZipArchive& zip);

// The shared strings, their texts written into the load's arena blocks.
Result<std::vector<engine::detail::TextRef>> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                                                 engine::TextWriter& writer);

// For each cell style (cellXfs index) whether its number format is a date or time format.
Result<std::vector<uint8_t>> read_date_styles(const ZipArchive& zip, const std::string& part);

// Largest inflated sizes of the parts read whole (declared sizes above them are refused).
inline constexpr uint64_t kPartLimit = uint64_t{256} << 20;
inline constexpr uint64_t kSharedStringsLimit = uint64_t{2} << 30;

// Streams a whole part through a parser; a missing part is an error naming it.
class XmlParser;
Result<void> parse_part(const ZipArchive& zip, const std::string& part, XmlParser& parser,
                        uint64_t limit = kPartLimit);

}  // namespace qd::workbook_io::internal
