#include "link_export/internal/package_writer.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "platform/files.h"

namespace qd::link_export::internal {

// The archive's output: a writable libzip source over the file descriptor, buffered so that the many
// small writes of the archive writer become few system calls.
struct PackageWriter::Sink {
  int fd = -1;
  zip_error_t error;
  uint64_t pos = 0;        // logical write position
  uint64_t size = 0;       // bytes written so far (flushed or buffered)
  uint64_t buf_start = 0;  // file offset of the buffer's first byte
  std::vector<char> buf;

  Sink() { zip_error_init(&error); }
  ~Sink() { zip_error_fini(&error); }

  bool flush() {
    size_t done = 0;
    while (done < buf.size()) {
      ssize_t n = ::pwrite(fd, buf.data() + done, buf.size() - done, static_cast<off_t>(buf_start + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        zip_error_set(&error, ZIP_ER_WRITE, errno);
        return false;
      }
      done += static_cast<size_t>(n);
    }
    buf_start += buf.size();
    buf.clear();
    return true;
  }

  zip_int64_t write(const void* data, zip_uint64_t len) {
    if (pos != buf_start + buf.size()) {
      if (!flush()) return -1;
      buf_start = pos;
    }
    const char* p = static_cast<const char*>(data);
    buf.insert(buf.end(), p, p + len);
    pos += len;
    size = std::max(size, pos);
    if (buf.size() >= (size_t{4} << 20) && !flush()) return -1;
    return static_cast<zip_int64_t>(len);
  }

  static zip_int64_t callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto& s = *static_cast<Sink*>(user);
    switch (cmd) {
      case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_WRITABLE;
      case ZIP_SOURCE_STAT:
        // There is no archive to read yet: the writer starts a new one.
        zip_error_set(&s.error, ZIP_ER_READ, ENOENT);
        return -1;
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&s.error, data, len);
      case ZIP_SOURCE_BEGIN_WRITE:
        s.pos = s.size = s.buf_start = 0;
        s.buf.clear();
        if (::ftruncate(s.fd, 0) != 0) {
          zip_error_set(&s.error, ZIP_ER_WRITE, errno);
          return -1;
        }
        return 0;
      case ZIP_SOURCE_WRITE:
        return s.write(data, len);
      case ZIP_SOURCE_SEEK_WRITE: {
        auto* args = ZIP_SOURCE_GET_ARGS(zip_source_args_seek_t, data, len, &s.error);
        if (!args) return -1;
        zip_int64_t target = zip_source_seek_compute_offset(s.pos, s.size, data, len, &s.error);
        if (target < 0) return -1;
        s.pos = static_cast<uint64_t>(target);
        return 0;
      }
      case ZIP_SOURCE_TELL_WRITE:
        return static_cast<zip_int64_t>(s.pos);
      case ZIP_SOURCE_COMMIT_WRITE:
        return s.flush() ? 0 : -1;
      case ZIP_SOURCE_ROLLBACK_WRITE:
      case ZIP_SOURCE_REMOVE:
      case ZIP_SOURCE_FREE:
      case ZIP_SOURCE_OPEN:
      case ZIP_SOURCE_CLOSE:
        return 0;
      case ZIP_SOURCE_READ:
        return 0;
      case ZIP_SOURCE_SEEK:
      case ZIP_SOURCE_TELL:
        return 0;
      default:
        zip_error_set(&s.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

namespace {

// A part deflated ahead of time: libzip takes the stream as it is (its statistics say "deflated").
struct Deflated {
  std::string data;
  uint64_t size = 0;
  uint32_t crc = 0;
  time_t mtime = 0;
  uint64_t offset = 0;
  zip_error_t error;
};

zip_int64_t deflated_callback(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto& d = *static_cast<Deflated*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN:
      d.offset = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      size_t n = static_cast<size_t>(std::min<uint64_t>(len, d.data.size() - d.offset));
      std::memcpy(data, d.data.data() + d.offset, n);
      d.offset += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &d.error);
      if (!st) return -1;
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
      st->size = d.size;
      st->comp_size = d.data.size();
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = d.crc;
      st->mtime = d.mtime;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&d.error, data, len);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&d.error);
      delete &d;
      return 0;
    default:
      zip_error_set(&d.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Deflates blocks of 1 MiB of the pieces' concatenation on several threads, each block gathered into a
// small buffer of its thread (the whole text is never built). Each block but the last ends byte-aligned
// and not final, so their concatenation is one deflate stream.
Result<void> deflate_parallel(const std::vector<std::string_view>& pieces, Deflated& out) {
  constexpr size_t kBlock = size_t{1} << 20;
  std::vector<uint64_t> starts;  // offset of each piece in the concatenation
  starts.reserve(pieces.size());
  uint64_t total_in = 0;
  for (auto p : pieces) {
    starts.push_back(total_in);
    total_in += p.size();
  }
  const size_t blocks = std::max<size_t>(1, static_cast<size_t>((total_in + kBlock - 1) / kBlock));
  std::vector<std::string> parts(blocks);
  std::vector<uint32_t> crcs(blocks);
  std::vector<size_t> lengths(blocks);
  std::vector<char> failed(blocks, 0);
  const size_t threads = std::min<size_t>(blocks, std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8));
  auto work = [&](size_t first) {
    std::string in;
    in.reserve(kBlock);
    for (size_t b = first; b < blocks; b += threads) {
      const uint64_t lo = b * kBlock;
      const uint64_t hi = std::min<uint64_t>(total_in, lo + kBlock);
      in.clear();
      size_t k = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), lo) - starts.begin());
      k = k == 0 ? 0 : k - 1;
      for (; k < pieces.size() && starts[k] < hi; ++k) {
        uint64_t from = std::max(lo, starts[k]);
        uint64_t to = std::min(hi, starts[k] + pieces[k].size());
        if (to > from) in.append(pieces[k].substr(static_cast<size_t>(from - starts[k]), static_cast<size_t>(to - from)));
      }
      lengths[b] = in.size();
      crcs[b] = static_cast<uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(in.data()), in.size()));
      z_stream z{};
      if (deflateInit2(&z, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        failed[b] = 1;
        continue;
      }
      std::string& o = parts[b];
      o.resize(deflateBound(&z, in.size()) + 16);
      z.next_in = reinterpret_cast<Bytef*>(in.data());
      z.avail_in = static_cast<uInt>(in.size());
      z.next_out = reinterpret_cast<Bytef*>(o.data());
      z.avail_out = static_cast<uInt>(o.size());
      int rc = deflate(&z, b + 1 == blocks ? Z_FINISH : Z_SYNC_FLUSH);
      if ((b + 1 == blocks && rc != Z_STREAM_END) || (b + 1 != blocks && rc != Z_OK) || z.avail_in != 0)
        failed[b] = 1;
      o.resize(o.size() - z.avail_out);
      deflateEnd(&z);
    }
  };
  // A helper thread that cannot be started leaves its blocks to this thread.
  std::vector<std::thread> pool;
  std::vector<size_t> inline_shares{0};
  for (size_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work, t);
    } catch (const std::system_error&) {
      inline_shares.push_back(t);
    }
  }
  for (size_t t : inline_shares) work(t);
  for (auto& t : pool) t.join();
  size_t total = 0;
  for (size_t b = 0; b < blocks; ++b) {
    if (failed[b]) return err("压缩失败");
    total += parts[b].size();
  }
  out.data.reserve(total);
  uint32_t crc = 0;
  for (size_t b = 0; b < blocks; ++b) {
    out.data += parts[b];
    std::string().swap(parts[b]);
    crc = b == 0 ? crcs[0] : static_cast<uint32_t>(crc32_combine(crc, crcs[b], static_cast<z_off_t>(lengths[b])));
  }
  out.crc = crc;
  out.size = total_in;
  return {};
}

}  // namespace

Result<std::unique_ptr<PackageWriter>> PackageWriter::create(int fd) {
  std::unique_ptr<PackageWriter> w(new PackageWriter());
  w->sink_ = std::make_unique<Sink>();
  w->sink_->fd = fd;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(&Sink::callback, w->sink_.get(), &error);
  if (!src) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return err(text);
  }
  w->archive_ = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!w->archive_) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(src);
    return err(text);
  }
  zip_error_fini(&error);
  return w;
}

PackageWriter::~PackageWriter() {
  if (archive_) zip_discard(archive_);
}

Result<void> PackageWriter::copy_metadata(zip_t* base, zip_uint64_t from, zip_uint64_t to) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(base, from, 0, &opsys, &attributes) != 0 ||
      zip_file_set_external_attributes(archive_, to, 0, opsys, attributes) != 0)
    return err(zip_strerror(base));
  zip_uint32_t comment_len = 0;
  const char* comment = zip_file_get_comment(base, from, &comment_len, ZIP_FL_ENC_RAW);
  if (comment && comment_len > 0 &&
      zip_file_set_comment(archive_, to, comment, static_cast<zip_uint16_t>(comment_len), 0) != 0)
    return err(zip_strerror(archive_));
  // Extra fields of the local and the central header; those the library manages itself (zip64 sizes,
  // Unicode names and comments, encryption) are left to it.
  for (zip_flags_t where : {zip_flags_t{ZIP_FL_LOCAL}, zip_flags_t{ZIP_FL_CENTRAL}}) {
    zip_int16_t count = zip_file_extra_fields_count(base, from, where);
    for (zip_int16_t k = 0; k < count; ++k) {
      zip_uint16_t id = 0, len = 0;
      const zip_uint8_t* data = zip_file_extra_field_get(base, from, static_cast<zip_uint16_t>(k), &id, &len, where);
      if (!data) return err(zip_strerror(base));
      if (id == 0x0001 || id == 0x6375 || id == 0x7075 || id == 0x9901) continue;
      if (zip_file_extra_field_set(archive_, to, id, ZIP_EXTRA_FIELD_NEW, data, len, where) != 0)
        return err(zip_strerror(archive_));
    }
  }
  return {};
}

Result<void> PackageWriter::copy_raw(zip_t* base, zip_uint64_t index) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(base, index, ZIP_FL_ENC_RAW, &st) != 0) return err(zip_strerror(base));
  zip_source_t* src = zip_source_zip(archive_, base, index, ZIP_FL_COMPRESSED, 0, -1);
  if (!src) return err(zip_strerror(archive_));
  zip_int64_t to = zip_file_add(archive_, st.name, src, ZIP_FL_ENC_GUESS);
  if (to < 0) {
    zip_source_free(src);
    return err(zip_strerror(archive_));
  }
  // The entry keeps its own method (also "stored"), so its bytes are copied, not recompressed.
  if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(to), st.comp_method, 0) != 0)
    return err(zip_strerror(archive_));
  return copy_metadata(base, index, static_cast<zip_uint64_t>(to));
}

Result<void> PackageWriter::add(const std::string& name, std::string_view bytes, zip_t* base,
                                std::optional<zip_uint64_t> like) {
  return add_pieces(name, {bytes}, base, like);
}

Result<void> PackageWriter::add_pieces(const std::string& name, const std::vector<std::string_view>& pieces,
                                       zip_t* base, std::optional<zip_uint64_t> like) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (base && like && zip_stat_index(base, *like, 0, &st) != 0) return err(zip_strerror(base));
  auto* deflated = new Deflated();
  zip_error_init(&deflated->error);
  deflated->mtime = (st.valid & ZIP_STAT_MTIME) ? st.mtime : std::time(nullptr);
  if (auto r = deflate_parallel(pieces, *deflated); !r.ok()) {
    zip_error_fini(&deflated->error);
    delete deflated;
    return r;
  }
  zip_source_t* src = zip_source_function(archive_, deflated_callback, deflated);
  if (!src) {
    zip_error_fini(&deflated->error);
    delete deflated;
    return err(zip_strerror(archive_));
  }
  zip_int64_t to = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_GUESS);
  if (to < 0) {
    zip_source_free(src);
    return err(zip_strerror(archive_));
  }
  if (base && like) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(base, *like, 0, &opsys, &attributes) != 0 ||
        zip_file_set_external_attributes(archive_, static_cast<zip_uint64_t>(to), 0, opsys, attributes) != 0)
      return err(zip_strerror(archive_));
  }
  return {};
}

Result<void> PackageWriter::copy_archive_comment(zip_t* base) {
  int len = 0;
  const char* comment = zip_get_archive_comment(base, &len, ZIP_FL_ENC_RAW);
  if (comment && len > 0 && zip_set_archive_comment(archive_, comment, static_cast<zip_uint16_t>(len)) != 0)
    return err(zip_strerror(archive_));
  return {};
}

Result<void> PackageWriter::finish() {
  if (zip_close(archive_) != 0) return err(zip_strerror(archive_));
  archive_ = nullptr;
  return {};
}

}  // namespace qd::link_export::internal
