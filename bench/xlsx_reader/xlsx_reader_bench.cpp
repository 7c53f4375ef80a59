// Loads generated workbooks of 10,000 / 100,000 / 1,000,000 rows x 15 columns with load_xlsx_sheet and
// prints cells per second and peak memory; with Debian's openpyxl present, the same file read in
// read-only mode by it, as a ratio.
//
//   xlsx_reader_bench [--rows N[,N...]] [--threads N] [--openpyxl-rows N|0] [--keep DIR]
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "fixture_gen.h"
#include "workbook_io/xlsx_reader.h"

// Passed to posix_spawn so the spawned interpreter gets this process's environment.
extern char** environ;

namespace {

// Copied raw through a pipe. `ok` stays false unless the child finishes its work.
struct Figures {
  double seconds = 0;
  size_t cells = 0;
  long peak_kib = 0;
  bool ok = false;
};

// Runs `fn` in a child process so each load has its own peak memory; the child reports through a pipe.
template <class Fn>
Figures in_child(Fn fn) {
  int fds[2];
  // Without a pipe this returns default Figures, which read as a failure.
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Figures f = fn();
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    // On Linux, ru_maxrss is the process's peak resident size in KiB.
    f.peak_kib = ru.ru_maxrss;
    (void)!write(fds[1], &f, sizeof f);
    // _exit skips static destructors and stdio flushing inherited from the parent.
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  // A short read, for example from a child that crashed before writing, counts as a failure.
  if (read(fds[0], &f, sizeof f) != sizeof f) f.ok = false;
  close(fds[0]);
  int status = 0;
  // Reaps the child; its exit status is not examined.
  waitpid(pid, &status, 0);
  return f;
}

Figures load_once(const std::string& path, unsigned threads) {
  return in_child([&] {
    // Set inside the child, so the thread setting never affects the parent or later loads.
    qd::workbook_io::set_reader_threads(threads);
    auto t0 = std::chrono::steady_clock::now();
    auto book = qd::workbook_io::load_xlsx_sheet(path, std::nullopt);
    auto t1 = std::chrono::steady_clock::now();
    Figures f;
    f.seconds = std::chrono::duration<double>(t1 - t0).count();
    if (!book) {
      std::fprintf(stderr, "load failed: %s\n", book.error().c_str());
      return f;
    }
    // Cells counted as the sheet's full rectangle, rows times columns.
    f.cells = book->sheet.row_count() * book->sheet.column_count();
    f.ok = true;
    return f;
  });
}

// Runs argv[0] as a path (posix_spawn does no PATH search) and returns its exit code, or -1 if it
// could not start or did not exit normally.
int run(const std::vector<std::string>& argv) {
  pid_t pid;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  if (posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* kPython = "/usr/bin/python3";
// Writes "<cells> <seconds>" to the file named by its second argument; only the iteration is
// timed, not interpreter start-up.
const char* kOpenpyxlScript =
    "import sys, time\n"
    "import openpyxl\n"
    "t = time.perf_counter()\n"
    "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
    "n = 0\n"
    "for row in wb.worksheets[0].iter_rows(values_only=True):\n"
    "    n += len(row)\n"
    "open(sys.argv[2], 'w').write('%d %f' % (n, time.perf_counter() - t))\n";

// Seconds and cells of openpyxl's read-only iteration, or nothing when it is not installed.
bool openpyxl_figures(const std::string& path, const std::string& out, double& seconds, size_t& cells) {
  // Each step returns false on failure: the interpreter missing, openpyxl not importable, or the
  // script failing.
  if (access(kPython, X_OK) != 0) return false;
  if (run({kPython, "-c", "import openpyxl"}) != 0) return false;
  if (run({kPython, "-c", kOpenpyxlScript, path, out}) != 0) return false;
  FILE* f = std::fopen(out.c_str(), "r");
  if (!f) return false;
  bool ok = std::fscanf(f, "%zu %lf", &cells, &seconds) == 2;
  std::fclose(f);
  return ok;
}

// "10000,100000" gives {10000, 100000}.
std::vector<size_t> parse_list(const char* s) {
  std::vector<size_t> out;
  for (const char* p = s; *p;) {
    out.push_back(std::strtoull(p, const_cast<char**>(&p), 10));
    if (*p == ',') ++p;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes = {10000, 100000, 1000000};
  unsigned threads = 0;
  size_t openpyxl_rows = 100000;
  std::string keep;
  // Options come in name-value pairs; a final name without a value and unknown names are ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--rows")
      sizes = parse_list(argv[i + 1]);
    else if (a == "--threads")
      threads = static_cast<unsigned>(std::atoi(argv[i + 1]));
    else if (a == "--openpyxl-rows")
      openpyxl_rows = std::strtoull(argv[i + 1], nullptr, 10);
    else if (a == "--keep")
      keep = argv[i + 1];
  }
  // Under --keep the folder, and any fixture already in it, is reused across runs.
  std::filesystem::path dir =
      keep.empty() ? std::filesystem::temp_directory_path() / ("qd-xlsx-bench-" + std::to_string(getpid()))
                   : std::filesystem::path(keep);
  std::filesystem::create_directories(dir);
  // The processors this run may use (taskset or a container may allow fewer than the machine has).
  cpu_set_t set;
  CPU_ZERO(&set);
  // If the affinity mask cannot be read, falls back to hardware_concurrency, never below 1.
  unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0
                       ? static_cast<unsigned>(CPU_COUNT(&set))
                       : std::max(1u, std::thread::hardware_concurrency());
  std::printf("xlsx reader benchmark: %u cores, 15 columns of mixed cells\n", cores);

  double openpyxl_rate = 0;
  for (size_t rows : sizes) {
    auto path = (dir / ("bench-" + std::to_string(rows) + ".xlsx")).string();
    // Generated in a child, so the large XML strings are freed with that process rather than held
    // here.
    if (!std::filesystem::exists(path)) {
      Figures g = in_child([&] {
        Figures f;
        f.ok = bench::write_fixture(path, rows);
        return f;
      });
      if (!g.ok) return 1;
    }
    auto bytes = std::filesystem::file_size(path);
    std::vector<unsigned> runs = {threads};
    // With default threads, the last listed size is also loaded with 2 threads when more than 2
    // cores are allowed.
    if (threads == 0 && rows == sizes.back() && cores > 2) runs.push_back(2);  // two parsing threads
    for (unsigned t : runs) {
      Figures f = load_once(path, t);
      if (!f.ok) return 1;
      std::printf("rows %8zu  file %7.1f MiB  threads %2u  load %7.3f s  %10.0f cells/s  peak %7.1f MiB\n",
                  rows, bytes / 1048576.0, t ? t : cores, f.seconds, f.cells / f.seconds,
                  f.peak_kib / 1024.0);
      // openpyxl is timed only at the size equal to --openpyxl-rows. Its rate is reused for later
      // sizes, so sizes listed before it get no ratio.
      if (t == threads && rows == openpyxl_rows) {
        double secs = 0;
        size_t cells = 0;
        if (openpyxl_figures(path, (dir / "openpyxl.txt").string(), secs, cells)) {
          openpyxl_rate = cells / secs;
          std::printf("rows %8zu  openpyxl read-only %7.3f s  %10.0f cells/s  ratio %.1fx\n", rows, secs,
                      openpyxl_rate, (f.cells / f.seconds) / openpyxl_rate);
        } else {
          std::printf("openpyxl not available at %s: no peer figure\n", kPython);
        }
      } else if (t == threads && openpyxl_rate > 0) {
        std::printf("rows %8zu  openpyxl (scaled from %zu rows) %10.0f cells/s  ratio %.1fx\n", rows,
                    openpyxl_rows, openpyxl_rate, (f.cells / f.seconds) / openpyxl_rate);
      }
    }
  }
  // Only the temporary folder is removed; a --keep folder stays.
  if (keep.empty()) std::filesystem::remove_all(dir);
  return 0;
}
