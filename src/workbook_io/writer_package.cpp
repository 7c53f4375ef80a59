#include "workbook_io/writer_package.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "workbook_io/writer_deflate.h"

namespace qd::workbook_io::writer {

// The archive's own output: the caller's file, written in place (libzip makes no file of its own).
// libzip writes in small pieces; they are gathered into larger writes at increasing offsets, and the
// kernel is asked to start writing each one to the disk, so the sync before publication finds little
// left to do.
struct PackageWriter::Sink {
  int fd = -1;
  uint64_t read_pos = 0;
  uint64_t write_pos = 0;   // where the next write goes, buffered or not
  uint64_t write_size = 0;  // the file's size once the buffer is written
  std::string buf;          // bytes for [buf_at, buf_at + buf.size()), not yet written
  uint64_t buf_at = 0;
  int sys_errno = 0;
  zip_error_t error;
  Sink() { zip_error_init(&error); }
  ~Sink() { zip_error_fini(&error); }
};

// A deflated part: deflated head, the bytes of a file, deflated tail.
struct PackageWriter::Spooled : PackageWriter::DeflatedPart {
  uint64_t pos = 0;
  std::string ahead;  // the file's bytes [ahead_at, ahead_at + ahead.size()), read in larger pieces
  uint64_t ahead_at = 0;
  int sys_errno = 0;
  time_t mtime = 0;
  zip_error_t error;
  Spooled() { zip_error_init(&error); }
  ~Spooled() { zip_error_fini(&error); }
  uint64_t total() const { return head.size() + size + tail.size(); }
};

namespace {

zip_int64_t fail(zip_error_t* error, int* sys_errno, int code, int e) {
  if (sys_errno) *sys_errno = e;
  zip_error_set(error, code, e);
  return -1;
}

// Pieces small enough to stay in the processor's cache between being gathered and being copied by the
// kernel: larger ones made the copies several times slower here.
constexpr size_t kSinkBuffer = size_t{64} << 10;
constexpr size_t kSpoolReadAhead = size_t{64} << 10;

bool write_at(int fd, const char* p, size_t len, uint64_t at, int& e) {
  while (len > 0) {
    ssize_t n = ::pwrite(fd, p, len, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      e = errno;
      return false;
    }
    p += n;
    len -= static_cast<size_t>(n);
    at += static_cast<uint64_t>(n);
  }
  return true;
}

// Writes the buffered bytes; false with the error set when the system refuses them.
bool flush_sink(PackageWriter::Sink& s) {
  if (s.buf.empty()) return true;
  int e = 0;
  if (!write_at(s.fd, s.buf.data(), s.buf.size(), s.buf_at, e)) {
    fail(&s.error, &s.sys_errno, ZIP_ER_WRITE, e);
    return false;
  }
  // Only a hint to start the disk writes early; the sync before publication is what counts.
  ::sync_file_range(s.fd, static_cast<off_t>(s.buf_at), static_cast<off_t>(s.buf.size()),
                    SYNC_FILE_RANGE_WRITE);
  s.buf.clear();
  return true;
}

zip_int64_t sink_step(PackageWriter::Sink* s, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  // Whatever reads the file, moves in it or ends the writing sees every byte written so far.
  if (cmd != ZIP_SOURCE_WRITE && cmd != ZIP_SOURCE_TELL_WRITE && cmd != ZIP_SOURCE_SUPPORTS &&
      cmd != ZIP_SOURCE_ERROR && cmd != ZIP_SOURCE_BEGIN_WRITE && cmd != ZIP_SOURCE_ROLLBACK_WRITE &&
      cmd != ZIP_SOURCE_REMOVE && !flush_sink(*s)) {
    return -1;
  }
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_WRITABLE;
    case ZIP_SOURCE_OPEN:
      s->read_pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      ssize_t n = ::pread(s->fd, data, len, static_cast<off_t>(s->read_pos));
      if (n < 0) return fail(&s->error, &s->sys_errno, ZIP_ER_READ, errno);
      s->read_pos += static_cast<uint64_t>(n);
      return n;
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_COMMIT_WRITE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = s->write_size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t off = zip_source_seek_compute_offset(s->read_pos, s->write_size, data, len, &s->error);
      if (off < 0) return -1;
      s->read_pos = static_cast<uint64_t>(off);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->read_pos);
    case ZIP_SOURCE_BEGIN_WRITE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      s->buf.clear();
      if (::ftruncate(s->fd, 0) != 0) return fail(&s->error, &s->sys_errno, ZIP_ER_WRITE, errno);
      s->write_pos = s->write_size = 0;
      return 0;
    case ZIP_SOURCE_WRITE: {
      const char* p = static_cast<const char*>(data);
      // A write that does not continue the buffered bytes sends them first.
      if (!s->buf.empty() && s->write_pos != s->buf_at + s->buf.size() && !flush_sink(*s)) return -1;
      if (s->buf.empty()) s->buf_at = s->write_pos;
      s->buf.append(p, len);
      s->write_pos += len;
      s->write_size = std::max(s->write_size, s->write_pos);
      if (s->buf.size() >= kSinkBuffer && !flush_sink(*s)) return -1;
      return static_cast<zip_int64_t>(len);
    }
    case ZIP_SOURCE_SEEK_WRITE: {
      zip_int64_t off = zip_source_seek_compute_offset(s->write_pos, s->write_size, data, len, &s->error);
      if (off < 0) return -1;
      s->write_pos = static_cast<uint64_t>(off);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE:
      return static_cast<zip_int64_t>(s->write_pos);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t spooled_step(PackageWriter::Spooled* s, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    case ZIP_SOURCE_OPEN:
      s->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      char* out = static_cast<char*>(data);
      uint64_t done = 0;
      while (done < len && s->pos < s->total()) {
        uint64_t want = len - done;
        if (s->pos < s->head.size()) {
          uint64_t n = std::min<uint64_t>(want, s->head.size() - s->pos);
          std::memcpy(out + done, s->head.data() + s->pos, n);
          done += n, s->pos += n;
        } else if (s->pos < s->head.size() + s->size) {
          uint64_t at = s->pos - s->head.size();
          if (at < s->ahead_at || at >= s->ahead_at + s->ahead.size()) {
            s->ahead.resize(static_cast<size_t>(std::min<uint64_t>(kSpoolReadAhead, s->size - at)));
            ssize_t got = ::pread(s->fd, s->ahead.data(), s->ahead.size(), static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return fail(&s->error, &s->sys_errno, ZIP_ER_READ, got < 0 ? errno : EIO);
            s->ahead.resize(static_cast<size_t>(got));
            s->ahead_at = at;
          }
          uint64_t n = std::min<uint64_t>(want, s->ahead_at + s->ahead.size() - at);
          std::memcpy(out + done, s->ahead.data() + (at - s->ahead_at), n);
          done += n, s->pos += n;
        } else {
          uint64_t at = s->pos - s->head.size() - s->size;
          uint64_t n = std::min<uint64_t>(want, s->tail.size() - at);
          std::memcpy(out + done, s->tail.data() + at, n);
          done += n, s->pos += n;
        }
      }
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
      std::string().swap(s->ahead);
      s->ahead_at = 0;
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
      if (!st) return -1;
      // Sizes, checksum and method of data already deflated: the archive takes the bytes as they are.
      zip_stat_init(st);
      st->size = s->plain_size;
      st->comp_size = s->total();
      st->crc = s->crc;
      st->comp_method = ZIP_CM_DEFLATE;
      st->mtime = s->mtime;
      st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_MTIME;
      return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_SEEK: {
      zip_int64_t off = zip_source_seek_compute_offset(s->pos, s->total(), data, len, &s->error);
      if (off < 0) return -1;
      s->pos = static_cast<uint64_t>(off);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(s->pos);
    default:
      zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// The archive calls these from C: an exception (an allocation that failed) must not pass through it,
// or the archive's own memory of the write in progress is never freed. It becomes the archive's
// out-of-memory error, which fails the write like any other.
template <class State, class Step>
zip_int64_t guarded(State* s, Step step, void* data, zip_uint64_t len, zip_source_cmd_t cmd) noexcept {
  try {
    return step(s, data, len, cmd);
  } catch (...) {
    zip_error_set(&s->error, ZIP_ER_MEMORY, 0);
    return -1;
  }
}

zip_int64_t sink_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  return guarded(static_cast<PackageWriter::Sink*>(state), sink_step, data, len, cmd);
}

zip_int64_t spooled_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  return guarded(static_cast<PackageWriter::Spooled*>(state), spooled_step, data, len, cmd);
}

}  // namespace

PackageWriter::PackageWriter() = default;

PackageWriter::~PackageWriter() {
  if (archive_) zip_discard(archive_);
}

Result<void> PackageWriter::open(int fd) {
  sink_ = std::make_unique<Sink>();
  sink_->fd = fd;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_function_create(sink_callback, sink_.get(), &error);
  if (src) {
    archive_ = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive_) zip_source_free(src);
  }
  std::string text = archive_ ? "" : platform::zip_error_text(&error);
  zip_error_fini(&error);
  if (!archive_) return err("无法创建工作簿：" + text);
  return {};
}

Result<void> PackageWriter::archive_error(const std::string& what) {
  int e = sink_ && sink_->sys_errno ? sink_->sys_errno : 0;
  for (const auto& s : spooled_) {
    if (!e && s->sys_errno) e = s->sys_errno;
  }
  if (e) return err(what + platform::os_error_text(e));
  return err(what + platform::zip_archive_error_text(archive_));
}

Result<void> PackageWriter::add_source(const std::string& name, void* source) {
  auto* src = static_cast<zip_source_t*>(source);
  if (!src) return archive_error("无法写入工作簿：");
  zip_int64_t index = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return archive_error("无法写入工作簿：");
  }
  // Every part comes deflated already: the archive takes its bytes as they are.
  if (zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0) {
    return archive_error("无法写入工作簿：");
  }
  return {};
}

Result<void> PackageWriter::add_text(const std::string& name, std::string bytes) {
  // Deflated here like the sheets, so the archive writer only ever copies finished streams.
  auto deflated = deflate_piece(bytes, true);
  if (!deflated) return std::move(deflated).take_error();
  DeflatedPart part;
  part.head = std::move(deflated).value();
  part.plain_size = bytes.size();
  part.crc = crc_of(bytes);
  return add_deflated(name, std::move(part));
}

Result<void> PackageWriter::add_deflated(const std::string& name, DeflatedPart deflated) {
  auto part = std::make_unique<Spooled>();
  static_cast<DeflatedPart&>(*part) = std::move(deflated);
  part->mtime = std::time(nullptr);
  Spooled* state = part.get();
  spooled_.push_back(std::move(part));
  return add_source(name, zip_source_function(archive_, spooled_callback, state));
}

Result<void> PackageWriter::close() {
  if (zip_close(archive_) != 0) {
    auto failed = archive_error("无法写入工作簿：");
    zip_discard(archive_);
    archive_ = nullptr;
    return failed;
  }
  archive_ = nullptr;
  return {};
}

}  // namespace qd::workbook_io::writer
