#include "workbook_io/xlsx_reader.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>

#include "engine/sheet_builder.h"
#include "platform/files.h"
#include "workbook_io/internal/package_parts.h"
#include "workbook_io/internal/sheet_reader.h"
#include "workbook_io/internal/zip_archive.h"

namespace qd::workbook_io {

namespace {

using internal::ZipArchive;

constexpr const char* kParsePrefix = "XLSX解析失败（请检查文件是否损坏或加密）：";

bool ends_with_xlsx(const std::string& path) {
  if (path.size() < 5) return false;
  std::string tail = path.substr(path.size() - 5);
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".xlsx";
}

// Invalid UTF-8 sequences become U+FFFD, so the name is always text.
std::string valid_utf8(const std::string& s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool good = len > 0 && i + len <= s.size();
    uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (size_t k = 1; good && k < len; ++k) {
      auto d = static_cast<unsigned char>(s[i + k]);
      good = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    good = good && !(len == 2 && cp < 0x80) &&
           !(len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
           !(len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
    if (good) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += 1;
    }
  }
  return out;
}

std::string last_component(const std::string& path) {
  std::filesystem::path p(path);
  if (!p.has_filename()) return "";
  return valid_utf8(p.filename().string());
}

// A thread that is joined when it goes out of scope, also when an exception passes. An exception of
// its work is kept and thrown again by `join` on the joining thread: escaping the thread, it would end
// the program.
class Joined {
 public:
  Joined() = default;
  Joined(const Joined&) = delete;
  Joined& operator=(const Joined&) = delete;
  ~Joined() {
    if (thread_.joinable()) thread_.join();
  }

  template <class Work>
  void start(Work work) {
    thread_ = std::thread([this, work = std::move(work)]() mutable {
      try {
        work();
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
  }

  void join() {
    if (thread_.joinable()) thread_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  std::thread thread_;
  std::exception_ptr failure_;
};

// What the workbook reader holds once the package is open: the sheet list. The shared strings are
// read after the sheet, only those it uses, and the styles as far as its cells ask.
struct OpenWorkbook {
  ZipArchive zip;
  internal::WorkbookInfo info;
};

// Opens the package and reads its workbook-level parts.
Result<OpenWorkbook> open_workbook(const std::string& path) {
  auto zip = ZipArchive::open(path);
  if (!zip) return std::move(zip).take_error();
  auto info = internal::read_workbook_info(*zip);
  if (!info) return std::move(info).take_error();
  OpenWorkbook wb{std::move(*zip), std::move(*info)};
  // The styles are read only when a cell asks, but a size no workbook needs is refused at once.
  if (auto styles = wb.info.styles.empty() ? std::nullopt : wb.zip.find(wb.info.styles)) {
    if (wb.zip.declared_size(*styles) > internal::kPartLimit) return err("部件“" + wb.info.styles + "”过大");
  } else {
    wb.info.styles.clear();
  }
  return wb;
}

}  // namespace

void set_reader_threads(unsigned threads) {
  internal::set_reader_tuning(threads, internal::tuned_piece_bytes());
}

namespace {
Result<Book> load_package_sheet(const std::string& path, const std::optional<std::string>& sheet,
                                const LoadOptions& options);
}  // namespace

Result<Book> load_xlsx_sheet(const std::string& path, const std::optional<std::string>& sheet,
                             const std::atomic<bool>* cancel) {
  LoadOptions options;
  options.cancel = cancel;
  return load_xlsx_sheet(path, sheet, options);
}

Result<Book> load_xlsx_sheet(const std::string& path, const std::optional<std::string>& sheet,
                             const LoadOptions& options) {
  if (!ends_with_xlsx(path)) return err("当前版本仅支持未加密 XLSX 文件");
  return load_package_sheet(path, sheet, options);
}

Result<Book> load_xlsx_output(const std::string& path, const std::optional<std::string>& sheet) {
  return load_package_sheet(path, sheet, LoadOptions{});
}

namespace {

Result<Book> load_package_sheet(const std::string& path, const std::optional<std::string>& sheet,
                                const LoadOptions& options) {
  const std::atomic<bool>* cancel = options.cancel;
  bool missing = false;
  auto meta = platform::stat_file(path, &missing);
  if (!meta) return err(missing ? platform::missing_file_text(path) : "无法打开文件：" + meta.error());
  // A pipe or a device would never end the read; nothing but a regular file is opened.
  if (!meta->regular) return err(std::string("无法打开文件：") + platform::kNotRegularFile);
  auto first = stream_fingerprint(path);
  if (!first) return std::move(first).take_error();

  engine::BlockPool pool;
  auto wb = open_workbook(path);
  if (!wb) return err(kParsePrefix + wb.error());

  std::vector<std::string> names;
  for (const auto& s : wb->info.sheets) names.push_back(s.name);
  auto is_data_sheet = [](const internal::SheetEntry& s) {
    return s.type == "worksheet" || s.type.empty() || s.type == "dialogsheet";
  };
  std::string active;
  if (sheet) {
    active = *sheet;
  } else if (names.empty()) {
    return err("工作簿没有Sheet");
  } else {
    // The first sheet that holds data: a chart sheet in front of it is passed over (with none at all,
    // the first sheet's refusal below says why nothing loads).
    active = names.front();
    for (const auto& s : wb->info.sheets) {
      if (is_data_sheet(s)) {
        active = s.name;
        break;
      }
    }
  }
  const internal::SheetEntry* entry = nullptr;
  for (const auto& s : wb->info.sheets) {
    if (s.name == active) {
      entry = &s;
      break;
    }
  }
  if (!entry) return err("工作簿中没有名为“" + active + "”的工作表");
  if (!is_data_sheet(*entry)) return err("“" + active + "”不是数据工作表");
  auto index = entry->part.empty() ? std::nullopt : wb->zip.find(entry->part);
  if (!index) return err("工作表“" + active + "”的部件缺失");

  internal::DateStyles styles(path, wb->info.styles, kParsePrefix, cancel);
  internal::SheetContext ctx;
  ctx.styles = &styles;
  ctx.date1904 = wb->info.date1904;
  ctx.pool = &pool;
  ctx.part = entry->part;
  ctx.cancel = cancel;
  ctx.budget.bytes = options.text_budget ? options.text_budget : kLoadTextBudget;
  ctx.budget.first_row = options.budget_row;
  ctx.budget.refusal = options.refusal ? options.refusal(active, ctx.budget.bytes)
                                       : "工作表“" + active + "”的单元格文本超过载入上限 " +
                                             std::to_string(ctx.budget.bytes >> 20) +
                                             " MB（重复的长文本只计一次），无法载入";
  // The second fingerprint is taken once the sheet's bytes have all been read from the file, beside
  // the rest of the parsing and the building of the copy.
  std::optional<Result<std::string>> second;
  Joined second_reader;  // its exception is thrown again here once it is joined
  ctx.file_read = [&] {
    internal::run_after_read_hook();
    second_reader.start([&] { second.emplace(stream_fingerprint(path)); });
  };
  uint64_t sheet_text = 0;
  auto parts = internal::read_sheet(wb->zip, *index, ctx, &sheet_text);
  if (!parts) return std::move(parts).take_error();
  if (auto filled =
          internal::fill_shared_strings(*parts, wb->zip, wb->info.shared_strings, pool, ctx, sheet_text);
      !filled) {
    // The shared strings are a workbook part: their damage is told as the package's.
    const bool own = filled.error() == internal::kCancelledMessage || filled.error() == ctx.budget.refusal ||
                     filled.error().rfind(ctx.part + "：", 0) == 0;
    return err(own ? filled.error() : kParsePrefix + filled.error());
  }

  parts->blocks = pool.take();
  Book book;
  book.sheet = engine::build_sheet_model(std::move(*parts));
  second_reader.join();
  if (!second) {  // (the sheet was read without reaching its data)
    internal::run_after_read_hook();
    second.emplace(stream_fingerprint(path));
  }
  if (!*second) return std::move(*second).take_error();
  if (**second != *first) return err("文件在读取时发生变化，请重新打开");

  book.path = path;
  book.sheets = std::move(names);
  book.name = last_component(path);
  book.fingerprint = std::move(*first);
  book.active = std::move(active);
  book.size = meta->size;
  book.modified = meta->modified;
  return book;
}

}  // namespace

}  // namespace qd::workbook_io
