// Opens the official website in the desktop's default browser.
#pragma once

#include "platform/result.h"

namespace qd::app {

Result<void> open_official_website();

}  // namespace qd::app
