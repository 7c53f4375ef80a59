// The report workbook of a current comparison result: a summary sheet, then detail sheets with one line
// per differing field (or per compared column pair of a record without differing fields).
//
// Detail lines are written as they are made, a new sheet starting whenever one is full, so memory does
// not grow with the number of lines; the workbook is the same as if every line had been built first.
#include <array>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "comparison/commands.h"
#include "comparison/save.h"
#include "comparison/view.h"
#include "engine/compare_result.h"
#include "engine/sheet_model.h"
#include "platform/files.h"
#include "records/records_json.h"
#include "workbook_io/save.h"
#include "workbook_io/xlsx_writer.h"

namespace qd::comparison {

namespace {

using workbook_io::Worksheet;

constexpr size_t kCancelEvery = 512;
constexpr size_t kDetailColumns = 18;
constexpr std::array<std::string_view, kDetailColumns> kDetailHeaders = {
    "类型",     "主键/值",    "字段",       "左当前行",  "右当前行",     "左原始行",
    "右原始行", "左列",       "右列",       "左值",      "右值",         "左类型",
    "右类型",   "左记录存在", "右记录存在", "原因/次数", "左全部出现行", "右全部出现行"};

enum Column : size_t {
  kStatus,
  kLabel,
  kField,
  kLeftRow,
  kRightRow,
  kLeftSource,
  kRightSource,
  kLeftCol,
  kRightCol,
  kLeftValue,
  kRightValue,
  kLeftKind,
  kRightKind,
  kLeftExists,
  kRightExists,
  kReason,
  kLeftOccurrences,
  kRightOccurrences
};

// A text of at most `limit` code points from the start of `text`, cut at a code-point boundary.
std::string_view take_code_points(std::string_view text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == limit) return text.substr(0, i);
    ++count;
  }
  return text;
}

// The summary sheet: labels in A, values in B, the rules text continued to the right in pieces a cell
// can hold, the counts from row 16 on.
Result<void> write_summary(Worksheet& sheet, const Workspace& ws, const std::string& filter,
                           const std::string& search) {
  const engine::CompareResult& result = *ws.result;
  const Book& left = *ws.book("left");
  const Book& right = *ws.book("right");
  std::string rules;
  records::rules_to_json(rules, result.rules);
  const std::pair<std::string_view, std::string> rows[] = {
      {"产品", "衡镜 Quandrel"},
      {"模式", result.mode},
      {"左侧文件", left.path},
      {"右侧文件", right.path},
      {"左侧指纹", left.fingerprint},
      {"右侧指纹", right.fingerprint},
      {"左侧Sheet", left.active},
      {"右侧Sheet", right.active},
      {"左副本版本", std::to_string(left.sheet.version())},
      {"右副本版本", std::to_string(right.sheet.version())},
      {"导出筛选", filter},
      {"查找条件", search},
  };
  uint32_t row = 0;
  for (const auto& [label, value] : rows) {
    QD_TRY(sheet.write_text(row, 0, label));
    QD_TRY(sheet.write_text(row, 1, value));
    ++row;
  }
  QD_TRY(sheet.write_text(row, 0, "规则"));
  std::string_view rest = rules;
  uint32_t col = 1;
  do {
    std::string_view piece = take_code_points(rest, workbook_io::kMaxCellText);
    QD_TRY(sheet.write_text(row, col++, piece));
    rest.remove_prefix(piece.size());
  } while (!rest.empty());
  row = 15;
  for (const auto& [key, count] : result.counts) {
    QD_TRY(sheet.write_text(row, 0, key));
    QD_TRY(sheet.write_number(row, 1, static_cast<double>(count)));
    ++row;
  }
  return {};
}

// One side's column of a detail line: a column index, or none.
struct ColumnPair {
  std::optional<size_t> left;
  std::optional<size_t> right;
};

std::optional<size_t> column_with_id(const std::unordered_map<uint64_t, size_t>& ids, uint64_t id) {
  auto it = ids.find(id);
  return it == ids.end() ? std::nullopt : std::optional<size_t>(it->second);
}

std::unordered_map<uint64_t, size_t> column_ids(const engine::SheetModel& sheet) {
  std::unordered_map<uint64_t, size_t> ids;
  const auto& columns = sheet.columns();
  // The first column with an id wins, as a lookup from the start would find it.
  for (size_t i = 0; i < columns.size(); ++i) ids.try_emplace(columns[i].id, i);
  return ids;
}

// The column pairs a record without differing fields is reported over, by the result's mode.
std::vector<ColumnPair> column_pairs(const engine::CompareResult& result, const engine::SheetModel& left,
                                     const engine::SheetModel& right) {
  std::vector<ColumnPair> pairs;
  if (result.mode == "key" || result.mode == "set") {
    auto left_ids = column_ids(left);
    auto right_ids = column_ids(right);
    if (result.mode == "set") {
      pairs.push_back({column_with_id(left_ids, result.rules.column_left),
                       column_with_id(right_ids, result.rules.column_right)});
    } else {
      for (const auto& m : result.rules.mappings) {
        if (m.enabled || m.key)
          pairs.push_back({column_with_id(left_ids, m.left), column_with_id(right_ids, m.right)});
      }
    }
    return pairs;
  }
  size_t n = std::max(left.column_count(), right.column_count());
  pairs.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    pairs.push_back({i < left.column_count() ? std::optional<size_t>(i) : std::nullopt,
                     i < right.column_count() ? std::optional<size_t>(i) : std::nullopt});
  }
  return pairs;
}

// Writes detail lines into consecutive sheets of at most `limit` lines below their header row.
class DetailSheets {
 public:
  DetailSheets(workbook_io::Workbook& workbook, size_t limit, const std::atomic<bool>& cancel)
      : workbook_(workbook), limit_(limit), cancel_(cancel) {}

  Result<void> write(const std::array<std::string, kDetailColumns>& line) {
    if (sheet_ == nullptr || lines_ == limit_) QD_TRY(start_sheet());
    if (lines_ % kCancelEvery == 0 && cancel_.load(std::memory_order_relaxed))
      return err(std::string(workbook_io::kExportCancelled));
    uint32_t row = static_cast<uint32_t>(lines_ + 1);
    for (size_t c = 0; c < kDetailColumns; ++c) {
      QD_TRY(workbook_io::write_output_cell(*sheet_, row, static_cast<uint16_t>(c),
                                            workbook_io::OutputCell{line[c], "text", std::nullopt}));
    }
    ++lines_;
    return {};
  }

 private:
  Result<void> start_sheet() {
    auto added = workbook_.add_worksheet("比较明细" + std::to_string(++sheets_));
    if (!added.ok()) return std::move(added).take_error();
    sheet_ = *added;
    lines_ = 0;
    for (size_t c = 0; c < kDetailColumns; ++c)
      QD_TRY(sheet_->write_text(0, static_cast<uint32_t>(c), kDetailHeaders[c]));
    return {};
  }

  workbook_io::Workbook& workbook_;
  size_t limit_;
  const std::atomic<bool>& cancel_;
  Worksheet* sheet_ = nullptr;
  size_t sheets_ = 0;
  size_t lines_ = 0;  // lines on the current sheet
};

std::string row_number(std::optional<size_t> row) {
  return row ? std::to_string(*row + 1) : std::string();
}

// The row's number in the loaded file, "会话新增" for a row inserted since, nothing without a row.
std::string source_number(const engine::SheetModel& sheet, std::optional<size_t> row) {
  if (!row) return {};
  auto source = sheet.row_source(*row);
  return source ? std::to_string(uint64_t(*source) + 1) : std::string("会话新增");
}

std::string occurrence_list(std::span<const uint32_t> rows) {
  std::string out;
  for (uint32_t r : rows) {
    if (!out.empty()) out += ',';
    out += std::to_string(uint64_t(r) + 1);
  }
  return out;
}

std::string letters(std::optional<size_t> col) {
  return col ? engine::column_letters(*col) : std::string();
}

void put_cell(const std::optional<records::Cell>& cell, std::string& value, std::string& kind) {
  if (cell) {
    value = cell->value;
    kind = cell->kind;
  } else {
    value.clear();
    kind.clear();
  }
}

// Writes the lines of every result row that passes the filter and search.
Result<void> write_details(DetailSheets& details, const Workspace& ws, const std::string& filter,
                           const std::string& search, const std::atomic<bool>& cancel) {
  const engine::CompareResult& result = *ws.result;
  const engine::SheetModel& left = ws.book("left")->sheet;
  const engine::SheetModel& right = ws.book("right")->sheet;
  const auto& rows = result.rows;
  SearchText needle(search);
  std::optional<std::vector<ColumnPair>> pairs;  // made when first needed
  std::array<std::string, kDetailColumns> line;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!row_matches_filter(result, i, filter, needle, left, right)) continue;
    if (cancel.load(std::memory_order_relaxed)) return err(std::string(workbook_io::kExportCancelled));
    auto l = rows.left(i), r = rows.right(i);
    line[kStatus] = rows.status_text(i);
    line[kLabel] = rows.label(i);
    line[kLeftRow] = row_number(l);
    line[kRightRow] = row_number(r);
    line[kLeftSource] = source_number(left, l);
    line[kRightSource] = source_number(right, r);
    line[kLeftExists] = l ? "true" : "false";
    line[kRightExists] = r ? "true" : "false";
    line[kReason] = rows.reason(i);
    line[kLeftOccurrences] = occurrence_list(rows.left_occurrences(i));
    line[kRightOccurrences] = occurrence_list(rows.right_occurrences(i));
    if (!rows.fields(i).empty()) {
      records::ResultRow full = engine::materialize_result_row(result, i, left, right);
      for (const records::FieldDiff& f : full.fields) {
        line[kField] = f.label;
        line[kLeftCol] = letters(f.left_col);
        line[kRightCol] = letters(f.right_col);
        put_cell(f.left, line[kLeftValue], line[kLeftKind]);
        put_cell(f.right, line[kRightValue], line[kRightKind]);
        QD_TRY(details.write(line));
      }
      continue;
    }
    if (!pairs) pairs = column_pairs(result, left, right);
    for (const ColumnPair& p : *pairs) {
      line[kField] = letters(p.left);
      line[kLeftCol] = letters(p.left);
      line[kRightCol] = letters(p.right);
      auto side_cell = [](const engine::SheetModel& sheet, std::optional<size_t> row,
                          std::optional<size_t> col, std::string& value, std::string& kind) {
        if (row && col) {
          engine::CellView v = sheet.view(*row, *col);
          value = v.value;
          kind = v.kind_text;
        } else {
          value.clear();
          kind.clear();
        }
      };
      side_cell(left, l, p.left, line[kLeftValue], line[kLeftKind]);
      side_cell(right, r, p.right, line[kRightValue], line[kRightKind]);
      QD_TRY(details.write(line));
    }
  }
  return {};
}

}  // namespace

Result<void> export_report_cut(AppState& state, const std::string& path, const std::string& filter,
                               const std::string& search, size_t lines_per_sheet) {
  // The dispatcher cleared the cancel flag before the hand-off.
  return state.workspace.with([&](const Workspace& w) -> Result<void> {
    QD_TRY(check_save_target(path, w));
    // Held from here on, as for a saved working copy.
    auto folder = platform::OutputFolder::open(std::filesystem::path(path));
    if (!result_is_current(w)) return err("编辑或配置变化后请先重新对比");
    QD_TRY(check_sources_unchanged(*w.book("left"), *w.book("right")));

    workbook_io::Workbook workbook;
    auto summary = workbook.add_worksheet("比较汇总");
    if (!summary.ok()) return std::move(summary).take_error();
    QD_TRY(write_summary(**summary, w, filter, search));

    DetailSheets details(workbook, std::max<size_t>(lines_per_sheet, 1), state.cancel_requested);
    QD_TRY(write_details(details, w, filter, search, state.cancel_requested));
    if (!folder) return std::move(folder).take_error();
    return workbook_io::save_workbook_atomic(workbook, *folder, state.cancel_requested);
  });
}

Result<void> export_report(AppState& state, const std::string& path, const std::string& filter,
                           const std::string& search) {
  return export_report_cut(state, path, filter, search, kReportLinesPerSheet);
}

}  // namespace qd::comparison
