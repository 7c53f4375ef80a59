// Cell normalisation and the comparison of two cells under the switches of the rules: the comparison
// key of a cell (a kind prefix, a colon and a body) and the equality of two cells, numbers compared
// exactly within the tolerance.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/decimal.h"
#include "engine/sheet_model.h"
#include "platform/result.h"
#include "records/records.h"

namespace qd::engine {

// How the values of a field pair compare; any unknown word behaves as `automatic` ("auto").
enum class CompareKind : uint8_t { automatic, text, number, date };
CompareKind compare_kind_of(std::string_view word);

// Removes leading and trailing Unicode White_Space (U+3000 and U+00A0 included; U+200B and U+FEFF are
// not white space).
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing (root locale, final sigma included), ASCII handled without ICU. Appends
// to `out`.
void append_lower(std::string_view text, std::string& out);
std::string to_lower(std::string_view text);

// Why a cell or a pair of cells cannot be compared.
enum class CellFault : uint8_t {
  none,
  formula_cache,     // "公式缓存缺失或编辑后失效"
  excel_error,       // "Excel错误：" + the cell's value
  not_date,          // "请选择Excel日期类型；文本日期需先转换"
  number_parse,      // "数值解析失败"
  number_range,      // "数值超出精确比较范围"
  difference_range,  // "数值差超出精确比较范围"
  tolerance,         // "容差必须是非负数"
};

// The message of a fault; `cell` is the cell the fault belongs to (its value for "Excel错误：").
std::string fault_message(CellFault fault, const CellView& cell);

// A comparison key held as views: the prefix word without its colon, and the body. The views point
// into the cell, into the rules' storage, or into the scratch text given to `make_key`.
struct KeyView {
  std::string_view prefix;
  std::string_view body;
  // Kind "number": the parsed value, whose plain text is the body of the key text.
  std::optional<Decimal> number;

  // The key text: prefix, ":" and body (the plain text of the number under kind "number").
  void append_text(std::string& out) const;
  std::string text() const;
  // The body as the key text shows it (after the colon).
  void append_body(std::string& out) const;
};

// The outcome of comparing two cells: equal, different, or the fault and which cell it came from.
struct CellComparison {
  enum class Outcome : uint8_t { equal, different, fault } outcome = Outcome::equal;
  CellFault fault = CellFault::none;
  bool fault_on_left = true;  // for cell faults; pair faults (range, tolerance) name neither
};

// The normalisation switches of one comparison, prepared once. Cheap to copy; holds no references.
class CellNormalizer {
 public:
  explicit CellNormalizer(const records::Rules& rules);

  // The comparison key of a cell, or the fault. `scratch` may receive the body (lower-cased texts);
  // the key's views stay valid while `cell` and `scratch` are unchanged.
  CellFault make_key(const CellView& cell, CompareKind kind, bool edited, std::string& scratch,
                     KeyView& key) const;

  // Compares two cells in place. The scratch texts are reused between calls to avoid allocations.
  CellComparison compare(const CellView& left, const CellView& right, CompareKind kind, bool left_edited,
                         bool right_edited, std::string& left_scratch, std::string& right_scratch) const;

  // The message of a comparison's fault.
  static std::string message(const CellComparison& c, const CellView& left, const CellView& right);

  bool trim() const { return trim_; }

 private:
  CellComparison compare_keys(const KeyView& a, const KeyView& b) const;

  bool trim_ = false;
  bool ignore_case_ = false;
  bool empty_equal_ = false;
  bool formula_ = false;
  std::optional<Decimal> tolerance_;
};

// A record cell read as a view (the views point into `cell`).
CellView view_of(const records::Cell& cell);

// The comparison key of a cell under the rules, a comparison kind and the edited flag of the cell's
// working copy, or the message why it has none.
Result<std::string> normalize_cell_key(const records::Cell& cell, const records::Rules& rules,
                                       std::string_view kind, bool edited);

// Whether two cells are equal under the rules and a comparison kind, or the message why the pair
// cannot be compared (the left cell's message first).
Result<bool> compare_cells(const records::Cell& left, const records::Cell& right, const records::Rules& rules,
                           std::string_view kind, bool left_edited, bool right_edited);

}  // namespace qd::engine
