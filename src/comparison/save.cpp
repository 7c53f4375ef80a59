// Saving a side's working copy as a new workbook, and the target rule shared with the report.
#include "comparison/save.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "comparison/commands.h"
#include "engine/normalize.h"
#include "engine/sheet_model.h"
#include "platform/files.h"
#include "workbook_io/save.h"
#include "workbook_io/xlsx_writer.h"

namespace qd::comparison {

namespace fs = std::filesystem;

namespace {

// The canonical form of an existing path, or the system's text.
Result<std::string> resolve(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return err(platform::os_error_text(errno));
  std::string out(real);
  std::free(real);
  return out;
}

bool exists_following_links(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// A source path that no longer resolves (its folder is gone) names no file a new target could land on,
// so its plain absolute form is compared instead of refusing every save.
std::string lexical_form(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(fs::path(path), ec);
  if (ec) absolute = fs::path(path);
  return engine::to_lower(absolute.lexically_normal().string());
}

// Positions beyond the writer's range stay beyond it, so the writer refuses them instead of wrapping.
uint32_t position(size_t v) {
  return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

}  // namespace

Result<std::string> normalize_path(const std::string& path) {
  std::string resolved;
  if (exists_following_links(path)) {
    auto real = resolve(path);
    if (!real.ok()) return std::move(real).take_error();
    resolved = std::move(*real);
  } else {
    fs::path p(path);
    std::string folder = p.parent_path().string();
    auto real = resolve(folder.empty() ? "." : folder);
    if (!real.ok()) return std::move(real).take_error();
    resolved = std::move(*real);
    std::string name = p.filename().string();
    if (!name.empty()) {
      if (resolved.empty() || resolved.back() != '/') resolved += '/';
      resolved += name;
    }
  }
  return engine::to_lower(resolved);
}

Result<void> check_save_target(const std::string& path, const Workspace& ws) {
  if (!engine::to_lower(path).ends_with(".xlsx")) return err("请保存为 .xlsx");
  if (platform::path_exists_nofollow(fs::path(path)))
    return err("目标文件已存在，请另选新文件名，以保护已有数据");
  auto target = normalize_path(path);
  if (!target.ok()) return std::move(target).take_error();
  for (const auto& [side, book] : ws.books) {
    auto source = normalize_path(book.path);
    std::string form = source.ok() ? std::move(*source) : lexical_form(book.path);
    if (form == *target) return err("不能覆盖输入源文件，请另选路径");
  }
  return {};
}

Result<void> save_data(AppState& state, const std::string& side, const std::string& path) {
  // The dispatcher cleared the cancel flag before the hand-off, so a cancel given while this waits for
  // the lock stops it at the first row.
  return state.workspace.with([&](Workspace& ws) -> Result<void> {
    QD_TRY(check_save_target(path, ws));
    // Held from here on: the save lands in this folder or nowhere, whatever happens to its path while
    // the workbook is built. Its failure is told where the file would be created.
    auto folder = platform::OutputFolder::open(fs::path(path));
    Book* book = ws.book(side);
    if (!book) return err("请先打开文件");
    engine::SheetModel& sheet = book->sheet;

    workbook_io::Workbook workbook;
    auto added = workbook.add_worksheet(book->active);
    if (!added.ok()) return std::move(added).take_error();
    workbook_io::Worksheet& out = **added;

    const auto& cancel = state.cancel_requested;
    const size_t columns = sheet.column_count();
    for (size_t r = 0; r < sheet.row_count(); ++r) {
      if (cancel.load(std::memory_order_relaxed)) return err("另存已取消");
      uint32_t row = position(r);
      for (size_t c = 0; c < columns; ++c) {
        QD_TRY(workbook_io::write_output_cell(out, row, static_cast<uint16_t>(c), sheet.view(r, c)));
      }
    }
    for (const auto& m : sheet.merges()) {
      QD_TRY(out.merge_range(position(m.row), position(m.col), position(m.end_row), position(m.end_col)));
      // The anchor once more (the merge checked its position), so the merged cell shows its value; the
      // writer keeps the last write to a cell.
      QD_TRY(workbook_io::write_output_cell(out, position(m.row), static_cast<uint16_t>(m.col),
                                            sheet.view(m.row, m.col)));
    }
    if (!folder) return std::move(folder).take_error();
    QD_TRY(workbook_io::save_workbook_atomic(workbook, *folder, cancel));
    sheet.set_saved_version(sheet.version());
    return {};
  });
}

}  // namespace qd::comparison
