// Commands that fill and inspect the two sides: load, describe, reload, detect outside changes, swap,
// the demo workbooks and single rows.
#include <map>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "comparison/commands.h"
#include "engine/sheet_model.h"
#include "workbook_io/xlsx_reader.h"

namespace qd::comparison {

records::Meta build_meta(const Book& book, size_t header) {
  const engine::SheetModel& sheet = book.sheet;
  records::Meta m;
  m.merges.reserve(sheet.merges().size());
  for (const auto& range : sheet.merges()) {
    m.merges.push_back(records::MergedCell{range, engine::cell_at(sheet, range.row, range.col)});
  }
  m.path = book.path;
  m.name = book.name;
  m.sheets = book.sheets;
  m.active = book.active;
  m.size = book.size;
  m.modified = book.modified;
  m.rows = sheet.row_count();
  m.columns = sheet.columns();
  size_t r = header == 0 ? 0 : header - 1;
  m.headers.reserve(sheet.column_count());
  for (size_t c = 0; c < sheet.column_count(); ++c) m.headers.emplace_back(sheet.view(r, c).value);
  m.version = sheet.version();
  m.dirty = sheet.dirty();
  m.undo = sheet.undo_stack().size();
  m.redo = sheet.redo_stack().size();
  return m;
}

namespace {

Result<void> unchanged(const Book& book, Result<std::string> now) {
  if (!now.ok()) return std::move(now).take_error();
  if (*now == book.fingerprint) return {};
  return err("源文件 " + book.name + " 已被外部修改，请先另存编辑数据，再重新打开源文件");
}

}  // namespace

std::vector<Result<std::string>> stream_fingerprints(const std::vector<std::string>& paths) {
  std::vector<std::optional<Result<std::string>>> found(paths.size());
  std::vector<std::thread> threads;
  for (size_t i = 1; i < paths.size(); ++i) {
    try {
      threads.emplace_back(
          [&found, &paths, i] { found[i].emplace(workbook_io::stream_fingerprint(paths[i])); });
    } catch (const std::system_error&) {
      // No thread to be had: hash it here, one file after the other.
      found[i].emplace(workbook_io::stream_fingerprint(paths[i]));
    }
  }
  if (!paths.empty()) found[0].emplace(workbook_io::stream_fingerprint(paths[0]));
  for (auto& t : threads) t.join();
  std::vector<Result<std::string>> out;
  out.reserve(paths.size());
  for (auto& f : found) out.push_back(std::move(*f));
  return out;
}

Result<void> check_sources_unchanged(const Book& left, const Book& right) {
  auto now = stream_fingerprints({left.path, right.path});
  QD_TRY(unchanged(left, std::move(now[0])));
  return unchanged(right, std::move(now[1]));
}

Result<LoadedSide> read_side(const std::string& path, const std::optional<std::string>& sheet,
                             const std::atomic<bool>* cancel) {
  // The workbook is read with no lock held; the lock is taken only to store it.
  auto book = workbook_io::load_xlsx_sheet(path, sheet, cancel);
  if (!book.ok()) return std::move(book).take_error();
  Meta meta = build_meta(*book, 1);
  return LoadedSide{std::move(*book), std::move(meta)};
}

Result<bool> store_side(AppState& state, const std::string& side, Book book,
                        const std::function<bool(const std::function<void()>& change)>& claim) {
  // The map's entry is made before the lock is taken: storing it then moves nodes and allocates
  // nothing. What it replaces leaves with the lock released.
  std::map<std::string, Book> fresh;
  fresh.emplace(side, std::move(book));
  auto entry = fresh.extract(fresh.begin());
  decltype(entry) replaced;
  std::shared_ptr<const engine::CompareResult> old_result;
  return state.workspace.with([&](Workspace& ws) -> Result<bool> {
    return claim([&]() noexcept {
      replaced = ws.books.extract(side);
      ws.books.insert(std::move(entry));
      old_result.swap(ws.result);
    });
  });
}

Result<Meta> load_book(AppState& state, const std::string& side, const std::string& path,
                       const std::optional<std::string>& sheet) {
  // The user's cancel stops the read (the flag was cleared when the command was called).
  auto loaded = read_side(path, sheet, &state.cancel_requested);
  if (!loaded.ok()) return std::move(loaded).take_error();
  QD_TRY(store_side(state, side, std::move(loaded->book), [](const std::function<void()>& change) {
    change();
    return true;
  }));
  return std::move(loaded->meta);
}

Result<Meta> get_meta(AppState& state, const std::string& side, size_t header) {
  return state.workspace.with([&](Workspace& ws) -> Result<Meta> {
    const Book* book = ws.book(side);
    if (!book) return err("请先打开文件");
    return build_meta(*book, header);
  });
}

Result<void> reload_sources(AppState& state, const std::vector<std::string>& sides) {
  return state.workspace.with([&](Workspace& ws) -> Result<void> {
    // Every file is read first; the workspace changes only when all of them loaded.
    std::vector<Book> loaded;
    loaded.reserve(sides.size());
    for (const auto& side : sides) {
      const Book* book = ws.book(side);
      if (!book) return err("文件尚未加载");
      auto fresh = workbook_io::load_xlsx_sheet(book->path, book->active);
      if (!fresh.ok()) return std::move(fresh).take_error();
      loaded.push_back(std::move(*fresh));
    }
    // Every side named is loaded, so storing adds no entry and cannot fail.
    for (size_t i = 0; i < sides.size(); ++i) ws.books.insert_or_assign(sides[i], std::move(loaded[i]));
    ws.result.reset();
    return {};
  });
}

Result<std::vector<SourceChange>> changed_sources(AppState& state) {
  struct Noted {
    std::string side, path, fingerprint;
  };
  std::vector<Noted> noted;
  auto noting = state.workspace.with([&](Workspace& ws) -> Result<void> {
    for (const char* side : {"left", "right"}) {
      if (const Book* b = ws.book(side)) noted.push_back({side, b->path, b->fingerprint});
    }
    return {};
  });
  if (!noting.ok()) return std::move(noting).take_error();
  // Hashing runs without the lock, so the screen's polling never holds up other commands.
  std::vector<std::string> paths;
  for (const auto& n : noted) paths.push_back(n.path);
  auto fingerprints = stream_fingerprints(paths);
  std::vector<SourceChange> changes;
  for (size_t i = 0; i < noted.size(); ++i) {
    const auto& n = noted[i];
    auto& now = fingerprints[i];
    if (!now.ok()) return std::move(now).take_error();
    if (*now == n.fingerprint) continue;
    auto checked = state.workspace.with([&](Workspace& ws) -> Result<void> {
      const Book* b = ws.book(n.side);
      if (b && b->path == n.path && b->fingerprint == n.fingerprint) changes.push_back({n.side, *now});
      return {};
    });
    if (!checked.ok()) return std::move(checked).take_error();
  }
  return changes;
}

Result<void> swap(AppState& state) {
  return state.workspace.with([&](Workspace& ws) -> Result<void> {
    auto& books = ws.books;
    auto left = books.extract("left");
    auto right = books.extract("right");
    if (left) {
      left.key() = "right";
      books.insert(std::move(left));
    }
    if (right) {
      right.key() = "left";
      books.insert(std::move(right));
    }
    ws.result.reset();
    return {};
  });
}

Result<DemoBooks> load_demo(AppState& state, const records::ExamplePaths& examples) {
  auto path_of = [&](const char* role) -> std::string {
    for (const auto& [k, v] : examples)
      if (k == role) return v;
    return {};
  };
  auto left = workbook_io::load_xlsx_sheet(path_of("left"), std::nullopt);
  if (!left.ok()) return std::move(left).take_error();
  auto right = workbook_io::load_xlsx_sheet(path_of("right"), std::nullopt);
  if (!right.ok()) return std::move(right).take_error();
  DemoBooks demo;
  demo.left = build_meta(*left, 1);
  demo.right = build_meta(*right, 1);
  // Both entries are made before the lock is taken; storing them then moves nodes and allocates
  // nothing, so the sides never end up from two different loads.
  std::map<std::string, Book> fresh;
  fresh.emplace("left", std::move(*left));
  fresh.emplace("right", std::move(*right));
  return state.workspace.with([&](Workspace& ws) -> Result<DemoBooks> {
    ws.books.erase("left");
    ws.books.erase("right");
    ws.books.merge(fresh);
    ws.result.reset();
    return demo;
  });
}

Result<Row> read_row(AppState& state, const std::string& side, size_t row, uint64_t version) {
  return state.workspace.with([&](Workspace& ws) -> Result<Row> {
    const Book* book = ws.book(side);
    if (!book) return err("请先打开文件");
    if (book->sheet.version() != version) return err("工作副本已变化，请重新选择记录");
    if (row >= book->sheet.row_count()) return err("行不存在");
    return book->sheet.row(row);
  });
}

}  // namespace qd::comparison
