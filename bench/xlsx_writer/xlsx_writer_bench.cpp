// Writes ROWS x 15 cells of mixed kinds (numbers, texts, dates and booleans as text, formulas, gaps)
// to a new workbook through the output cell writer and the safe save, and reports time and peak memory
// beside Python's xlsxwriter in constant-memory mode on the same data. Each run is a child process,
// so its peak resident size (ru_maxrss) is its own.
//
// Usage: xlsx_writer_bench [--rows N] [--no-peer]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "workbook_io/save.h"

namespace fs = std::filesystem;
using qd::records::Cell;

namespace {

constexpr int kColumns = 15;

// Fills the 15 cells of row i (0-based), the same values as xlsxwriter_peer.py.
void fill_row(Cell (&cells)[kColumns], long i) {
  char buf[128];
  long r = i + 1;
  auto set = [&](int col, const char* kind, int len) {
    cells[col].value.assign(buf, static_cast<size_t>(len));
    cells[col].kind = kind;
    cells[col].formula.reset();
  };
  set(0, "number", std::snprintf(buf, sizeof buf, "%ld", i));
  set(1, "number", std::snprintf(buf, sizeof buf, "%ld.%02ld", i % 100000, i % 100));
  set(2, "text", std::snprintf(buf, sizeof buf, "客户%ld", i % 1000));
  set(3, "text", std::snprintf(buf, sizeof buf, "item-%ld", i));
  set(4, "date", std::snprintf(buf, sizeof buf, "2024-%02ld-%02ld 08:30:00", i % 12 + 1, i % 28 + 1));
  set(5, "bool", std::snprintf(buf, sizeof buf, "%s", i % 2 ? "true" : "false"));
  set(6, "number", std::snprintf(buf, sizeof buf, "%ld.%ld", i / 7, i % 7));
  set(7, "number", std::snprintf(buf, sizeof buf, "%ld", 2 * i));
  cells[7].formula = "A" + std::to_string(r) + "*2+B" + std::to_string(r);
  set(8, "text", std::snprintf(buf, sizeof buf, "a somewhat longer text of row %ld", i));
  if (i % 2) {
    set(9, "number", std::snprintf(buf, sizeof buf, "%ld", i * 3));
  } else {
    set(9, "empty", 0);
  }
  set(10, "number", std::snprintf(buf, sizeof buf, "-%ld.5", i % 5000));
  set(11, "text", std::snprintf(buf, sizeof buf, "R&D <%ld>", i % 97));
  set(12, "number", std::snprintf(buf, sizeof buf, "%lde-5", i % 1000));
  set(13, "text", std::snprintf(buf, sizeof buf, "北京市海淀区第%ld号", i % 500));
  set(14, "number", std::snprintf(buf, sizeof buf, "%ld", i * 7919 % 1000003));
}

int write_ours(long rows, const fs::path& path) {
  qd::workbook_io::Workbook book;
  auto sheet = book.add_worksheet("数据");
  if (!sheet) {
    std::fprintf(stderr, "%s\n", sheet.error().c_str());
    return 1;
  }
  Cell cells[kColumns];
  for (long i = 0; i < rows; ++i) {
    fill_row(cells, i);
    for (int c = 0; c < kColumns; ++c) {
      auto wrote = qd::workbook_io::write_output_cell(**sheet, static_cast<uint32_t>(i),
                                                      static_cast<uint16_t>(c), cells[c]);
      if (!wrote) {
        std::fprintf(stderr, "%s\n", wrote.error().c_str());
        return 1;
      }
    }
  }
  std::atomic<bool> cancel{false};
  auto saved = qd::workbook_io::save_workbook_atomic(book, path, cancel);
  if (!saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    return 1;
  }
  return 0;
}

struct Figures {
  bool ok = false;
  double seconds = 0;
  long peak_kib = 0;
  uintmax_t bytes = 0;
};

// Runs `body` in a child process; wall time, the child's peak memory and the file's size.
template <class Body>
Figures measure(const fs::path& path, Body body) {
  Figures f;
  fs::remove(path);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) < 0) return f;
  f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  f.peak_kib = usage.ru_maxrss;
  std::error_code ec;
  f.bytes = fs::file_size(path, ec);
  fs::remove(path);
  return f;
}

void report(const char* who, long rows, const Figures& f) {
  if (!f.ok) {
    std::printf("%-34s rows %8ld  FAILED\n", who, rows);
    return;
  }
  double cells = static_cast<double>(rows) * kColumns;
  std::printf("%-34s rows %8ld  cells %9.0f  %7.2f s  %6.2f M cells/s  peak %7.1f MiB  file %7.1f MiB\n", who,
              rows, cells, f.seconds, cells / f.seconds / 1e6, f.peak_kib / 1024.0, f.bytes / 1048576.0);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 1000000;
  bool peer = true;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--rows") && i + 1 < argc)
      rows = std::atol(argv[++i]);
    else if (!std::strcmp(argv[i], "--no-peer"))
      peer = false;
  }
  fs::path dir = fs::temp_directory_path() / ("xlsx_writer_bench." + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "bench.xlsx";

  std::printf("xlsx writer: %ld rows x %d columns of mixed kinds\n", rows, kColumns);
  std::fflush(stdout);
  // A tenth of the rows first: peak memory should not grow with the row count.
  long small = rows / 10 > 0 ? rows / 10 : 1;
  report("ours (write_output_cell + save)", small, measure(path, [&] { return write_ours(small, path); }));
  report("ours (write_output_cell + save)", rows, measure(path, [&] { return write_ours(rows, path); }));
  if (peer) {
    std::string count = std::to_string(rows);
    auto figures = measure(path, [&] {
      ::execl("/usr/bin/python3", "python3", XLSX_WRITER_PEER_SCRIPT, count.c_str(), path.c_str(),
              static_cast<char*>(nullptr));
      return 127;
    });
    report("python3 xlsxwriter constant_memory", rows, figures);
  }
  fs::remove_all(dir);
  return 0;
}
