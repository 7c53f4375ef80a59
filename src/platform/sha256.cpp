/*
 * Computes SHA-256 digests through OpenSSL's EVP interface. A Sha256 object owns one digest
 * context from construction to destruction, takes bytes through update and finishes with hex. The
 * free functions either hash a buffer in one pass or feed a file into one object piece by piece.
 */
#include "platform/sha256.h"

#include "platform/files.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace qd::platform {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256::update(const void* data, size_t size) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data, size);
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &len);
  static const char* kHex = "0123456789abcdef";
  std::string out(len * 2, '0');
  for (unsigned int i = 0; i < len; ++i) {
    // Each digest byte becomes two lowercase hex digits, high nibble first. For example, 0xa7
    // gives "a7", so the 32-byte SHA-256 digest yields 64 characters.
    out[2 * i] = kHex[digest[i] >> 4];
    out[2 * i + 1] = kHex[digest[i] & 15];
  }
  return out;
}

std::string sha256_hex(const void* data, size_t size) {
  Sha256 h;
  h.update(data, size);
  return h.hex();
}

std::string sha256_hex(std::string_view bytes) {
  return sha256_hex(bytes.data(), bytes.size());
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  auto file = ReadFile::open(path);
  if (!file.ok()) return std::move(file).take_error();
  Sha256 h;
  // One buffer per thread, allocated once, so hashing on several threads at once never shares it.
  static thread_local std::string buf(64 * 1024, '\0');
  for (;;) {
    ssize_t n = ::read(file->fd(), buf.data(), buf.size());
    if (n < 0) {
      // A read interrupted by a signal is retried; any other failure ends the hash with the
      // system's text for errno.
      if (errno == EINTR) continue;
      return err(os_error_text(errno));
    }
    if (n == 0) break;
    h.update(buf.data(), static_cast<size_t>(n));
  }
  return h.hex();
}

}  // namespace qd::platform
