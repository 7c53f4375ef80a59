// What one request of the web view costs the host: finding the asset and unpacking it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

#include "platform/gtk/assets.h"

namespace {

using qd::platform::gtk::AssetEntry;
using qd::platform::gtk::embedded_assets;

// Picks the entry with the greatest unpacked `size`. The table must hold at least one entry.
const AssetEntry& largest() {
  const auto table = embedded_assets();
  return *std::max_element(table.entries, table.entries + table.count,
                           [](const AssetEntry& a, const AssetEntry& b) { return a.size < b.size; });
}

void BM_FindStartPage(benchmark::State& state) {
  const auto table = embedded_assets();
  for (auto _ : state) benchmark::DoNotOptimize(qd::platform::gtk::find_asset(table, "/"));
}
BENCHMARK(BM_FindStartPage);

// Times a lookup of a key the table is not expected to hold, so the miss path is measured.
void BM_FindMissFallsBack(benchmark::State& state) {
  const auto table = embedded_assets();
  for (auto _ : state)
    benchmark::DoNotOptimize(qd::platform::gtk::find_asset(table, "/assets/missing-00000000.js"));
}
BENCHMARK(BM_FindMissFallsBack);

void BM_UnpackStartPage(benchmark::State& state) {
  const AssetEntry* e = qd::platform::gtk::find_asset(embedded_assets(), "/");
  for (auto _ : state) benchmark::DoNotOptimize(qd::platform::gtk::unpack_asset(*e));
  // Bytes are counted as unpacked size per iteration, so the reported rate is unpacked bytes per
  // second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e->size));
}
BENCHMARK(BM_UnpackStartPage);

void BM_UnpackLargest(benchmark::State& state) {
  const AssetEntry& e = largest();
  state.SetLabel(e.key);
  for (auto _ : state) benchmark::DoNotOptimize(qd::platform::gtk::unpack_asset(e));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * e.size));
}
BENCHMARK(BM_UnpackLargest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const auto table = embedded_assets();
  uint64_t stored = 0, size = 0;
  // The comma operator adds to both totals in one statement: stored bytes against unpacked bytes.
  for (size_t i = 0; i < table.count; ++i)
    stored += table.entries[i].stored_size, size += table.entries[i].size;
  std::printf("embedded: %zu files, %llu bytes stored for %llu bytes\n", table.count,
              static_cast<unsigned long long>(stored), static_cast<unsigned long long>(size));
  // The totals are printed before the library parses its flags, so they appear on every run.
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
