// Compares two 1,000,000 x 15 working copies built in memory (shuffled rows, about 1% modified, 0.5%
// added, 0.5% deleted) in key mode and in position mode, and prints time and memory. When Debian's
// python3 has pandas, the same key comparison (merge on the key, count added, deleted and modified
// rows) runs on the same data, written to CSV first, and the ratio is printed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/compare.h"
#include "engine/sheet_builder.h"

namespace {

using namespace qd::engine;

// Each side holds this many data rows; `build` puts one header row in front, so the left working
// copy has one row more than this and the right one's size depends on the rolls in `main`.
constexpr size_t kRows = 1'000'000;
constexpr size_t kColumns = 15;

// The generator is seeded in `main`, so every run builds the same rows; each `next` adds a fixed
// step to the state and mixes the sum with shifts, xors and multiplications. All data comes from
// one stream, so changing the order or number of calls anywhere changes every later row.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives a value in [0, n); n must not be zero. For example, `below(1000)` yields 0 to 999, which
  // `main` uses as a per-mille roll.
  size_t below(size_t n) { return size_t(next() % n); }
};

using TextRow = std::vector<std::string>;

// Column 0 holds the key as "K" and seven zero-padded digits (key 42 gives "K0000042", added key
// 1,000,000 gives "K1000000"). The other columns draw from `rng`, so the same key made twice gets
// different values.
TextRow make_row(size_t key, Rng& rng) {
  TextRow r(kColumns);
  char buf[32];
  std::snprintf(buf, sizeof buf, "K%07zu", key);
  r[0] = buf;
  for (size_t c = 1; c < kColumns; ++c) {
    // Even columns 2 to 14 get a number such as "12345.67" (at most 99999.99). Odd columns get a
    // text such as "v012345".
    if (c % 2 == 0) {
      std::snprintf(buf, sizeof buf, "%zu.%02zu", rng.below(100000), rng.below(100));
    } else {
      std::snprintf(buf, sizeof buf, "v%06zu", rng.below(1000000));
    }
    r[c] = buf;
  }
  return r;
}

// Changes one cell so that both engines see a difference.
void modify(TextRow& r, Rng& rng) {
  // The column is drawn from 1 to 14 and is never the key column, so key mode still pairs the row
  // by its key. An even column gets "999999.99", which is above anything `make_row` writes. An odd
  // column gets "x" appended. Either way the new cell differs from the old one.
  size_t c = 1 + rng.below(kColumns - 1);
  r[c] = c % 2 == 0 ? "999999.99" : r[c] + "x";
}

// The header row "col0" to "col14" comes first and is all text, which is why the rules in `main`
// use header 1 and data start 2. In data rows, the even columns after the key are typed as numbers
// and the rest as text.
SheetModel build(const std::vector<TextRow>& rows) {
  SheetParts parts;
  BlockPool pool;
  TextWriter writer(pool);
  parts.width = kColumns;
  parts.rows.reserve(rows.size() + 1);
  auto add = [&](const TextRow& r, bool header) {
    detail::RowData row;
    row.cells.reserve(kColumns);
    for (size_t c = 0; c < kColumns; ++c) {
      CellKind kind = !header && c > 0 && c % 2 == 0 ? CellKind::number : CellKind::text;
      row.cells.push_back(make_slot(kind, writer.add(r[c]), 0));
    }
    parts.rows.push_back(std::move(row));
  };
  TextRow header(kColumns);
  for (size_t c = 0; c < kColumns; ++c) header[c] = "col" + std::to_string(c);
  add(header, true);
  for (const auto& r : rows) add(r, false);
  // The pool is taken only after every row is added, because each `writer.add` stores its text in
  // `pool`, and the slots made from it travel with `parts`.
  parts.blocks = pool.take();
  return build_sheet_model(std::move(parts));
}

// Reads the resident high-water mark in KiB. It returns 0 when the line is absent, and `strtoull`
// skips the spaces after the colon.
size_t peak_rss_kib() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Fields are written without quoting. The generated values contain no commas or quotes, so each
// line splits back into 15 fields.
void write_csv(const std::filesystem::path& path, const std::vector<TextRow>& rows) {
  std::ofstream out(path);
  for (size_t c = 0; c < kColumns; ++c) out << (c ? "," : "") << "col" << c;
  out << '\n';
  for (const auto& r : rows) {
    for (size_t c = 0; c < kColumns; ++c) out << (c ? "," : "") << r[c];
    out << '\n';
  }
}

// Every column is read as a string with empty-value conversion off, so the values compare as the
// engine sees them. Timing starts after both files are read, so CSV parsing is left out, just as
// building the working copies is left out of `elapsed_ms`. The single output line "seconds added
// deleted modified" is what `main` parses with `sscanf`.
const char* kPandasScript = R"(
import sys, time
import pandas as pd
left = pd.read_csv(sys.argv[1], dtype=str, keep_default_na=False)
right = pd.read_csv(sys.argv[2], dtype=str, keep_default_na=False)
t = time.perf_counter()
m = left.merge(right, on='col0', how='outer', suffixes=('_l', '_r'), indicator=True)
added = int((m['_merge'] == 'right_only').sum())
deleted = int((m['_merge'] == 'left_only').sum())
both = m[m['_merge'] == 'both']
diff = None
for c in left.columns[1:]:
    d = both[c + '_l'] != both[c + '_r']
    diff = d if diff is None else (diff | d)
modified = int(diff.sum())
print(f"{time.perf_counter() - t:.4f} {added} {deleted} {modified}")
)";

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  // "--engine-only" leaves out the pandas peer.
  bool peer = !(argc > 1 && std::string(argv[1]) == "--engine-only");
  // The fixed seed makes the left rows, the shuffles and the rolls identical from run to run.
  Rng rng{42};
  std::vector<TextRow> left_rows;
  left_rows.reserve(kRows);
  for (size_t i = 0; i < kRows; ++i) left_rows.push_back(make_row(i, rng));
  std::vector<size_t> order(kRows);
  std::iota(order.begin(), order.end(), 0);
  // A Fisher-Yates shuffle: position i swaps with a draw from 0 to i. The rows therefore stop
  // following key order, and key mode cannot rely on equal positions.
  for (size_t i = kRows - 1; i > 0; --i) std::swap(order[i], order[rng.below(i + 1)]);
  std::vector<TextRow> shuffled;
  shuffled.reserve(kRows);
  for (size_t i : order) shuffled.push_back(left_rows[i]);
  left_rows = std::move(shuffled);

  // Right side: 0.5% deleted, 1% modified, 0.5% added, then shuffled again.
  std::vector<TextRow> right_rows;
  right_rows.reserve(kRows + kRows / 200);
  size_t modified = 0;
  for (const auto& r : left_rows) {
    // The roll decides each row's fate. Rolls 0 to 4 drop the row (about 0.5%, roughly 5,000
    // rows). Rolls 5 to 14 keep and modify it (about 1%, roughly 10,000). Rolls 15 to 999 copy it
    // unchanged.
    size_t roll = rng.below(1000);
    if (roll < 5) continue;
    right_rows.push_back(r);
    if (roll < 15) {
      modify(right_rows.back(), rng);
      // The exact number of modified rows is kept, so the key-mode "modified" count can be checked
      // against it in the printout.
      ++modified;
    }
  }
  // 5,000 added rows get keys from kRows upward, so none of them matches a left key and each
  // should count as added.
  for (size_t i = 0; i < kRows / 200; ++i) right_rows.push_back(make_row(kRows + i, rng));
  for (size_t i = right_rows.size() - 1; i > 0; --i) std::swap(right_rows[i], right_rows[rng.below(i + 1)]);

  // Position mode: the left rows again with 1% of the rows changed in one cell.
  std::vector<TextRow> position_rows = left_rows;
  for (auto& r : position_rows) {
    if (rng.below(100) == 0) modify(r, rng);
  }

  SheetModel left = build(left_rows);
  SheetModel right = build(right_rows);
  SheetModel position_right = build(position_rows);
  std::printf("processors available: %u\n", std::thread::hardware_concurrency());
  std::printf("working copies: %zu x %zu and %zu x %zu, %.1f MiB + %.1f MiB\n", left.row_count(),
              left.column_count(), right.row_count(), right.column_count(), left.memory_bytes() / 1048576.0,
              right.memory_bytes() / 1048576.0);

  // Nothing sets the flag; it exists only because `compare_rows` takes one.
  std::atomic<bool> cancel{false};
  qd::records::Rules rules;
  rules.mode = "key";
  rules.header_left = rules.header_right = 1;
  rules.start_left = rules.start_right = 2;
  rules.tolerance = "0";
  // Each column is mapped to itself. The third value is true only for column 0, which holds the
  // keys and is the column the pandas script merges on.
  for (uint64_t c = 0; c < kColumns; ++c) rules.mappings.push_back({c, c, c == 0, true, "auto"});

  // Taken after all three working copies are built, so the later peak can be set against memory
  // before any comparison.
  size_t rss_before = peak_rss_kib();
  // Each mode runs three times; the fastest run is reported (the machine may be shared).
  auto best_of_three = [&](const SheetModel& l, const SheetModel& r, const char* name, double& wall) {
    qd::Result<CompareResult> best = qd::err("not run");
    std::printf("%s runs (elapsedMs):", name);
    for (int i = 0; i < 3; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      auto res = compare_rows(l, r, rules, cancel);
      double w = seconds_since(t0);
      if (!res) return res;
      std::printf(" %llu", (unsigned long long)res->elapsed_ms);
      if (!best || res->elapsed_ms < best->elapsed_ms) {
        best = std::move(res);
        wall = w;
      }
    }
    std::printf("\n");
    return best;
  };
  double key_wall = 0, pos_wall = 0;
  auto key = best_of_three(left, right, "key mode", key_wall);
  if (!key) {
    std::printf("key mode failed: %s\n", key.error().c_str());
    return 1;
  }
  // A category missing from `counts` reads as 0 instead of failing.
  auto count = [&](const CompareResult& r, const char* k) {
    auto it = r.counts.find(k);
    return it == r.counts.end() ? size_t(0) : it->second;
  };
  std::printf(
      "key mode: %zu records, elapsedMs %llu (wall %.3f s); added %zu deleted %zu modified %zu "
      "(expected modified %zu)\n",
      key->rows.size(), (unsigned long long)key->elapsed_ms, key_wall, count(*key, "added"),
      count(*key, "deleted"), count(*key, "modified"), modified);
  std::printf("key mode result: %.1f MiB (%.1f%% of both working copies)\n",
              key->rows.memory_bytes() / 1048576.0,
              100.0 * key->rows.memory_bytes() / double(left.memory_bytes() + right.memory_bytes()));

  // Only the mode changes; the header, start rows and mappings set for key mode are reused.
  rules.mode = "position";
  auto pos = best_of_three(left, position_right, "position mode", pos_wall);
  if (!pos) {
    std::printf("position mode failed: %s\n", pos.error().c_str());
    return 1;
  }
  std::printf(
      "position mode: %zu cell pairs, elapsedMs %llu (wall %.3f s); modified records %zu, "
      "cells %zu; result %.1f MiB\n",
      left.row_count() * kColumns, (unsigned long long)pos->elapsed_ms, pos_wall, count(*pos, "modified"),
      count(*pos, "cells"), pos->rows.memory_bytes() / 1048576.0);
  // The high-water mark covers the whole process, including the building of the working copies
  // before `rss_before`.
  std::printf("peak memory: %.1f MiB (%.1f MiB before the comparisons)\n", peak_rss_kib() / 1024.0,
              rss_before / 1024.0);

  // The pandas peer, when Debian's interpreter has it.
  if (!peer) return 0;
  // The interpreter path is fixed. Without pandas, the program prints a note and still exits with
  // 0.
  if (std::system("/usr/bin/python3 -c 'import pandas' >/dev/null 2>&1") != 0) {
    std::printf("pandas: not available (python3-pandas)\n");
    return 0;
  }
  // The process id in the name keeps parallel runs from sharing files.
  auto dir = std::filesystem::temp_directory_path() / ("engine_compare_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  write_csv(dir / "left.csv", left_rows);
  write_csv(dir / "right.csv", right_rows);
  { std::ofstream(dir / "peer.py") << kPandasScript; }
  std::string cmd = "/usr/bin/python3 " + (dir / "peer.py").string() + " " + (dir / "left.csv").string() +
                    " " + (dir / "right.csv").string();
  FILE* p = popen(cmd.c_str(), "r");
  char line[256] = {0};
  // Only the first output line is read; the script prints exactly one.
  bool got = p && std::fgets(line, sizeof line, p) != nullptr;
  if (p) pclose(p);
  // The folder is removed whether or not the run succeeded.
  std::filesystem::remove_all(dir);
  double pandas_s = 0;
  size_t pa = 0, pd = 0, pm = 0;
  // All four numbers must parse; anything else counts as a failed run.
  if (!got || std::sscanf(line, "%lf %zu %zu %zu", &pandas_s, &pa, &pd, &pm) != 4) {
    std::printf("pandas: run failed\n");
    return 0;
  }
  // The engine time is clamped to at least 1 ms, so an `elapsed_ms` of 0 cannot divide by zero in
  // the ratio.
  double engine_s = std::max(double(key->elapsed_ms) / 1000.0, 0.001);
  std::printf("pandas key comparison: %.3f s; added %zu deleted %zu modified %zu; engine is %.1fx faster\n",
              pandas_s, pa, pd, pm, pandas_s / engine_s);
  return 0;
}
