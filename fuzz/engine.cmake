# Which engine runs the fuzz harnesses. libFuzzer where the compiler has it (clang's -fsanitize=fuzzer)
# and the build is the AddressSanitizer one, or when asked for; otherwise each harness is linked to the
# replay driver of fuzz/replay_main.cpp, which runs the corpus files it is given. Either way ctest
# replays every corpus file. The ThreadSanitizer build replays: libFuzzer's coverage counters are
# bumped unsynchronised from every thread, and it would report each of them as a race.
set(QUANDREL_FUZZERS "AUTO" CACHE STRING
    "Fuzz harness engine: ON (libFuzzer), OFF (replay driver), AUTO (libFuzzer in the asan build when available)")
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer")
check_cxx_source_compiles(
  "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
  QUANDREL_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)

set(QUANDREL_LIBFUZZER OFF)
if(QUANDREL_FUZZERS STREQUAL "ON")
  if(NOT QUANDREL_HAVE_LIBFUZZER)
    message(FATAL_ERROR "QUANDREL_FUZZERS=ON needs a compiler with -fsanitize=fuzzer (clang)")
  endif()
  set(QUANDREL_LIBFUZZER ON)
elseif(QUANDREL_FUZZERS STREQUAL "AUTO" AND QUANDREL_HAVE_LIBFUZZER AND QUANDREL_SANITIZE STREQUAL "asan")
  set(QUANDREL_LIBFUZZER ON)
endif()
if(QUANDREL_LIBFUZZER)
  # Coverage feedback comes from the code under test, so every module is instrumented.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(QUANDREL_LIBFUZZER)
  message(STATUS "Fuzz harnesses: libFuzzer")
else()
  message(STATUS "Fuzz harnesses: corpus replay driver")
endif()
