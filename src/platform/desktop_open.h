// Hands an address to the desktop's default handler for it (the browser for a web address).
#pragma once

#include <string>

#include "platform/result.h"

namespace qd::platform {

// Starts the handler directly: no shell sees the text. Fails when the desktop has none or it would
// not start.
Result<void> open_in_default_handler(const std::string& address);

}  // namespace qd::platform
