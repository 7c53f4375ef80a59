#include "table_io/table_io.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "engine/sheet_model.h"
#include "platform/big_allocator.h"
#include "platform/files.h"
#include "records/json_writer.h"
#include "records/page_path.h"
#include "workbook_io/save.h"
#include "workbook_io/xlsx_reader.h"
#include "workbook_io/xlsx_writer.h"

namespace qd::table_io {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxDataRows = 1048575;
constexpr size_t kMaxColumns = 16384;

// Texts longer than this that occur more than once are written once: a workbook whose cells repeat
// a few long texts (shared strings, say) would otherwise be copied out cell by cell into gigabytes.
constexpr size_t kShareBytes = 64;
// The cell texts one table may hand to the page, each repeated long text counted once.
constexpr uint64_t kTextBudget = uint64_t{512} << 20;
std::atomic<uint64_t> g_text_budget{kTextBudget};

// The long texts of one table, by their place in the working copy (a repeated text is stored once
// there, so its occurrences are one place): whether each occurs more than once and, once written,
// its number. 16 bytes a text, at most half the table's slots in use.
class RepeatedTexts {
 public:
  struct Entry {
    const char* data = nullptr;
    uint32_t size = 0;
    uint32_t state = 0;  // kOnce, kMore, or kWritten + its number
  };
  static constexpr uint32_t kOnce = 1, kMore = 2, kWritten = 3;

  Entry& at(std::string_view text) {
    if ((used_ + 1) * 2 > table_.size()) grow();
    return *slot(text.data(), static_cast<uint32_t>(text.size()));
  }

 private:
  Entry* slot(const char* data, uint32_t size) {
    const size_t mask = table_.size() - 1;
    auto h = reinterpret_cast<uintptr_t>(data) * 0x9E3779B97F4A7C15ull ^ size;
    for (size_t i = (h >> 20) & mask;; i = (i + 1) & mask) {
      Entry& e = table_[i];
      if (e.data == data && e.size == size) return &e;
      if (!e.data) {
        e.data = data;
        e.size = size;
        ++used_;
        return &e;
      }
    }
  }
  void grow() {
    std::vector<Entry> old(std::max<size_t>(1024, table_.size() * 2));
    old.swap(table_);
    used_ = 0;
    for (const Entry& e : old) {
      if (e.data) slot(e.data, e.size)->state = e.state;
    }
  }

  std::vector<Entry> table_;
  size_t used_ = 0;
};

// The bytes a text adds to the answer (besides the cell's own structure) and to what the page holds.
struct TextCost {
  size_t room = 0;
  uint64_t sent = 0;
  bool repeated = false;
};

void count_text(RepeatedTexts& texts, std::string_view text, TextCost& cost) {
  if (text.size() <= kShareBytes) {
    cost.room += text.size() + 2;
    cost.sent += text.size();
    return;
  }
  RepeatedTexts::Entry& e = texts.at(text);
  if (e.state == 0) {
    e.state = RepeatedTexts::kOnce;
    cost.room += text.size() + 3;
    cost.sent += text.size();
  } else {
    e.state = RepeatedTexts::kMore;
    cost.room += 12;
    cost.repeated = true;
  }
}

// A text as a JSON string, or as a number standing for its first occurrence.
void put_text(std::string& out, RepeatedTexts& texts, uint32_t& next_id, std::string_view text) {
  if (text.size() <= kShareBytes) return json::put_string(out, text);
  RepeatedTexts::Entry& e = texts.at(text);
  if (e.state == RepeatedTexts::kOnce) return json::put_string(out, text);
  if (e.state >= RepeatedTexts::kWritten) {
    out += json::kRefMark;
    json::put_u64(out, e.state - RepeatedTexts::kWritten);
    return;
  }
  e.state = RepeatedTexts::kWritten + next_id++;
  out += json::kKeepMark;
  json::put_string(out, text);
}

void put_cell(std::string& out, RepeatedTexts& texts, uint32_t& next_id, const engine::CellView& cell) {
  out += "{\"value\":";
  put_text(out, texts, next_id, cell.value);
  out += ",\"kind\":";
  json::put_string(out, cell.kind_text);
  out += ",\"formula\":";
  if (cell.formula)
    put_text(out, texts, next_id, *cell.formula);
  else
    json::put_null(out);
  out += '}';
}

std::string megabytes(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MB";
}

std::string over_budget(const std::string& sheet, uint64_t budget) {
  return "工作表“" + sheet + "”的单元格文本超过表格读取上限 " + megabytes(budget) +
         "（重复的长文本只计一次），无法读取";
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

void set_text_budget(uint64_t bytes) {
  g_text_budget = bytes ? bytes : kTextBudget;
}
uint64_t text_budget() {
  return g_text_budget.load(std::memory_order_relaxed);
}

std::string text_budget_refusal(const std::string& sheet, uint64_t budget) {
  return over_budget(sheet, budget);
}

void put_strings(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    json::put_string(out, items[i]);
  }
  out += ']';
}

void put_table_head(std::string& out, const std::string& path, const std::string& active,
                    const std::vector<std::string>& sheets, const engine::SheetModel& model, size_t header) {
  out += "{\"path\":";
  json::put_path(out, path);
  out += ",\"active\":";
  json::put_string(out, active);
  out += ",\"sheets\":";
  put_strings(out, sheets);
  out += ",\"headers\":[";
  for (size_t c = 0; c < model.column_count(); ++c) {
    if (c) out += ',';
    json::put_string(out, header_label(model, header, c));
  }
  out += ']';
}

std::string header_label(const engine::SheetModel& model, size_t header, size_t col) {
  engine::CellView cell = model.view(header - 1, col);
  if (cell.value.empty()) return engine::column_letters(col);
  return std::string(cell.value);
}

Result<records::JsonText> read_table(const std::string& path, const std::optional<std::string>& sheet,
                                     size_t header) {
  const uint64_t budget = g_text_budget.load(std::memory_order_relaxed);
  // The reader counts the texts of the rows below the header as it stores them, and refuses a sheet
  // past the budget there, before its texts are all read; the count below is the exact one.
  workbook_io::LoadOptions options;
  options.text_budget = budget;
  options.budget_row = header;
  options.refusal = over_budget;
  auto book = workbook_io::load_xlsx_sheet(path, sheet, options);
  if (!book.ok()) return std::move(book).take_error();
  const engine::SheetModel& model = book->sheet;
  if (header == 0 || header > model.row_count()) return err("表头行超出数据范围");
  const size_t width = model.column_count();

  // The DataTable is written straight to text: a large sheet never becomes a tree of records. A first
  // pass finds the long texts that repeat, which are written once (the shared form of the text), and
  // what the page would have to hold, refused past the budget before anything is written.
  RepeatedTexts texts;
  TextCost cost;
  size_t room = 256 + book->path.size() + book->fingerprint.size();
  for (const auto& name : book->sheets) room += name.size() + 3;
  for (size_t r = header - 1; r < model.row_count(); ++r) {
    room += 2 + width;
    for (size_t c = 0; c < width; ++c) {
      const engine::CellView cell = model.view(r, c);
      room += 32 + cell.kind_text.size() + (cell.formula ? 0 : 4);
      if (r < header) continue;
      count_text(texts, cell.value, cost);
      if (cell.formula) count_text(texts, *cell.formula, cost);
    }
    // Refused as soon as it is known, with no more texts counted.
    if (cost.sent > budget) return err(over_budget(book->active, budget));
  }
  room += cost.room;

  records::JsonText answer;
  std::string& out = answer.text;
  // Room for the whole answer at once: a table of a million rows is over a hundred megabytes, and
  // growing it step by step copies it again each time.
  out.reserve(room + room / 16);
  platform::advise_huge_pages(out.data(), out.capacity());
  if (cost.repeated) out += json::kSharedForm;
  uint32_t next_id = 0;
  put_table_head(out, book->path, book->active, book->sheets, model, header);
  out += ",\"rows\":[";
  for (size_t r = header; r < model.row_count(); ++r) {
    if (r > header) out += ',';
    out += '[';
    for (size_t c = 0; c < width; ++c) {
      if (c) out += ',';
      put_cell(out, texts, next_id, model.view(r, c));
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
  // Held from here on: the tables land in this folder or nowhere, whatever happens to its path while
  // they are written. Its failure is told where the file would be created.
  auto output = platform::OutputFolder::open(target);
  for (const auto& source : sources) {
    auto resolved = canonical_path(source);
    if (resolved.ok() && *resolved == canonical_target) return err("不能覆盖源文件");
  }
  QD_TRY(workbook_io::check_sources_unchanged(unchanged));

  workbook_io::Workbook workbook;
  for (const auto& sheet : sheets) {
    bool too_large =
        sheet.beyond_sheet_limits || sheet.rows.size() > kMaxDataRows || sheet.headers.size() > kMaxColumns;
    for (const auto& row : sheet.rows) too_large = too_large || row.size() > kMaxColumns;
    if (too_large) return err("结果超过Excel行列上限，请缩小数据范围");
    auto ws = workbook.add_worksheet(sheet.name);
    if (!ws.ok()) return std::move(ws).take_error();
    for (size_t j = 0; j < sheet.headers.size(); ++j)
      QD_TRY((*ws)->write_text(0, static_cast<uint32_t>(j), sheet.headers[j]));
    for (size_t i = 0; i < sheet.rows.size(); ++i) {
      const auto& row = sheet.rows[i];
      for (size_t j = 0; j < row.size(); ++j)
        QD_TRY(workbook_io::write_output_cell(**ws, static_cast<uint32_t>(i + 1), static_cast<uint16_t>(j),
                                              row[j]));
    }
  }
  // Nothing ever cancels an export of tables.
  const std::atomic<bool> never{false};
  if (!output) return std::move(output).take_error();
  return workbook_io::save_workbook_atomic(workbook, *output, never);
}

}  // namespace qd::table_io
