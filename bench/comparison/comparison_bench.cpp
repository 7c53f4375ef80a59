// Figures for the workspace commands on large working copies built in memory: save-as of a
// 15,000,000-cell copy, reports of 250,000 and 1,000,000 detail lines, the filtered-row list of a search
// over 15,000,000 cells, pages of 200 x 80 cells, and navigate on a 1,000,000-record result. Prints the time
// of each and the peak memory it added (the process's resident high-water mark, reset before each step).
//
// Usage: comparison_bench [scale]   (scale 1 = the sizes above; 0.1 for a quick run)
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "comparison/commands.h"
#include "comparison/save.h"
#include "engine/sheet_builder.h"
#include "workbook_io/xlsx_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace qd;

// Resident memory in KiB from /proc/self/status ("VmRSS" or "VmHWM").
long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key) + 1);
  }
  return -1;
}

// Resets the high-water mark to the current resident size.
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

struct Step {
  double seconds;
  long peak_added_mib;
};

Step measure(const std::function<void()>& body) {
  malloc_trim(0);  // freed memory of earlier steps goes back, so it is not counted as reused
  long before = status_kib("VmRSS:");
  reset_peak();
  auto t0 = std::chrono::steady_clock::now();
  body();
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {s, (status_kib("VmHWM:") - before) / 1024};
}

// A working copy of rows x cols cells: numbers with two decimals and short texts; `variant` changes
// every `every`-th row's first cell (0: none).
engine::SheetModel make_sheet(size_t rows, size_t cols, size_t every) {
  engine::BlockPool pool;
  engine::TextWriter writer(pool);
  engine::SheetParts parts;
  parts.width = cols;
  parts.rows.resize(rows);
  char buf[48];
  for (size_t r = 0; r < rows; ++r) {
    auto& row = parts.rows[r];
    row.cells.reserve(cols);
    for (size_t c = 0; c < cols; ++c) {
      bool changed = every != 0 && c == 0 && r % every == every - 1;
      engine::CellKind kind = c % 2 == 0 ? engine::CellKind::number : engine::CellKind::text;
      int n = kind == engine::CellKind::number
                  ? std::snprintf(buf, sizeof buf, "%zu.%02zu", (r * 7919 + c) % 1000000, (r + c) % 100)
                  : std::snprintf(buf, sizeof buf, "名称%zu-%zu", r % 100000, c);
      if (changed) n = std::snprintf(buf, sizeof buf, "%s", "changed");
      row.cells.push_back(engine::make_slot(changed ? engine::CellKind::text : kind,
                                            writer.add(std::string_view(buf, size_t(n))), 0));
    }
  }
  parts.blocks = pool.take();
  return engine::build_sheet_model(std::move(parts));
}

// Stores both sides, each with a small real file behind it so the freshness checks pass.
void put_sides(comparison::AppState& state, const fs::path& dir, engine::SheetModel left,
               engine::SheetModel right) {
  auto ws = state.workspace.lock();
  (*ws)->result.reset();
  int n = 0;
  for (auto* side : {"left", "right"}) {
    fs::path file = dir / (std::string(side) + ".xlsx");
    std::ofstream(file) << "source " << side;
    workbook_io::Book book;
    book.path = file.string();
    book.name = file.filename().string();
    book.sheets = {"Sheet1"};
    book.active = "Sheet1";
    book.fingerprint = *workbook_io::stream_fingerprint(book.path);
    book.sheet = std::move(n++ == 0 ? left : right);
    (*ws)->books.insert_or_assign(side, std::move(book));
  }
}

records::Rules position_rules() {
  records::Rules r;
  r.mode = "position";
  r.header_left = r.header_right = 1;
  r.start_left = r.start_right = 1;
  r.trim = true;
  r.empty_equal = true;
  r.tolerance = "0";
  return r;
}

template <class T>
void must(const Result<T>& r, const char* what) {
  if (!r.ok()) {
    std::fprintf(stderr, "%s failed: %s\n", what, r.error().c_str());
    std::exit(1);
  }
}

void print(const char* what, const Step& s) {
  std::printf("%-58s %8.3f s   peak +%5ld MiB\n", what, s.seconds, s.peak_added_mib);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
  if (scale <= 0) scale = 1.0;
  auto scaled = [&](size_t n) { return std::max<size_t>(1, size_t(double(n) * scale)); };
  fs::path dir = fs::temp_directory_path() / ("comparison_bench." + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto state = comparison::default_app_state();

  // ---- save-as of a 15,000,000-cell working copy (150,000 x 100) ----
  const size_t wide_rows = scaled(150000), wide_cols = 100;
  put_sides(*state, dir, make_sheet(wide_rows, wide_cols, 0), make_sheet(wide_rows, wide_cols, 50));
  char label[128];
  std::snprintf(label, sizeof label, "save_data %zu cells", wide_rows * wide_cols);
  print(label,
        measure([&] { must(comparison::save_data(*state, "left", (dir / "saved.xlsx").string()), "save"); }));
  std::printf("  file %.1f MiB\n", double(fs::file_size(dir / "saved.xlsx")) / (1 << 20));

  // ---- the filtered-row list of a search over 15,000,000 cells, then cached pages ----
  must(comparison::run_compare(*state, position_rules()), "compare");
  comparison::PageRequest req;
  req.side = "left";
  req.count = 200;
  req.column_count = 80;
  req.aligned = true;
  req.filter = "all";
  req.search = "没有这段文字";  // found nowhere: every cell of both sides is searched
  std::snprintf(label, sizeof label, "page: search list over %zu cells (2 sides)", wide_rows * wide_cols);
  print(label, measure([&] { must(comparison::page(*state, req), "page"); }));
  // Pages of 200 rows x 80 columns: the list for the filter is built once, then every page reuses it.
  req.search.clear();
  print("page: first aligned page (builds the list)",
        measure([&] { must(comparison::page(*state, req), "page"); }));
  constexpr int kPages = 200;
  Step pages = measure([&] {
    for (int i = 0; i < kPages; ++i) {
      req.start = size_t(i) * 997 % wide_rows;
      must(comparison::page(*state, req), "page");
    }
  });
  pages.seconds /= kPages;
  print("page: one aligned page of 200 x 80 cells (list cached)", pages);

  // ---- reports, pages and navigation on 1,000,000-record results (one column, every 10th differs) ----
  for (size_t lines : {scaled(250000), scaled(1000000)}) {
    put_sides(*state, dir, make_sheet(lines, 1, 0), make_sheet(lines, 1, 10));
    must(comparison::run_compare(*state, position_rules()), "compare");
    fs::path target = dir / ("report" + std::to_string(lines) + ".xlsx");
    std::snprintf(label, sizeof label, "export_report %zu detail lines", lines);
    print(label,
          measure([&] { must(comparison::export_report(*state, target.string(), "all", ""), "report"); }));
    std::printf("  file %.1f MiB\n", double(fs::file_size(target)) / (1 << 20));
  }
  constexpr int kNavigations = 20;
  // The last result has 1,000,000 records; navigate filters all of them on every call.
  Step nav = measure([&] {
    for (int i = 0; i < kNavigations; ++i)
      must(comparison::navigate(*state, 500000 + i, "next", "all", "", 0), "navigate");
  });
  nav.seconds /= kNavigations;
  std::snprintf(label, sizeof label, "navigate next over a %zu-record result", scaled(1000000));
  print(label, nav);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
