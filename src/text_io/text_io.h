// Text files: reading with encoding detection, writing without overwriting what was not read.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"
#include "records/records.h"

namespace qd::text_io {

Result<records::TextFile> text_read(const std::string& path, const std::optional<std::string>& encoding);
Result<records::TextFile> text_write(const std::string& path, const std::string& text,
                                     const std::string& encoding, bool bom,
                                     const std::optional<std::string>& fingerprint);

}  // namespace qd::text_io
