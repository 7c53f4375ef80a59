// Text files: reading with encoding detection, writing without overwriting what was not read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/result.h"
#include "records/records.h"

namespace qd::text_io {

// Largest file read and largest encoded text written, in bytes (inclusive).
inline constexpr uint64_t kTextSizeLimit = 10 * 1024 * 1024;

// The command bodies (run on the blocking pool by the dispatcher).
Result<records::TextFile> text_read(const std::string& path, const std::optional<std::string>& encoding);
Result<records::TextFile> text_write(const std::string& path, const std::string& text,
                                     const std::string& encoding, bool bom,
                                     const std::optional<std::string>& fingerprint);

// A decoded text with the encoding used ("UTF-8", "UTF-16LE", "UTF-16BE" or "GBK") and whether a
// byte-order mark of that encoding was found and removed.
struct DecodedText {
  std::string text;
  std::string encoding;
  bool bom = false;
};

// Reads a file of at most kTextSizeLimit bytes and decodes it.
Result<records::TextFile> read_text_file(const std::string& path, const std::optional<std::string>& encoding);
// Detects the byte-order mark, decodes strictly (falling back to GBK once when nothing was asked for
// and there is no mark) and refuses text with U+0000.
Result<DecodedText> decode_text(std::string_view bytes, const std::optional<std::string>& encoding);
// Encodes a UTF-8 text, with the encoding's byte-order mark in front when `bom` (never for GBK).
Result<std::string> encode_text(std::string_view text, const std::string& encoding, bool bom);
// Saves a text under the process-wide save lock; with a fingerprint the target must still hold exactly
// the bytes it had when read, without one nothing may exist at the target.
Result<records::TextFile> write_text_file(const std::string& path, std::string_view text,
                                          const std::string& encoding, bool bom,
                                          const std::optional<std::string>& fingerprint);
Result<void> check_fingerprint(const std::optional<std::string>& expected, const std::filesystem::path& path);
// Lowercase hexadecimal SHA-256 of bytes in memory.
std::string file_fingerprint(std::string_view bytes);
// Puts a finished file in place of its target in one step, replacing it, and makes that durable.
Result<void> replace_file(platform::OutputFile& source);

// "LF", "CRLF", "CR" or "混合" for the line breaks of a text.
std::string classify_newlines(std::string_view text);

}  // namespace qd::text_io
