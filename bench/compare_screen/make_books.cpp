// Writes the two workbooks of the comparison-screen benchmark: DIR/left.xlsx and DIR/right.xlsx,
// ROWS x 15 columns each, equal but for the amount in column E of every 1,000th row of the right one.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "../xlsx_reader/fixture_gen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR ROWS\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const size_t rows = std::strtoull(argv[2], nullptr, 10);
  std::filesystem::create_directories(dir);
  for (auto [name, every] : {std::pair<const char*, size_t>{"left.xlsx", 0}, {"right.xlsx", 1000}}) {
    const auto path = (dir / name).string();
    if (std::filesystem::exists(path)) continue;
    if (!bench::write_fixture(path, rows, every)) return 1;
  }
  return 0;
}
