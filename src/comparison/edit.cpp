// The edit command: one checked, undoable change of a side's working copy per request.
#include <charconv>
#include <limits>
#include <new>

#include "comparison/commands.h"
#include "engine/sheet_model.h"

namespace qd::comparison {

namespace {

constexpr size_t kMaxStructural = 10000;
constexpr size_t kMaxRows = 1048576;
constexpr size_t kMaxColumns = 16384;
constexpr size_t kMaxCellChars = 32767;
// A copy larger than a loaded sheet may be could not be opened again once saved.
constexpr size_t kMaxCells = 15'000'000;
constexpr const char* kTooManyCells =
    "插入后数据区域将超过1500万单元格，另存后无法再次打开；请减少插入的行列";

size_t code_points(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// The number text a typed or pasted cell may hold: an optional sign, digits with at most one decimal
// point and at least one digit, an optional exponent; nothing else (no spaces, separators or words),
// and nothing that overflows to infinity.
bool is_finite_number_text(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0, points = 0;
  long long magnitude = 0;  // decimal exponent of the leading digit, roughly
  bool nonzero_seen = false;
  long long int_digits = 0, leading_fraction_zeros = 0;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.') {
      if (++points > 1) return false;
    } else if (c >= '0' && c <= '9') {
      ++digits;
      if (points == 0) {
        if (nonzero_seen || c != '0') ++int_digits;
      } else if (!nonzero_seen && c == '0') {
        ++leading_fraction_zeros;
      }
      if (c != '0') nonzero_seen = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  long long exponent = 0;
  if (i < s.size()) {
    if (s[i] != 'e' && s[i] != 'E') return false;
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      if (s[i] < '0' || s[i] > '9') return false;
      // Capped far above any digit count a text can have, so the magnitude below stays exact.
      if (exponent < 100'000'000'000'000LL) exponent = exponent * 10 + (s[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  if (!nonzero_seen) return true;  // zero in any spelling
  magnitude = exponent + (int_digits > 0 ? int_digits - 1 : -(leading_fraction_zeros + 1));
  if (magnitude < 308) return true;
  if (magnitude > 308) return false;
  // Near the top of the range: let the conversion decide whether it overflows.
  std::string_view body = s[0] == '+' ? s.substr(1) : s;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v);
  return r.ec == std::errc() && v != std::numeric_limits<double>::infinity() &&
         v != -std::numeric_limits<double>::infinity();
}

// Refusals of a block that depend only on its size: the cells after one of them are not read.
constexpr const char* kOutsideData = "粘贴超出当前数据区域，请先插入足够行列";
constexpr const char* kTooLong = "单元格文本超过Excel上限";

// Checks each cell of the block as it is read, in block order; the first refusal is the answer. A
// refusal by size ends the reading there; any other lets the rest be read (and so checked as
// arguments) without being kept.
Result<void> edit_cells(engine::SheetModel& sheet, const EditRequest& req, CellSource& values) {
  engine::SetCells set;
  const auto& merges = sheet.merges();
  auto refuse = [&](const char* message) -> Result<void> {
    QD_TRY(values.skip_rest());
    return err(message);
  };
  records::Cell cell;
  for (size_t i = 0;; ++i) {
    auto row = values.next_row();
    if (!row.ok()) return std::move(row).take_error();
    if (!*row) break;
    for (size_t j = 0;; ++j) {
      auto more = values.next_cell(cell);
      if (!more.ok()) return std::move(more).take_error();
      if (!*more) break;
      size_t r = req.row + i, c = req.col + j;
      bool representable = r >= req.row && c >= req.col;  // no wrap-around
      if (representable) {
        for (const auto& m : merges) {
          if (r >= m.row && r <= m.end_row && c >= m.col && c <= m.end_col) {
            if (i > 0 || j > 0) return refuse("批量粘贴跨越合并区域，请逐个编辑合并单元格");
            r = m.row;
            c = m.col;
            break;
          }
        }
      }
      if (!representable || r >= sheet.row_count() || c >= sheet.column_count()) return err(kOutsideData);
      if (sheet.view(r, c).formula) return refuse("公式单元格仅可查看；本次粘贴未提交");
      if (cell.kind == "number" && !is_finite_number_text(cell.value))
        return refuse("请输入有效数值；本次编辑未提交");
      if (code_points(cell.value) > kMaxCellChars) return err(kTooLong);
      set.entries.push_back(engine::CellEntry{r, c, std::move(cell)});
      cell = records::Cell{};
    }
  }
  if (!set.entries.empty()) engine::push_undo(sheet, std::move(set));
  return {};
}

// The block of a request already read whole.
class BuiltCells final : public CellSource {
 public:
  explicit BuiltCells(const std::vector<std::vector<records::Cell>>& rows) : rows_(rows) {}
  Result<bool> next_row() override {
    row_ = row_ == kBefore ? 0 : row_ + 1;
    cell_ = 0;
    return row_ < rows_.size();
  }
  Result<bool> next_cell(records::Cell& cell) override {
    if (row_ >= rows_.size() || cell_ >= rows_[row_].size()) return false;
    cell = rows_[row_][cell_++];
    return true;
  }
  Result<void> skip_rest() override { return {}; }

 private:
  static constexpr size_t kBefore = SIZE_MAX;
  const std::vector<std::vector<records::Cell>>& rows_;
  size_t row_ = kBefore;
  size_t cell_ = 0;
};

Result<void> insert_rows(engine::SheetModel& sheet, const EditRequest& req) {
  if (req.row > sheet.row_count() || sheet.row_count() + req.count > kMaxRows) return err("行范围超出限制");
  if ((sheet.row_count() + req.count) * sheet.column_count() > kMaxCells) return err(kTooManyCells);
  engine::SpliceRows splice;
  splice.start = req.row;
  splice.count = 0;
  // Rows without cells: the copy gives each one empty cell per column, without a copy of them each.
  splice.rows.assign(req.count, records::Row{});
  engine::push_undo(sheet, std::move(splice));
  return {};
}

Result<void> delete_rows(engine::SheetModel& sheet, const EditRequest& req) {
  if (req.row + req.count < req.row || req.row + req.count > sheet.row_count()) return err("删除行范围无效");
  engine::push_undo(sheet, engine::SpliceRows{req.row, req.count, {}});
  return {};
}

Result<void> insert_cols(engine::SheetModel& sheet, const EditRequest& req) {
  if (req.col > sheet.column_count() || sheet.column_count() + req.count > kMaxColumns)
    return err("列范围超出限制");
  if (sheet.row_count() * (sheet.column_count() + req.count) > kMaxCells) return err(kTooManyCells);
  engine::SpliceColumns splice;
  splice.start = req.col;
  splice.count = 0;
  // Fresh ids continue from the sheet's counter, which an undo never lowers.
  uint64_t id = sheet.next_column_id();
  for (size_t k = 0; k < req.count; ++k) splice.columns.push_back(records::Column{id++, std::nullopt});
  // No per-row lists: every row gets empty cells for the new columns, without a copy of them each.
  engine::push_undo(sheet, std::move(splice));
  return {};
}

Result<void> delete_cols(engine::SheetModel& sheet, const EditRequest& req) {
  if (req.col + req.count < req.col || req.col + req.count > sheet.column_count() ||
      req.count >= sheet.column_count())
    return err("删除列范围无效，至少保留一列");
  engine::SpliceColumns splice;
  splice.start = req.col;
  splice.count = req.count;
  engine::push_undo(sheet, std::move(splice));
  return {};
}

}  // namespace

Result<Meta> edit(AppState& state, const std::string& side, const EditRequest& req, CellSource& values) {
  // An edit that runs out of memory changes nothing (the copy applies a change whole or not at all)
  // and keeps every earlier edit of the session.
  bool locked = false;
  auto answer = state.workspace.with(
      [&](Workspace& ws) -> Result<Meta> {
        locked = true;
        Book* book = ws.book(side);
        const std::string& a = req.action;
        bool structural = a == "insertRows" || a == "deleteRows" || a == "insertCols" || a == "deleteCols";
        bool known = structural || a == "undo" || a == "redo" || a == "cells";
        const char* refusal = nullptr;
        if (!book)
          refusal = "请先打开文件";
        else if (req.version != book->sheet.version())
          refusal = "工作副本版本已变化，请重试";
        else if (req.count > kMaxStructural)
          refusal = "单次结构操作最多10000行/列";
        else if (structural && !book->sheet.merges().empty())
          refusal = "当前工作表含合并区域，暂不支持增删行列；可编辑合并单元格内容并另存保留合并关系";
        else if (!known)
          refusal = "未知编辑命令";
        // The block is part of the arguments: a fault in it comes before any refusal and any change.
        if (refusal || a != "cells") QD_TRY(values.skip_rest());
        if (refusal) return err(refusal);
        engine::SheetModel& sheet = book->sheet;
        Result<void> done;
        if (a == "undo")
          engine::undo(sheet);
        else if (a == "redo")
          engine::redo(sheet);
        else if (a == "cells")
          done = edit_cells(sheet, req, values);
        else if (a == "insertRows")
          done = insert_rows(sheet, req);
        else if (a == "deleteRows")
          done = delete_rows(sheet, req);
        else if (a == "insertCols")
          done = insert_cols(sheet, req);
        else
          done = delete_cols(sheet, req);
        if (!done.ok()) return std::move(done).take_error();
        try {
          return build_meta(*book, 1);
        } catch (const std::bad_alloc&) {
          return err("编辑已完成，但内存不足，无法返回工作表信息；请刷新后继续");
        }
      },
      "内存不足，本次编辑未提交；此前的编辑都已保留");
  if (!locked) QD_TRY(values.skip_rest());  // a fault of the arguments still comes first
  return answer;
}

Result<Meta> edit(AppState& state, const std::string& side, const EditRequest& req) {
  BuiltCells values(req.values);
  return edit(state, side, req, values);
}

}  // namespace qd::comparison
