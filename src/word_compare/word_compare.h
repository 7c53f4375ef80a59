// Reading .docx packages into blocks and warnings.
#pragma once

#include <string>

#include "platform/result.h"
#include "records/records.h"

namespace qd::word_compare {

// Clears the process-wide cancel flag; called before a read is handed to the pool.
void word_read_begin();
Result<records::Document> word_read(const std::string& path);
// The file's bytes as a JSON array of integers, written straight to text.
Result<records::JsonText> word_package(const std::string& path, const std::string& fingerprint);
// The same bytes as they are, for a caller that hands them over as binary data; the same checks and
// messages as `word_package`.
Result<std::string> word_package_bytes(const std::string& path, const std::string& fingerprint);
// Sets the process-wide cancel flag; never fails.
void word_cancel();

}  // namespace qd::word_compare
