// Runs the parts of one piece of work on several threads and waits for all of them.
#pragma once

#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace qd::engine {

// Runs body(part) for every part in 0..parts-1, part 0 on the calling thread. Parts whose thread
// cannot be started run on the calling thread too. An exception of any part is rethrown here after
// all parts have ended.
template <class F>
void run_parts(size_t parts, F body) {
  if (parts <= 1) {
    body(size_t(0));
    return;
  }
  std::vector<std::exception_ptr> errors(parts);
  auto guarded = [&](size_t part) {
    try {
      body(part);
    } catch (...) {
      errors[part] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(parts - 1);
  std::vector<size_t> here{0};
  for (size_t p = 1; p < parts; ++p) {
    try {
      threads.emplace_back(guarded, p);
    } catch (const std::system_error&) {
      here.push_back(p);
    }
  }
  for (size_t p : here) guarded(p);
  for (auto& t : threads) t.join();
  for (auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
}

}  // namespace qd::engine
