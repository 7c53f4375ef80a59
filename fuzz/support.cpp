/*
 * Shared helpers for the fuzz harnesses. They give each process one scratch directory, created on
 * the first call to scratch() and removed at exit; put_file and clear_scratch work inside it. The
 * other helpers split a NUL-separated input, turn raw bytes into valid UTF-8, build a cell from a
 * selector byte, and abort on a failed property so the fuzzer keeps the input.
 */
#include "fuzz/support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace qd::fuzz {

namespace {

// Uses /dev/shm when it is writable, else the system temp directory; mkdtemp fills in the XXXXXX
// in place, and failure aborts because no harness can run without the folder.
std::filesystem::path make_scratch() {
  std::filesystem::path base = "/dev/shm";
  if (access(base.c_str(), W_OK) != 0) base = std::filesystem::temp_directory_path();
  std::string tmpl = (base / "qd-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return tmpl;
}

struct Scratch {
  // The initializer runs once, when the static in scratch() is first built.
  std::filesystem::path path = make_scratch();
  ~Scratch() {
    std::error_code ec;
    // The error_code overload keeps the exit-time destructor from throwing.
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::filesystem::path& scratch() {
  static Scratch s;
  return s.path;
}

std::string put_file(const std::string& name, std::string_view bytes) {
  std::filesystem::path p = scratch() / name;
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  // The stream state is checked after close, so a failed final flush also throws.
  if (!f) throw std::runtime_error("cannot write " + p.string());
  return p.string();
}

void clear_scratch() {
  std::error_code ec;
  // A failure sets ec and ends the loop; removal errors are ignored.
  for (const auto& e : std::filesystem::directory_iterator(scratch(), ec))
    std::filesystem::remove_all(e.path(), ec);
}

std::vector<std::string_view> split_parts(std::string_view input, size_t count) {
  std::vector<std::string_view> parts;
  // Stops one short of count so the last part keeps any remaining NULs; e.g. count 3 on
  // "a\0b\0c\0d" gives "a", "b", "c\0d", while "a" gives "a", "", "".
  while (parts.size() + 1 < count) {
    size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    parts.push_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  parts.push_back(input);
  parts.resize(count);
  return parts;
}

std::string as_text(std::string_view bytes) {
  std::string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Continuation bytes, C0, C1 and F5..FF give length 0, so they are always replaced.
    size_t len = b < 0x80                 ? 1
                 : b >= 0xC2 && b <= 0xDF ? 2
                 : b >= 0xE0 && b <= 0xEF ? 3
                 : b >= 0xF0 && b <= 0xF4 ? 4
                                          : 0;
    bool ok = len > 0 && i + len <= bytes.size();
    for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
    if (ok && len >= 3) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      // Refuses overlong three- and four-byte forms, surrogates (ED A0..) and code points above
      // U+10FFFF.
      ok = !(b == 0xE0 && second < 0xA0) && !(b == 0xED && second >= 0xA0) && !(b == 0xF0 && second < 0x90) &&
           !(b == 0xF4 && second >= 0x90);
    }
    if (ok) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      // Each bad byte gets one U+FFFD and the scan resumes at the next byte; a truncated
      // "\xE2\x82" therefore yields two replacements.
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

records::Cell cell_of(uint8_t selector, std::string_view value) {
  static const char* const kinds[] = {"text", "number", "bool", "date", "error", "empty", "other"};
  records::Cell c;
  c.value = as_text(value);
  // The kind comes from selector % 7 and the formula from bit 0x80 on its own; e.g. 0x83 is 131 %
  // 7 = 5, "empty", with a formula.
  c.kind = kinds[selector % 7];
  if (selector & 0x80) c.formula = c.value;
  return c;
}

void require(bool holds, std::string_view what, std::string_view detail) {
  if (holds) return;
  // %.*s prints the views, which need not end in NUL.
  std::fprintf(stderr, "property failed: %.*s\n%.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(detail.size()), detail.data());
  std::abort();
}

}  // namespace qd::fuzz
