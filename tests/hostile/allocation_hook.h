// The test binary's own operator new: it counts what the calling thread asks for and can be made to
// fail at a chosen allocation.
#pragma once

#include <atomic>
#include <cstddef>

namespace qd::test {

// The allocation of this thread that fails next, counting down (0: none).
extern thread_local long fail_countdown;
// The allocation of any thread that fails next, counting down across all threads (0: none).
extern std::atomic<long> fail_any_countdown;
// Bytes this thread has asked for so far.
extern thread_local size_t allocated_bytes;

}  // namespace qd::test
