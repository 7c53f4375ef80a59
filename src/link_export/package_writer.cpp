#include "link_export/internal/package_writer.h"
#include "link_export/internal/parallel.h"

#include <unistd.h>
#include <zip.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/compression.h"
#include "platform/files.h"

namespace qd::link_export::internal {

// The archive's output: buffered writes at increasing offsets of the file descriptor, so that the many
// small records become few system calls.
struct PackageWriter::Sink {
  int fd = -1;
  uint64_t pos = 0;        // bytes written so far (flushed or buffered)
  uint64_t buf_start = 0;  // file offset of the buffer's first byte
  std::string buf;

  Result<void> write_direct(const char* p, size_t len, uint64_t at) {
    size_t done = 0;
    while (done < len) {
      ssize_t n = ::pwrite(fd, p + done, len - done, static_cast<off_t>(at + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(platform::os_error_text(errno));
      }
      done += static_cast<size_t>(n);
    }
    return {};
  }

  Result<void> flush() {
    QD_TRY(write_direct(buf.data(), buf.size(), buf_start));
    buf_start += buf.size();
    buf.clear();
    return {};
  }

  Result<void> write(std::string_view bytes) {
    // Small enough to stay in the processor's cache until the kernel copies it (larger buffers made
    // the copies several times slower here); larger pieces are written from where they are.
    constexpr size_t kBuffer = size_t{64} << 10;
    if (buf.size() + bytes.size() > kBuffer) {
      QD_TRY(flush());
      if (bytes.size() >= kBuffer) {
        QD_TRY(write_direct(bytes.data(), bytes.size(), buf_start));
        buf_start += bytes.size();
        pos += bytes.size();
        return {};
      }
    }
    buf.append(bytes);
    pos += bytes.size();
    return {};
  }
};

namespace {

// A part deflated on several threads: its blocks in order (their concatenation is the deflate stream),
// the plain size and the CRC-32.
struct Deflated {
  std::vector<std::string> blocks;
  uint64_t comp_size = 0;
  uint64_t size = 0;
  uint32_t crc = 0;
};

// Deflates blocks of 1 MiB of the pieces' concatenation on several threads, each block gathered into a
// small buffer of its thread (the whole text is never built). Each block but the last ends byte-aligned
// and not final, so their concatenation is one deflate stream.
Result<void> deflate_parallel(std::span<const std::string_view> pieces, Deflated& out) {
  constexpr size_t kBlock = size_t{1} << 20;
  std::vector<uint64_t> starts;  // offset of each piece in the concatenation
  starts.reserve(pieces.size());
  uint64_t total_in = 0;
  for (auto p : pieces) {
    starts.push_back(total_in);
    total_in += p.size();
  }
  const size_t blocks = std::max<size_t>(1, static_cast<size_t>((total_in + kBlock - 1) / kBlock));
  std::vector<std::string>& parts = out.blocks;
  parts.assign(blocks, std::string());
  std::vector<uint32_t> crcs(blocks);
  std::vector<size_t> lengths(blocks);
  std::vector<char> failed(blocks, 0);
  const size_t threads = std::min(blocks, internal::parallel_threads());
  // Blocks are taken in order by whichever thread is free, so the threads finish together.
  std::atomic<size_t> next{0};
  auto work = [&] {
    platform::BlockDeflater deflater(kDeflateLevel);
    std::string in;
    in.reserve(kBlock);
    for (size_t b; (b = next.fetch_add(1)) < blocks;) {
      const uint64_t lo = b * kBlock;
      const uint64_t hi = std::min<uint64_t>(total_in, lo + kBlock);
      in.clear();
      size_t k = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), lo) - starts.begin());
      k = k == 0 ? 0 : k - 1;
      for (; k < pieces.size() && starts[k] < hi; ++k) {
        uint64_t from = std::max(lo, starts[k]);
        uint64_t to = std::min(hi, starts[k] + pieces[k].size());
        if (to > from)
          in.append(pieces[k].substr(static_cast<size_t>(from - starts[k]), static_cast<size_t>(to - from)));
      }
      lengths[b] = in.size();
      crcs[b] = platform::crc32_of(in);
      if (!deflater.deflate(in, parts[b], b + 1 == blocks)) failed[b] = 1;
    }
  };
  internal::run_on_threads(threads, work);
  uint64_t total = 0;
  uint32_t crc = 0;
  for (size_t b = 0; b < blocks; ++b) {
    if (failed[b]) return err("压缩失败");
    total += parts[b].size();
    crc = b == 0 ? crcs[0] : platform::crc32_concat(crc, crcs[b], lengths[b]);
  }
  out.comp_size = total;
  out.crc = crc;
  out.size = total_in;
  return {};
}

constexpr uint32_t k32 = 0xFFFFFFFF;

// Extra fields without the zip64 one, which the writer makes anew when an entry needs it.
std::string without_zip64(std::string_view extras) {
  std::string out;
  size_t at = 0;
  while (at + 4 <= extras.size()) {
    const uint16_t id = get16(extras, at);
    const size_t len = get16(extras, at + 2);
    if (at + 4 + len > extras.size()) break;
    if (id != kZip64Extra) out.append(extras.substr(at, 4 + len));
    at += 4 + len;
  }
  return out;
}

// MS-DOS time and date of the local time now (1980-01-01 for a clock before 1980).
std::pair<uint16_t, uint16_t> dos_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  if (tm.tm_year < 80) return {0, static_cast<uint16_t>((1 << 5) | 1)};
  const auto time = static_cast<uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
  const auto date = static_cast<uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  return {time, date};
}

}  // namespace

Result<std::unique_ptr<PackageWriter>> PackageWriter::create(int fd) {
  std::unique_ptr<PackageWriter> w(new PackageWriter());
  w->sink_ = std::make_unique<Sink>();
  w->sink_->fd = fd;
  if (::ftruncate(fd, 0) != 0) return err(platform::os_error_text(errno));
  return w;
}

PackageWriter::~PackageWriter() = default;

Result<void> PackageWriter::copy_raw(int base_fd, const RawEntry& entry) {
  auto& sink = *sink_;
  const uint64_t offset = sink.pos;
  // The local header, the data and the descriptor, as the base holds them.
  const uint64_t end = entry.data_end + entry.descriptor;
  std::string chunk;
  for (uint64_t at = entry.local_offset; at < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(end - at, uint64_t{1} << 20));
    chunk.resize(want);
    ssize_t n = ::pread(base_fd, chunk.data(), want, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return err(platform::os_error_text(errno));
    if (n == 0) return err(zip_error_text(ZIP_ER_INCONS));
    chunk.resize(static_cast<size_t>(n));
    QD_TRY(sink.write(chunk));
    at += static_cast<uint64_t>(n);
  }
  if ((entry.flags & kFlagDescriptor) && entry.descriptor == 0) {
    // A descriptor the base wrote in no recognisable form: one made from the central record.
    std::string d;
    put32(d, kDescriptorSig);
    put32(d, entry.crc);
    if (entry.zip64_local) {
      put64(d, entry.comp_size);
      put64(d, entry.size);
    } else {
      put32(d, static_cast<uint32_t>(entry.comp_size));
      put32(d, static_cast<uint32_t>(entry.size));
    }
    QD_TRY(sink.write(d));
  }
  // The central record as the base has it, with the new offset of its local header.
  std::string central = entry.central;
  if (entry.offset_in_zip64) {
    set64(central, entry.offset_field, offset);
  } else if (offset < k32) {
    set32(central, 42, static_cast<uint32_t>(offset));
  } else {
    // Moved past 4 GiB: the offset goes into the zip64 field, after the sizes it may already hold.
    const size_t n = get16(central, 28), m = get16(central, 30);
    std::string extras = central.substr(46 + n, m);
    std::string value;
    put64(value, offset);
    size_t at = 0;
    bool placed = false;
    while (at + 4 <= extras.size()) {
      const size_t len = get16(extras, at + 2);
      if (at + 4 + len > extras.size()) break;
      if (get16(extras, at) == kZip64Extra) {
        size_t into = at + 4;
        if (get32(central, 24) == k32) into += 8;
        if (get32(central, 20) == k32) into += 8;
        if (into > at + 4 + len) break;
        extras.insert(into, value);
        extras[at + 2] = static_cast<char>((len + 8) & 0xFF);
        extras[at + 3] = static_cast<char>((len + 8) >> 8);
        placed = true;
        break;
      }
      at += 4 + len;
    }
    if (!placed) {
      std::string field;
      put16(field, kZip64Extra);
      put16(field, 8);
      extras = field + value + extras;
    }
    if (extras.size() > 0xFFFF) return err(zip_error_text(ZIP_ER_INVAL));
    set32(central, 42, k32);
    central.replace(46 + n, m, extras);
    central[30] = static_cast<char>(extras.size() & 0xFF);
    central[31] = static_cast<char>(extras.size() >> 8);
  }
  central_.push_back(std::move(central));
  return {};
}

Result<void> PackageWriter::add(const std::string& name, std::string_view bytes, const RawEntry* like) {
  return add_pieces(name, std::span<const std::string_view>(&bytes, 1), like);
}

Result<void> PackageWriter::add_pieces(const std::string& name, std::span<const std::string_view> pieces,
                                       const RawEntry* like) {
  Deflated deflated;
  QD_TRY(deflate_parallel(pieces, deflated));

  // What the entry takes over from the one it replaces: its name as stored, its times, attributes,
  // comment and extra fields. A new entry gets a Unix regular file's attributes and the time now.
  uint16_t made_by = (3 << 8) | 20, time = 0, date = 0, internal = 0, utf8 = 0;
  uint32_t external = 0100644u << 16;
  std::string raw_name = name, local_extra, central_extra, comment;
  if (like) {
    std::string_view c = like->central;
    const size_t n = get16(c, 28), m = get16(c, 30), k = get16(c, 32);
    made_by = get16(c, 4);
    time = get16(c, 12);
    date = get16(c, 14);
    internal = get16(c, 36);
    external = get32(c, 38);
    utf8 = like->flags & kFlagUtf8;
    raw_name = std::string(c.substr(46, n));
    central_extra = without_zip64(c.substr(46 + n, m));
    comment = std::string(c.substr(46 + n + m, k));
    local_extra = without_zip64(like->local_extra);
  } else {
    std::tie(time, date) = dos_time_now();
    for (unsigned char ch : name) utf8 = ch >= 0x80 ? kFlagUtf8 : utf8;
  }

  auto& sink = *sink_;
  const uint64_t offset = sink.pos;
  const uint64_t size = deflated.size, comp = deflated.comp_size;
  const bool zip64_sizes = size >= k32 || comp >= k32;
  const uint16_t needed = zip64_sizes || offset >= k32 ? 45 : 20;
  if (zip64_sizes) {
    std::string z;
    put16(z, kZip64Extra);
    put16(z, 16);
    put64(z, size);
    put64(z, comp);
    local_extra = z + local_extra;
  }
  std::string z64c;  // the central record's zip64 field: the values that do not fit, in this order
  if (size >= k32) put64(z64c, size);
  if (comp >= k32) put64(z64c, comp);
  if (offset >= k32) put64(z64c, offset);
  if (!z64c.empty()) {
    std::string field;
    put16(field, kZip64Extra);
    put16(field, static_cast<uint16_t>(z64c.size()));
    central_extra = field + z64c + central_extra;
  }
  if (raw_name.size() > 0xFFFF || local_extra.size() > 0xFFFF || central_extra.size() > 0xFFFF)
    return err(zip_error_text(ZIP_ER_INVAL));

  std::string local;
  put32(local, kLocalSig);
  put16(local, needed);
  put16(local, utf8);
  put16(local, ZIP_CM_DEFLATE);
  put16(local, time);
  put16(local, date);
  put32(local, deflated.crc);
  put32(local, zip64_sizes ? k32 : static_cast<uint32_t>(comp));
  put32(local, zip64_sizes ? k32 : static_cast<uint32_t>(size));
  put16(local, static_cast<uint16_t>(raw_name.size()));
  put16(local, static_cast<uint16_t>(local_extra.size()));
  local += raw_name;
  local += local_extra;
  QD_TRY(sink.write(local));
  for (auto& block : deflated.blocks) {
    QD_TRY(sink.write(block));
    std::string().swap(block);
  }

  std::string central;
  put32(central, kCentralSig);
  put16(central,
        needed == 45 && (made_by & 0xFF) < 45 ? static_cast<uint16_t>((made_by & 0xFF00) | 45) : made_by);
  put16(central, needed);
  put16(central, utf8);
  put16(central, ZIP_CM_DEFLATE);
  put16(central, time);
  put16(central, date);
  put32(central, deflated.crc);
  put32(central, comp >= k32 ? k32 : static_cast<uint32_t>(comp));
  put32(central, size >= k32 ? k32 : static_cast<uint32_t>(size));
  put16(central, static_cast<uint16_t>(raw_name.size()));
  put16(central, static_cast<uint16_t>(central_extra.size()));
  put16(central, static_cast<uint16_t>(comment.size()));
  put16(central, 0);
  put16(central, internal);
  put32(central, external);
  put32(central, offset >= k32 ? k32 : static_cast<uint32_t>(offset));
  central += raw_name;
  central += central_extra;
  central += comment;
  central_.push_back(std::move(central));
  return {};
}

Result<void> PackageWriter::finish(std::string_view comment) {
  auto& sink = *sink_;
  const uint64_t cd_offset = sink.pos;
  for (const auto& record : central_) QD_TRY(sink.write(record));
  const uint64_t cd_size = sink.pos - cd_offset;
  const uint64_t count = central_.size();
  std::string end;
  if (count >= 0xFFFF || cd_offset >= k32 || cd_size >= k32) {
    const uint64_t z64 = sink.pos;
    put32(end, kZip64EndSig);
    put64(end, 44);
    put16(end, (3 << 8) | 45);
    put16(end, 45);
    put32(end, 0);
    put32(end, 0);
    put64(end, count);
    put64(end, count);
    put64(end, cd_size);
    put64(end, cd_offset);
    put32(end, kZip64LocatorSig);
    put32(end, 0);
    put64(end, z64);
    put32(end, 1);
  }
  put32(end, kEndSig);
  put16(end, 0);
  put16(end, 0);
  put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put16(end, static_cast<uint16_t>(std::min<uint64_t>(count, 0xFFFF)));
  put32(end, cd_size >= k32 ? k32 : static_cast<uint32_t>(cd_size));
  put32(end, cd_offset >= k32 ? k32 : static_cast<uint32_t>(cd_offset));
  put16(end, static_cast<uint16_t>(comment.size()));
  end.append(comment);
  QD_TRY(sink.write(end));
  return sink.flush();
}

}  // namespace qd::link_export::internal
