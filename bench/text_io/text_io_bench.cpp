// Throughput of text_read and text_write on a 10 MB file in each encoding. Prints MB/s per encoding;
// run it by hand (it is built, not run, by the test command).
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/sha256.h"
#include "text_io/text_io.h"

namespace fs = std::filesystem;
using qd::text_io::kTextSizeLimit;

namespace {

// A mixed Chinese and ASCII text with CRLF line breaks, every character encodable in GBK, repeated
// until its encoded form (mark included) is as close to the 10 MB limit as whole lines allow.
std::string sample_text(const std::string& encoding) {
  const std::string line = "衡镜 text comparison 第一行：中文与 ASCII 混排，€ 符号 12345\r\n";
  auto encoded = qd::text_io::encode_text(line, encoding, false);
  size_t lines = encoded.ok() ? (kTextSizeLimit - 3) / encoded->size() : 0;
  std::string text;
  text.reserve(lines * line.size());
  for (size_t i = 0; i < lines; ++i) text += line;
  return text;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1) rounds = 1;
  std::string tmpl = (fs::temp_directory_path() / "text-io-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return 1;
  }
  fs::path dir = tmpl;
  std::printf("%-9s %10s %12s %12s %12s\n", "encoding", "file MB", "read MB/s", "write MB/s", "detect MB/s");
  int status = 0;
  for (const std::string encoding : {"UTF-8", "UTF-16LE", "UTF-16BE", "GBK"}) {
    std::string text = sample_text(encoding);
    std::string path = (dir / ("bench-" + encoding + ".txt")).string();
    std::optional<std::string> fingerprint;
    double write_s = 0, read_s = 0, detect_s = 0;
    uint64_t size = 0;
    // Round 0 warms the page cache and the allocator and is not counted.
    for (int i = 0; i <= rounds; ++i) {
      auto start = std::chrono::steady_clock::now();
      auto written = qd::text_io::text_write(path, text, encoding, encoding != "GBK", fingerprint);
      if (i > 0) write_s += seconds_since(start);
      if (!written.ok()) {
        std::fprintf(stderr, "%s write: %s\n", encoding.c_str(), written.error().c_str());
        status = 1;
        break;
      }
      fingerprint = written->fingerprint;
      size = written->size;

      start = std::chrono::steady_clock::now();
      auto read = qd::text_io::text_read(path, encoding);
      if (i > 0) read_s += seconds_since(start);
      // Without a request: the mark decides, and the GBK file is first tried as UTF-8.
      start = std::chrono::steady_clock::now();
      auto detected = qd::text_io::text_read(path, std::nullopt);
      if (i > 0) detect_s += seconds_since(start);
      if (!read.ok() || !detected.ok() || read->text != text || detected->encoding != encoding) {
        std::fprintf(stderr, "%s read back differs\n", encoding.c_str());
        status = 1;
        break;
      }
    }
    double mb = static_cast<double>(size) / 1e6;
    std::printf("%-9s %10.2f %12.1f %12.1f %12.1f\n", encoding.c_str(), mb, mb * rounds / read_s,
                mb * rounds / write_s, mb * rounds / detect_s);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
