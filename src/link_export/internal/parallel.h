// Running one piece of work on several threads of the linked copy.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace qd::link_export::internal {

// The threads a parallel step uses: the processors, at most 8.
inline size_t parallel_threads() {
  return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
}

// Runs `work` on `threads` threads, this one among them, and waits for all. `work` takes its items
// from a shared counter, so a thread that cannot be started leaves its share to the others.
template <class Work>
void run_on_threads(size_t threads, Work& work) {
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back([&work] { work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (auto& t : pool) t.join();
}

}  // namespace qd::link_export::internal
