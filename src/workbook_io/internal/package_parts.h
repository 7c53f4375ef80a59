// The package-level parts of a workbook: relationships, the workbook part (sheet names in order, the
// 1904 flag), shared strings and the date flags of the cell styles.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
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

// Which shared strings a sheet uses, by index (below kMaxSharedStrings), with each one's place among
// them (its rank).
class UsedStrings {
 public:
  void add(uint64_t index) {
    if (index >= bits_.size() * 64) bits_.resize(std::max<size_t>(index / 64 + 1, bits_.size() * 2));
    bits_[index / 64] |= uint64_t{1} << (index % 64);
    last_ = std::max(last_, index);
    any_ = true;
    ranked_ = false;
  }
  bool empty() const { return !any_; }
  uint64_t last() const { return last_; }
  bool has(uint64_t index) const { return index / 64 < bits_.size() && (bits_[index / 64] >> (index % 64)) & 1; }
  // How many used indexes lie below `index`.
  size_t rank(uint64_t index) {
    if (!ranked_) {
      before_.resize(bits_.size());
      size_t n = 0;
      for (size_t w = 0; w < bits_.size(); ++w) {
        before_[w] = static_cast<uint32_t>(n);
        n += static_cast<size_t>(std::popcount(bits_[w]));
      }
      ranked_ = true;
    }
    const uint64_t below = (uint64_t{1} << (index % 64)) - 1;
    return before_[index / 64] + static_cast<size_t>(std::popcount(bits_[index / 64] & below));
  }
  template <class F>
  void for_each(F f) const {
    for (size_t w = 0; w < bits_.size(); ++w) {
      for (uint64_t b = bits_[w]; b; b &= b - 1) f(w * 64 + static_cast<uint64_t>(std::countr_zero(b)));
    }
  }

 private:
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> before_;
  uint64_t last_ = 0;
  bool any_ = false;
  bool ranked_ = false;
};

struct SharedStrings {
  std::vector<engine::detail::TextRef> texts;  // the used strings, in index order
  uint64_t count = 0;                          // strings read: every index below is one
  std::optional<uint64_t> too_long;            // a used string past the cell limit (the reading ended there)
};

// The used shared strings, their texts written into the load's arena blocks; the others are passed
// over unread, and the part is read no further than the last one used. A text is held to the cell
// limit while it grows: the first used one past it ends the reading.
Result<SharedStrings> read_shared_strings(const ZipArchive& zip, const std::string& part, engine::TextWriter& writer,
                                          const UsedStrings& used, const std::atomic<bool>* cancel);

// For each cell style (cellXfs index) whether its number format is a date or time format.
Result<std::vector<uint8_t>> read_date_styles(const ZipArchive& zip, const std::string& part);

// Largest inflated sizes of the parts read whole (declared sizes above them are refused).
inline constexpr uint64_t kPartLimit = uint64_t{256} << 20;
inline constexpr uint64_t kSharedStringsLimit = uint64_t{2} << 30;

// Streams a whole part through a parser; a missing part is an error naming it.
class XmlParser;
// A set `cancel` stops the read with "已取消读取". When the parser stops early and `check_rest` says
// so, the rest of the part is still inflated (not parsed) to check the entry's checksum.
Result<void> parse_part(const ZipArchive& zip, const std::string& part, XmlParser& parser,
                        uint64_t limit = kPartLimit, const std::atomic<bool>* cancel = nullptr,
                        const std::function<bool()>& check_rest = {});

}  // namespace qd::workbook_io::internal
