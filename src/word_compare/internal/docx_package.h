// Reading a .docx package into a Document, and serving its bytes for the preview.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"
#include "records/records.h"

namespace qd::word_compare {

inline constexpr uint64_t kMaxFileBytes = 20971520;  // whole file, and one part
inline constexpr uint64_t kMaxEntries = 10000;
inline constexpr uint64_t kMaxTotalBytes = 209715200;  // all entries of a package together

Result<records::Document> read_docx_package(const std::string& path);
// The file's bytes while they still have the given fingerprint.
Result<std::string> word_package_body(const std::string& path, const std::string& fingerprint);

// Sort key of a block: body blocks first, then by part path (the id before its first "#").
std::pair<bool, std::string_view> block_part_key(const records::Block& block);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace qd::word_compare
