// The sheet reader on whole packages: any bytes as an .xlsx file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/support.h"
#include "fuzz/xlsx_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qd::fuzz::tune_reader_for_fuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path =
      qd::fuzz::put_file("book.xlsx", std::string_view(reinterpret_cast<const char*>(data), size));
  qd::fuzz::load_both_ways(path);
  return 0;
}
