// The package-level parts of a workbook: relationships, the workbook part (sheet names in order, the
// 1904 flag), shared strings and the date flags of the cell styles.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
  bool has(uint64_t index) const {
    return index / 64 < bits_.size() && (bits_[index / 64] >> (index % 64)) & 1;
  }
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
  std::vector<engine::detail::TextRef> texts;  // the used strings, in index order (when stored)
  uint64_t count = 0;                          // strings read: every index below is one
  std::optional<uint64_t> too_long;            // a used string past the cell limit (the reading ended there)
  uint64_t counted = 0;                        // bytes of the texts of the strings that count
  bool over_budget = false;                    // the count passed the budget (the reading ended there)
};

// What the texts of the strings in `counted` may come to in all (0: no bound).
struct StringBudget {
  uint64_t bytes = 0;
  const UsedStrings* counted = nullptr;
};

// The most bytes of UTF-8 text the entry can give (entries are held to their declared size).
uint64_t text_bound(const ZipArchive& zip, uint64_t index);

// The used shared strings, their texts written into the load's arena blocks by `writer` (or, without
// one, only measured); the others are passed over unread, and the part is read no further than the
// last one used. A text is held to the cell limit while it grows: the first used one past it ends the
// reading, and so does the count of the budget's strings passing the budget.
Result<SharedStrings> read_shared_strings(const ZipArchive& zip, const std::string& part,
                                          engine::TextWriter* writer, const UsedStrings& used,
                                          const StringBudget& budget, const std::atomic<bool>* cancel);

// For each cell style (cellXfs index) whether its number format is a date or time format, read from
// the styles part only as far as the cells ask: a sheet that uses the first few styles reads no more
// of a part of millions of them, and the sections before them (fonts, fills, borders) are passed over
// unread. The part is read through an archive handle of its own, by whichever thread asks first.
class DateStyles {
 public:
  // `path` is the package's file, `part` its styles part ("" for none); a failure to read the part is
  // told with `prefix` in front. A set `cancel` stops the reading with "已取消读取".
  DateStyles(std::string path, std::string part, std::string prefix,
             const std::atomic<bool>* cancel = nullptr);
  ~DateStyles();
  DateStyles(const DateStyles&) = delete;
  DateStyles& operator=(const DateStyles&) = delete;

  // Reads until the flags of at least the first `want` styles are known (or all the part has), and
  // copies all that are known into `flags`; `complete` says whether the part has no more. False once
  // the part cannot be read (failure()). Thread-safe.
  bool copy(size_t want, std::vector<uint8_t>& flags, bool& complete);
  std::string failure() const;

 private:
  struct Reading;
  static constexpr const char* kCancelled = "已取消读取";
  Result<void> advance(size_t want);

  const std::string path_, part_, prefix_;
  const std::atomic<bool>* cancel_;
  mutable std::mutex mutex_;
  std::vector<uint8_t> flags_;
  bool complete_;
  std::string failure_;
  std::unique_ptr<Reading> reading_;  // while the cell formats are being read
};

// Largest inflated sizes of the parts read whole (declared sizes above them are refused).
inline constexpr uint64_t kPartLimit = uint64_t{256} << 20;
inline constexpr uint64_t kSharedStringsLimit = uint64_t{2} << 30;

// Streams a whole part through a parser; a missing part is an error naming it.
class XmlParser;
class XmlStream;
// A set `cancel` stops the read with "已取消读取". When the parser stops early and `check_rest` says
// so, the rest of the part is still inflated (not parsed) to check the entry's checksum.
Result<void> parse_part(const ZipArchive& zip, const std::string& part, XmlParser& parser,
                        uint64_t limit = kPartLimit, const std::atomic<bool>* cancel = nullptr,
                        const std::function<bool()>& check_rest = {});
// The same through the streaming reader.
Result<void> stream_part(const ZipArchive& zip, const std::string& part, XmlStream& xml, uint64_t limit,
                         const std::atomic<bool>* cancel = nullptr,
                         const std::function<bool()>& check_rest = {});

}  // namespace qd::workbook_io::internal
