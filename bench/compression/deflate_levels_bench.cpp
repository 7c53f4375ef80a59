// Inflates every entry of the given packages through libzip (zlib) and through the program's entry
// reader (ISA-L, CRC-32 checked), then deflates the parts as the writers do (blocks of 1 MiB, each
// flushed to a byte boundary) with zlib's levels 1 and 6 and ISA-L's levels 0 to 3, and prints sizes
// and speeds. Speeds are per second of the thread's own processor time, so a busy machine disturbs
// them less than wall-clock figures. The writers' levels are chosen from these figures: written files
// stay within 15 % of the size zlib made them.
//
//   deflate_levels_bench PACKAGE.xlsx [PACKAGE.xlsx ...]
#include <zip.h>
#include <zlib.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "platform/zip_entry.h"

namespace {

constexpr size_t kBlock = size_t{1} << 20;

double thread_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Reads every entry to its end in pieces of 256 KiB, through libzip's own inflate or the entry
// reader; the inflated byte count.
size_t inflate_all(const char* path, bool isal) {
  int error = 0;
  zip_t* z = zip_open(path, ZIP_RDONLY, &error);
  if (!z) return 0;
  size_t total = 0;
  std::vector<char> buf(256 * 1024);
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    if (isal) {
      auto r = qd::platform::ZipEntryReader::open(z, static_cast<zip_uint64_t>(i));
      while (r) {
        auto n = r->read(buf.data(), buf.size());
        if (!n || *n == 0) break;
        total += *n;
      }
    } else {
      zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
      for (zip_int64_t n; f && (n = zip_fread(f, buf.data(), buf.size())) > 0;)
        total += static_cast<size_t>(n);
      if (f) zip_fclose(f);
    }
  }
  zip_discard(z);
  return total;
}

// Every entry's plain bytes, inflated by libzip.
std::vector<std::string> parts_of(const char* path) {
  std::vector<std::string> out;
  int error = 0;
  zip_t* z = zip_open(path, ZIP_RDONLY, &error);
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st);
    zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    if (!f) continue;
    std::string data(st.size, '\0');
    zip_int64_t n = zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    data.resize(n < 0 ? 0 : static_cast<size_t>(n));
    out.push_back(std::move(data));
  }
  zip_discard(z);
  return out;
}

size_t zlib_blocks(const std::string& in, int level) {
  size_t total = 0;
  std::string out;
  for (size_t at = 0; at < in.size() || at == 0; at += kBlock) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    size_t n = std::min(kBlock, in.size() - at);
    out.resize(deflateBound(&z, n) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + at));
    z.avail_in = static_cast<uInt>(n);
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, at + kBlock >= in.size() ? Z_FINISH : Z_SYNC_FLUSH);
    total += out.size() - z.avail_out;
    deflateEnd(&z);
    if (in.empty()) break;
  }
  return total;
}

size_t isal_blocks(const std::string& in, int level) {
  qd::platform::BlockDeflater d(level);
  size_t total = 0;
  std::string out;
  for (size_t at = 0; at < in.size() || at == 0; at += kBlock) {
    d.deflate(std::string_view(in).substr(at, kBlock), out, at + kBlock >= in.size());
    total += out.size();
    if (in.empty()) break;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: deflate_levels_bench PACKAGE.xlsx [PACKAGE.xlsx ...]\n");
    return 2;
  }
  for (int a = 1; a < argc; ++a) {
    auto parts = parts_of(argv[a]);
    size_t plain = 0;
    for (const auto& p : parts) plain += p.size();
    std::printf("%s: %zu parts, %.1f MB plain\n", argv[a], parts.size(), plain / 1e6);
    for (bool isal : {false, true}) {
      double t0 = thread_seconds();
      size_t n = inflate_all(argv[a], isal);
      double s = thread_seconds() - t0;
      std::printf("  inflate %-24s %7.3f s  %7.1f MB/s\n", isal ? "ISA-L (entry reader)" : "zlib (libzip)", s,
                  n / 1e6 / s);
    }
    struct Way {
      const char* name;
      bool isal;
      int level;
    };
    const Way ways[] = {{"zlib 1", false, 1}, {"zlib 6", false, 6}, {"ISA-L 0", true, 0},
                        {"ISA-L 1", true, 1}, {"ISA-L 2", true, 2}, {"ISA-L 3", true, 3}};
    size_t base = 0;
    for (const auto& w : ways) {
      double t0 = thread_seconds();
      size_t size = 0;
      for (const auto& p : parts) size += w.isal ? isal_blocks(p, w.level) : zlib_blocks(p, w.level);
      double s = thread_seconds() - t0;
      if (base == 0) base = size;
      std::printf("  deflate %-8s %9.2f MB  %6.1f %% of zlib 1  %7.1f MB/s\n", w.name, size / 1e6,
                  100.0 * static_cast<double>(size) / static_cast<double>(base), plain / 1e6 / s);
    }
  }
  return 0;
}
