// The engine's large working arrays use the platform's large-block allocator.
#pragma once

#include "platform/big_allocator.h"

namespace qd::engine {

template <class T>
using BigAllocator = platform::BigAllocator<T>;

}  // namespace qd::engine
