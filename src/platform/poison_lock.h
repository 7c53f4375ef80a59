// A mutex around a value that becomes unusable for good when an operation leaves it by an exception:
// the state behind it may be half changed, so every later attempt to take it fails with the owner's
// message until the program restarts.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/messages.h"
#include "platform/result.h"

namespace qd::platform {

template <class T>
class PoisonableMutex {
 public:
  class Guard {
   public:
    Guard(Guard&& o) noexcept : owner_(o.owner_), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {
      o.owner_ = nullptr;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_.store(true);
    }
    T& operator*() { return owner_->value_; }
    T* operator->() { return &owner_->value_; }
    // Marks the lock unusable explicitly (a failure detected without an exception).
    void poison() { owner_->poisoned_.store(true); }

   private:
    friend class PoisonableMutex;
    Guard(PoisonableMutex* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}
    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_;
  };

  explicit PoisonableMutex(std::string poisoned_message, T value = T{})
      : message_(std::move(poisoned_message)), value_(std::move(value)) {}

  // Waits for the lock; fails with the poisoned message when the lock is unusable.
  Result<Guard> lock() {
    std::unique_lock<std::mutex> l(mutex_);
    if (poisoned_.load()) return err(message_);
    return Guard(this, std::move(l));
  }

  // Runs `body` on the value with the lock held and answers what it answers. An allocation failure
  // inside `body` answers `out_of_memory` and leaves the lock usable: the bodies change the value only
  // once everything they allocate was had, so it is as it was. Any other exception poisons the lock.
  template <class F>
  auto with(F&& body, const char* out_of_memory = kOutOfMemory) -> decltype(body(std::declval<T&>())) {
    auto guard = lock();
    if (!guard.ok()) return std::move(guard).take_error();
    try {
      return body(**guard);
    } catch (const std::bad_alloc&) {
      return err(out_of_memory);
    } catch (const std::length_error&) {  // a size no allocation can ever have
      return err(out_of_memory);
    }
  }

  bool poisoned() const { return poisoned_.load(); }
  const std::string& poisoned_message() const { return message_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  std::string message_;
  T value_;
};

}  // namespace qd::platform
