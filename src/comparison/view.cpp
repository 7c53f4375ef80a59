// The comparison command and the views of its result: pages, navigation, one record.
#include <algorithm>
#include <chrono>

#include "comparison/commands.h"
#include "comparison/view.h"
#include "engine/compare.h"
#include "engine/compare_result.h"
#include "engine/normalize.h"
#include "engine/sheet_model.h"

namespace qd::comparison {

namespace {

constexpr size_t kMaxFrozen = 5;
constexpr size_t kMaxPageRows = 200;
constexpr size_t kMaxPageColumns = 80;

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Column window [begin, end) of a page.
struct Window {
  size_t begin;
  size_t end;
};

Window column_window(size_t column_start, size_t column_count, size_t columns) {
  size_t span = std::min(column_count, kMaxPageColumns);
  size_t end = column_start > columns - std::min(columns, span) ? columns : column_start + span;
  end = std::min(end, columns);
  return {column_start, end};
}

std::vector<records::Cell> window_cells(const engine::SheetModel& sheet, size_t row, Window w) {
  std::vector<records::Cell> cells;
  if (w.begin > w.end) return cells;  // window starts past the last column
  cells.reserve(w.end - w.begin);
  for (size_t c = w.begin; c < w.end; ++c) cells.push_back(sheet.view(row, c).to_cell());
  return cells;
}

records::ViewRow raw_view_row(const engine::SheetModel& sheet, size_t row, Window w) {
  records::ViewRow v;
  v.index = row;
  v.row = row;
  v.source = sheet.row_source(row);
  v.cells = window_cells(sheet, row, w);
  v.status = "same";
  return v;
}

records::ViewRow result_view_row(const engine::CompareResult& result, size_t index, bool left_side,
                                 const engine::SheetModel& sheet, Window w) {
  const auto& rows = result.rows;
  records::ViewRow v;
  v.index = index;
  v.row = left_side ? rows.left(index) : rows.right(index);
  if (v.row) {
    v.source = sheet.row_source(*v.row);
    v.cells = window_cells(sheet, *v.row, w);
  } else if (w.end > w.begin) {
    v.cells.assign(w.end - w.begin, engine::empty_cell());
  }
  v.status = std::string(rows.status_text(index));
  for (const auto& f : rows.fields(index)) v.fields.push_back(left_side ? f.left_col : f.right_col);
  v.label = rows.label(index) + " · " + rows.reason(index);
  return v;
}

bool frozen_out(const engine::CompareResult& result, size_t i, size_t frozen) {
  if (result.mode != "position" || frozen == 0) return false;
  auto r = result.rows.left(i);
  if (!r) r = result.rows.right(i);
  return r && *r < frozen;
}

}  // namespace

// ---- search -------------------------------------------------------------------------------------

SearchText::SearchText(std::string_view search) : empty_(search.empty()) {
  if (!empty_) needle_ = engine::to_lower(search);
}

bool SearchText::found_in(std::string_view text) const {
  if (needle_.size() > text.size() * 4 + 4) return false;
  if (is_ascii(text)) {
    // ASCII text lower-cases byte by byte; a needle that is not ASCII after lower-casing cannot occur.
    if (text.size() < needle_.size()) return false;
    auto it = std::search(text.begin(), text.end(), needle_.begin(), needle_.end(),
                          [](char a, char b) { return ascii_lower(a) == b; });
    return it != text.end();
  }
  scratch_.clear();
  engine::append_lower(text, scratch_);
  return scratch_.find(needle_) != std::string::npos;
}

bool row_matches_filter(const engine::CompareResult& result, size_t i, const std::string& filter,
                        const SearchText& search, const engine::SheetModel& left,
                        const engine::SheetModel& right) {
  const auto& rows = result.rows;
  if (filter == "diff") {
    if (rows.status(i) == engine::RecordStatus::same) return false;
  } else if (filter == "duplicate") {
    if (rows.left_occurrences(i).size() <= 1 && rows.right_occurrences(i).size() <= 1) return false;
  } else if (filter == "count") {
    if (rows.left_occurrences(i).size() == rows.right_occurrences(i).size()) return false;
  } else if (filter != "all") {
    if (rows.status_text(i) != filter) return false;
  }
  if (search.empty()) return true;
  if (search.found_in(rows.label(i)) || search.found_in(rows.reason(i))) return true;
  auto row_has = [&](const engine::SheetModel& sheet, size_t r) {
    if (r >= sheet.row_count()) return false;
    for (size_t c = 0; c < sheet.column_count(); ++c)
      if (search.found_in(sheet.view(r, c).value)) return true;
    return false;
  };
  if (auto l = rows.left(i); l && row_has(left, *l)) return true;
  for (uint32_t r : rows.left_occurrences(i))
    if (row_has(left, r)) return true;
  if (auto r = rows.right(i); r && row_has(right, *r)) return true;
  for (uint32_t r : rows.right_occurrences(i))
    if (row_has(right, r)) return true;
  return false;
}

bool result_is_current(const Workspace& ws) {
  if (!ws.result) return false;
  const Book* l = ws.book("left");
  const Book* r = ws.book("right");
  return l && r && ws.result->left_version == l->sheet.version() &&
         ws.result->right_version == r->sheet.version();
}

std::vector<size_t> visible_rows(const Workspace& ws, const std::string& filter, const std::string& search,
                                 size_t frozen) {
  const auto& result = *ws.result;
  const auto& left = ws.book("left")->sheet;
  const auto& right = ws.book("right")->sheet;
  SearchText needle(search);
  std::vector<size_t> out;
  for (size_t i = 0; i < result.rows.size(); ++i) {
    if (frozen_out(result, i, frozen)) continue;
    if (row_matches_filter(result, i, filter, needle, left, right)) out.push_back(i);
  }
  return out;
}

// ---- commands ------------------------------------------------------------------------------------

Result<Summary> run_compare(AppState& state, const Rules& rules) {
  auto ws = state.workspace.lock();
  if (!ws.ok()) return std::move(ws).take_error();
  Book* left = (*ws)->book("left");
  if (!left) return err("请选择左侧文件");
  Book* right = (*ws)->book("right");
  if (!right) return err("请选择右侧文件");
  QD_TRY(check_source_unchanged(*left));
  QD_TRY(check_source_unchanged(*right));
  auto result = engine::compare_rows(left->sheet, right->sheet, rules, state.cancel_requested);
  if (!result.ok()) return std::move(result).take_error();
  Summary summary;
  summary.counts = result->counts;
  summary.total = result->rows.size();
  summary.elapsed_ms = result->elapsed_ms;
  summary.mode = result->mode;
  {
    auto index = state.page_index.lock();
    if (!index.ok()) return std::move(index).take_error();
    (*index)->lists.clear();
  }
  (*ws)->result = std::make_shared<const engine::CompareResult>(std::move(*result));
  return summary;
}

Result<Page> page(AppState& state, const PageRequest& req) {
  auto ws = state.workspace.lock();
  if (!ws.ok()) return std::move(ws).take_error();
  const Book* book = (*ws)->book(req.side);
  if (!book) return err("请先打开文件");
  const engine::SheetModel& sheet = book->sheet;
  size_t frozen = std::min(req.frozen_rows.value_or(0), kMaxFrozen);
  size_t n = std::min(req.count, kMaxPageRows);
  Window w = column_window(req.column_start, req.column_count, sheet.column_count());
  Page page;
  if (req.aligned && result_is_current(**ws)) {
    std::shared_ptr<const std::vector<size_t>> list;
    {
      auto index = state.page_index.lock();
      if (!index.ok()) return std::move(index).take_error();
      PageKey key{req.filter, req.search, frozen};
      auto& lists = (*index)->lists;
      auto it = lists.find(key);
      if (it != lists.end()) {
        list = it->second;
      } else {
        list = std::make_shared<const std::vector<size_t>>(visible_rows(**ws, req.filter, req.search, frozen));
        if (lists.size() >= PageIndex::kMaxEntries) lists.clear();
        lists.emplace(std::move(key), list);
      }
    }
    page.total = list->size();
    bool left_side = req.side == "left";
    for (size_t k = req.start; k < list->size() && page.rows.size() < n; ++k)
      page.rows.push_back(result_view_row(*(*ws)->result, (*list)[k], left_side, sheet, w));
    return page;
  }
  size_t rows = sheet.row_count();
  size_t skip_frozen = std::min(frozen, rows);
  page.total = rows > frozen ? rows - frozen : 0;
  size_t first = req.start > rows ? rows : std::min(rows, req.start + skip_frozen);
  for (size_t r = first; r < rows && page.rows.size() < n; ++r) page.rows.push_back(raw_view_row(sheet, r, w));
  return page;
}

Result<std::optional<size_t>> navigate(AppState& state, int64_t current, const std::string& direction,
                                       const std::string& filter, const std::string& search,
                                       std::optional<size_t> frozen_rows) {
  auto ws = state.workspace.lock();
  if (!ws.ok()) return std::move(ws).take_error();
  if (!result_is_current(**ws)) return std::optional<size_t>();
  size_t frozen = std::min(frozen_rows.value_or(0), kMaxFrozen);
  const auto& result = *(*ws)->result;
  bool set_mode = result.mode == "set";
  std::vector<size_t> list = visible_rows(**ws, filter, search, frozen);
  std::vector<int64_t> diffs;
  for (size_t pos = 0; pos < list.size(); ++pos) {
    size_t i = list[pos];
    bool differs = result.rows.status(i) != engine::RecordStatus::same ||
                   (set_mode && result.rows.left_occurrences(i).size() != result.rows.right_occurrences(i).size());
    if (differs) diffs.push_back(static_cast<int64_t>(pos));
  }
  if (diffs.empty()) return std::optional<size_t>();
  int64_t answer;
  if (direction == "first") {
    answer = diffs.front();
  } else if (direction == "last") {
    answer = diffs.back();
  } else if (direction == "prev") {
    auto it = std::lower_bound(diffs.begin(), diffs.end(), current);
    answer = it == diffs.begin() ? diffs.back() : *(it - 1);
  } else {
    auto it = std::upper_bound(diffs.begin(), diffs.end(), current);
    answer = it == diffs.end() ? diffs.front() : *it;
  }
  return std::optional<size_t>(static_cast<size_t>(answer));
}

Result<ResultRow> detail(AppState& state, size_t index) {
  auto ws = state.workspace.lock();
  if (!ws.ok()) return std::move(ws).take_error();
  if (!result_is_current(**ws)) return err("请先重新对比");
  const auto& result = *(*ws)->result;
  if (index >= result.rows.size()) return err("结果不存在");
  return engine::materialize_result_row(result, index, (*ws)->book("left")->sheet, (*ws)->book("right")->sheet);
}

}  // namespace qd::comparison
