#include "hostile/allocation_hook.h"

#include <cstdlib>
#include <new>

namespace qd::test {
thread_local long fail_countdown = 0;
thread_local size_t allocated_bytes = 0;
std::atomic<long> fail_any_countdown{0};
}  // namespace qd::test

namespace {

// Whether the allocation asked for now may be made (false: it is the one made to fail); counts it.
bool may_allocate(std::size_t size) {
  using qd::test::fail_countdown;
  if (fail_countdown > 0 && --fail_countdown == 0) return false;
  if (qd::test::fail_any_countdown.load(std::memory_order_relaxed) > 0 &&
      qd::test::fail_any_countdown.fetch_sub(1) == 1) {
    return false;
  }
  qd::test::allocated_bytes += size;
  return true;
}

}  // namespace

#if QD_ALLOCATION_HOOK_WRAPPED
// ThreadSanitizer's runtime defines operator new and delete itself and cannot have them replaced: the
// test links with the allocating forms wrapped (ld --wrap), so every call this program makes to them
// passes here first and then to the runtime's own.
extern "C" {
void* __real__Znwm(std::size_t size);
void* __real__Znam(std::size_t size);
void* __real__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t&) noexcept;
void* __real__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t&) noexcept;

void* __wrap__Znwm(std::size_t size) {
  if (!may_allocate(size)) throw std::bad_alloc();
  return __real__Znwm(size);
}
void* __wrap__Znam(std::size_t size) {
  if (!may_allocate(size)) throw std::bad_alloc();
  return __real__Znam(size);
}
void* __wrap__ZnwmRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept {
  return may_allocate(size) ? __real__ZnwmRKSt9nothrow_t(size, tag) : nullptr;
}
void* __wrap__ZnamRKSt9nothrow_t(std::size_t size, const std::nothrow_t& tag) noexcept {
  return may_allocate(size) ? __real__ZnamRKSt9nothrow_t(size, tag) : nullptr;
}
}
#else
namespace {

void* counted(std::size_t size) {
  return may_allocate(size) ? std::malloc(size ? size : 1) : nullptr;
}

void* counted_or_throw(std::size_t size) {
  if (void* p = counted(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

// Every form of operator new comes here, so that each fails as the tests ask and pairs with the
// deletes below (under AddressSanitizer the forms left out would come from its own allocator).
void* operator new(std::size_t size) {
  return counted_or_throw(size);
}
void* operator new[](std::size_t size) {
  return counted_or_throw(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return counted(size);
}
// The replacements pair malloc with free by design; the compiler, seeing `operator new` inlined at a
// call site, would otherwise take the free for a mismatch.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
