#include "table_io/table_io.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "engine/sheet_model.h"
#include "platform/big_allocator.h"
#include "platform/files.h"
#include "records/json_writer.h"
#include "workbook_io/save.h"
#include "workbook_io/xlsx_reader.h"
#include "workbook_io/xlsx_writer.h"

namespace qd::table_io {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxDataRows = 1048575;
constexpr size_t kMaxColumns = 16384;

void put_cell(std::string& out, const engine::CellView& cell) {
  out += "{\"value\":";
  json::put_string(out, cell.value);
  out += ",\"kind\":";
  json::put_string(out, cell.kind_text);
  out += ",\"formula\":";
  if (cell.formula) json::put_string(out, *cell.formula);
  else json::put_null(out);
  out += '}';
}

void put_strings(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    json::put_string(out, items[i]);
  }
  out += ']';
}

// Canonical absolute form of an existing path, or the system's error text.
Result<fs::path> canonical_path(const fs::path& p) {
  char* resolved = ::realpath(p.c_str(), nullptr);
  if (!resolved) return err(platform::os_error_text(errno));
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

}  // namespace

std::string header_label(const engine::SheetModel& model, size_t header, size_t col) {
  engine::CellView cell = model.view(header - 1, col);
  if (cell.value.empty()) return engine::column_letters(col);
  return std::string(cell.value);
}

Result<records::JsonText> read_table(const std::string& path, const std::optional<std::string>& sheet,
                                     size_t header) {
  auto book = workbook_io::load_xlsx_sheet(path, sheet);
  if (!book.ok()) return std::move(book).take_error();
  const engine::SheetModel& model = book->sheet;
  if (header == 0 || header > model.row_count()) return err("表头行超出数据范围");
  const size_t width = model.column_count();

  // The DataTable is written straight to text: a large sheet never becomes a tree of records.
  records::JsonText answer;
  std::string& out = answer.text;
  // Room for the whole answer at once: a table of a million rows is over a hundred megabytes, and
  // growing it step by step copies it again each time.
  size_t room = 256 + book->path.size() + book->fingerprint.size();
  for (const auto& name : book->sheets) room += name.size() + 3;
  for (size_t r = header - 1; r < model.row_count(); ++r) {
    room += 2 + width;
    for (size_t c = 0; c < width; ++c) {
      const engine::CellView cell = model.view(r, c);
      room += 34 + cell.value.size() + cell.kind_text.size() + (cell.formula ? cell.formula->size() + 2 : 4);
    }
  }
  out.reserve(room + room / 16);
  platform::advise_huge_pages(out.data(), out.capacity());
  out += "{\"path\":";
  json::put_string(out, book->path);
  out += ",\"active\":";
  json::put_string(out, book->active);
  out += ",\"sheets\":";
  put_strings(out, book->sheets);
  out += ",\"headers\":[";
  for (size_t c = 0; c < width; ++c) {
    if (c) out += ',';
    json::put_string(out, header_label(model, header, c));
  }
  out += "],\"rows\":[";
  for (size_t r = header; r < model.row_count(); ++r) {
    if (r > header) out += ',';
    out += '[';
    for (size_t c = 0; c < width; ++c) {
      if (c) out += ',';
      put_cell(out, model.view(r, c));
    }
    out += ']';
  }
  out += "],\"header\":";
  json::put_u64(out, header);
  out += ",\"fingerprint\":";
  json::put_string(out, book->fingerprint);
  out += '}';
  return answer;
}

Result<void> export_tables(const std::string& path, const std::vector<std::string>& sources,
                           const std::vector<records::ExportSheet>& sheets,
                           const std::vector<records::Source>& unchanged) {
  const fs::path target(path);
  if (platform::path_exists_nofollow(target)) return err("目标文件已存在，请另选文件名");
  if (path.empty() || target == target.root_path()) return err("无效路径");
  auto folder = canonical_path(target.parent_path());
  if (!folder.ok()) return std::move(folder).take_error();
  const fs::path name = target.filename();
  // "." and ".." name a folder, not a file.
  if (name.empty() || name == "." || name == "..") return err("无效文件名");
  const fs::path canonical_target = *folder / name;
  for (const auto& source : sources) {
    auto resolved = canonical_path(source);
    if (resolved.ok() && *resolved == canonical_target) return err("不能覆盖源文件");
  }
  QD_TRY(workbook_io::check_sources_unchanged(unchanged));

  workbook_io::Workbook workbook;
  for (const auto& sheet : sheets) {
    bool too_large = sheet.beyond_sheet_limits || sheet.rows.size() > kMaxDataRows ||
                     sheet.headers.size() > kMaxColumns;
    for (const auto& row : sheet.rows) too_large = too_large || row.size() > kMaxColumns;
    if (too_large) return err("结果超过Excel行列上限，请缩小数据范围");
    auto ws = workbook.add_worksheet(sheet.name);
    if (!ws.ok()) return std::move(ws).take_error();
    for (size_t j = 0; j < sheet.headers.size(); ++j)
      QD_TRY((*ws)->write_text(0, static_cast<uint32_t>(j), sheet.headers[j]));
    for (size_t i = 0; i < sheet.rows.size(); ++i) {
      const auto& row = sheet.rows[i];
      for (size_t j = 0; j < row.size(); ++j)
        QD_TRY(workbook_io::write_output_cell(**ws, static_cast<uint32_t>(i + 1), static_cast<uint16_t>(j), row[j]));
    }
  }
  // Nothing ever cancels an export of tables.
  const std::atomic<bool> never{false};
  return workbook_io::save_workbook_atomic(workbook, target, never);
}

}  // namespace qd::table_io
