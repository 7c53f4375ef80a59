// SHA-256 fingerprints of files and of bytes in memory, as 64 lowercase hexadecimal characters.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qd::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, size_t size);
  // Finishes the digest; the object cannot be updated afterwards.
  std::string hex();

 private:
  void* ctx_;
};

std::string sha256_hex(std::string_view bytes);
std::string sha256_hex(const void* data, size_t size);

// Hashes a file read in 64 KiB pieces. The error is the operating system's text.
Result<std::string> sha256_file(const std::filesystem::path& path);

}  // namespace qd::platform
