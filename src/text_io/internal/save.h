// The process-wide text-save lock and the save with its lock and test hooks passed in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "platform/poison_lock.h"
#include "platform/result.h"
#include "records/records.h"

namespace qd::text_io {

using SaveLock = platform::PoisonableMutex<std::monostate>;

// Serialises every text save of the process.
SaveLock& text_save_lock();

struct SaveHooks {
  // Runs after the bytes are on disk in the temporary file, before the second target check.
  std::function<void()> after_temp_written;
};

Result<records::TextFile> write_text_file_with(SaveLock& lock, const SaveHooks& hooks,
                                               const std::string& path, std::string_view text,
                                               const std::string& encoding, bool bom,
                                               const std::optional<std::string>& fingerprint);

}  // namespace qd::text_io
