// Work that a C library (the XML reader, the archive writer) calls back into must not let an
// exception pass through the library: its frames would be skipped without their clean-up, and what
// it holds for the call in progress would never be freed. The guard keeps the first exception; the
// callback tells the library to stop, and the exception is thrown again once the library returned.
#pragma once

#include <exception>
#include <utility>

namespace qd::platform {

class CallbackGuard {
 public:
  // Runs `work`; false when it threw (or an earlier callback did), and the library should stop.
  template <class Work>
  bool run(Work&& work) noexcept {
    if (caught_) return false;
    try {
      work();
      return true;
    } catch (...) {
      caught_ = std::current_exception();
      return false;
    }
  }
  bool failed() const { return caught_ != nullptr; }
  // Throws the kept exception, if any, and forgets it.
  void rethrow() {
    if (caught_) std::rethrow_exception(std::exchange(caught_, nullptr));
  }

 private:
  std::exception_ptr caught_;
};

}  // namespace qd::platform
