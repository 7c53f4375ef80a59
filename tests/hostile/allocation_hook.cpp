#include "hostile/allocation_hook.h"

#include <cstdlib>
#include <new>

namespace qd::test {
thread_local long fail_countdown = 0;
thread_local size_t allocated_bytes = 0;
std::atomic<long> fail_any_countdown{0};
}  // namespace qd::test

void* operator new(std::size_t size) {
  using qd::test::fail_countdown;
  if (fail_countdown > 0 && --fail_countdown == 0) throw std::bad_alloc();
  if (qd::test::fail_any_countdown.load(std::memory_order_relaxed) > 0 &&
      qd::test::fail_any_countdown.fetch_sub(1) == 1) {
    throw std::bad_alloc();
  }
  qd::test::allocated_bytes += size;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
// The replacements pair malloc with free by design; the compiler, seeing `operator new` inlined at a
// call site, would otherwise take the free for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
