#include "workbook_io/writer_deflate.h"

#include <sched.h>
#include <unistd.h>
#include <zlib.h>
#include <algorithm>
#include <cerrno>
#include <system_error>

namespace qd::workbook_io::writer {

namespace {

// Level 1: large sheets stay fast and XML still shrinks to a small part of its size.
constexpr int kLevel = 1;
constexpr size_t kReadSize = size_t{1} << 20;

// One deflate stream per thread, reset for every block.
struct ThreadDeflater {
  z_stream z{};
  bool ready = false;
  ThreadDeflater() { ready = deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~ThreadDeflater() {
    if (ready) deflateEnd(&z);
  }
};

// Deflates `in` into `out` (replacing it): flushed to a byte boundary, or finished with `last`. The
// work buffer stays with the thread, so no block pays for clearing a fresh one.
bool deflate_into(std::string_view in, std::string& out, bool last) {
  thread_local ThreadDeflater d;
  thread_local std::string work;
  if (!d.ready || deflateReset(&d.z) != Z_OK) return false;
  size_t need = deflateBound(&d.z, in.size()) + 64;
  if (work.size() < need) work.resize(need);
  d.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  d.z.avail_in = static_cast<uInt>(in.size());
  size_t produced = 0;
  while (true) {
    d.z.next_out = reinterpret_cast<Bytef*>(work.data() + produced);
    d.z.avail_out = static_cast<uInt>(work.size() - produced);
    int rc = deflate(&d.z, last ? Z_FINISH : Z_SYNC_FLUSH);
    produced = work.size() - d.z.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    if (d.z.avail_in == 0 && d.z.avail_out != 0 && !last) break;
    work.resize(work.size() * 2);
  }
  out.assign(work.data(), produced);
  return true;
}

}  // namespace

uint32_t crc_of(std::string_view bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  const auto* p = reinterpret_cast<const Bytef*>(bytes.data());
  size_t left = bytes.size();
  while (left > 0) {
    uInt n = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
    crc = crc32(crc, p, n);
    p += n;
    left -= n;
  }
  return static_cast<uint32_t>(crc);
}

uint32_t crc_concat(uint32_t first, uint32_t second, uint64_t second_size) {
  return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(second_size)));
}

Result<std::string> deflate_piece(std::string_view bytes, bool last) {
  std::string out;
  if (!deflate_into(bytes, out, last)) return err("压缩工作表数据失败");
  return out;
}

// ---- DeflatePool -----------------------------------------------------------------------------------

DeflatePool::~DeflatePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (auto& t : threads_) t.join();
}

size_t DeflatePool::threads() const {
  // The processors this process may run on, less one for the thread that builds the XML.
  static const size_t count = [] {
    cpu_set_t set;
    size_t cores = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) cores = static_cast<size_t>(CPU_COUNT(&set));
    if (cores == 0) cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 8);
  }();
  return count;
}

// Deflates one block on the calling thread.
static void deflate_block(DeflateBlock& block) {
  block.failed = !deflate_into(block.input, block.output, false);
  block.crc = crc_of(block.input);
}

void DeflatePool::run(std::shared_ptr<DeflateBlock> block) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (threads_.empty() && !inline_) {
      size_t n = threads();
      try {
        for (size_t i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
      } catch (const std::system_error&) {
        // No thread to be had: the blocks are deflated where they are written.
        inline_ = threads_.empty();
      }
    }
    if (!inline_) queue_.push_back(std::move(block));
  }
  if (block) {
    deflate_block(*block);
    block->done.store(true, std::memory_order_release);
    return;
  }
  work_.notify_one();
}

void DeflatePool::wait(const DeflateBlock& block) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!block.done.load(std::memory_order_acquire)) {
    if (queue_.empty()) {
      done_.wait(lock);
      continue;
    }
    // Rather than idle, the waiting thread deflates a queued block itself.
    std::shared_ptr<DeflateBlock> other = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    deflate_block(*other);
    lock.lock();
    other->done.store(true, std::memory_order_release);
    done_.notify_all();
  }
}

void DeflatePool::loop() {
  while (true) {
    std::shared_ptr<DeflateBlock> block;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      block = std::move(queue_.front());
      queue_.pop_front();
    }
    deflate_block(*block);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      block->done.store(true, std::memory_order_release);
    }
    done_.notify_all();
  }
}

// ---- DeflateSpool ----------------------------------------------------------------------------------

DeflateSpool::DeflateSpool(DeflatePool& pool, platform::TempFile file)
    : pool_(&pool), file_(std::move(file)) {}

Result<void> DeflateSpool::write_front() {
  std::shared_ptr<DeflateBlock> block = std::move(in_flight_.front());
  in_flight_.pop_front();
  pool_->wait(*block);
  if (block->failed) return err("压缩工作表数据失败");
  QD_TRY(file_.write_all(block->output));
  crc_ = crc_concat(crc_, block->crc, block->input.size());
  plain_size_ += block->input.size();
  deflated_size_ += block->output.size();
  block->input.clear();
  free_buffers_.push_back(std::move(block->input));
  return {};
}

Result<void> DeflateSpool::append(std::string& bytes) {
  if (bytes.empty()) return {};
  auto block = std::make_shared<DeflateBlock>();
  block->input = std::move(bytes);
  if (!free_buffers_.empty()) {
    bytes = std::move(free_buffers_.back());
    free_buffers_.pop_back();
  } else {
    bytes = std::string();
    bytes.reserve(block->input.capacity());
  }
  pool_->run(block);
  in_flight_.push_back(std::move(block));
  // Keep a few blocks per thread in flight; write the finished ones in order.
  const size_t limit = 2 * pool_->threads() + 2;
  while (!in_flight_.empty() &&
         (in_flight_.size() > limit || in_flight_.front()->done.load(std::memory_order_acquire))) {
    QD_TRY(write_front());
  }
  return {};
}

Result<void> DeflateSpool::finish() {
  while (!in_flight_.empty()) QD_TRY(write_front());
  free_buffers_.clear();
  return {};
}

// ---- InflateLineReader -----------------------------------------------------------------------------

InflateLineReader::InflateLineReader(int fd, uint64_t deflated_size) : fd_(fd), size_(deflated_size) {}

InflateLineReader::~InflateLineReader() {
  if (stream_) {
    inflateEnd(static_cast<z_stream*>(stream_));
    delete static_cast<z_stream*>(stream_);
  }
}

Result<bool> InflateLineReader::fill() {
  if (!stream_) {
    auto* z = new z_stream{};
    if (inflateInit2(z, -15) != Z_OK) {
      delete z;
      return err("读取工作表临时文件失败");
    }
    stream_ = z;
  }
  auto* z = static_cast<z_stream*>(stream_);
  // New input only once zlib has given out everything it holds (it may hold more after filling the
  // output completely).
  if (z->avail_in == 0 && !output_pending_) {
    if (offset_ >= size_) return false;
    size_t want = static_cast<size_t>(std::min<uint64_t>(kReadSize, size_ - offset_));
    in_.resize(want);
    ssize_t got = ::pread(fd_, in_.data(), want, static_cast<off_t>(offset_));
    if (got <= 0) return err("无法读取工作表临时文件：" + platform::os_error_text(got < 0 ? errno : EIO));
    offset_ += static_cast<uint64_t>(got);
    z->next_in = reinterpret_cast<Bytef*>(in_.data());
    z->avail_in = static_cast<uInt>(got);
  }
  size_t old = out_.size();
  out_.resize(old + kReadSize);
  z->next_out = reinterpret_cast<Bytef*>(out_.data() + old);
  z->avail_out = static_cast<uInt>(kReadSize);
  int rc = inflate(z, Z_NO_FLUSH);
  output_pending_ = z->avail_out == 0;
  out_.resize(old + kReadSize - z->avail_out);
  if (rc == Z_STREAM_END)
    ended_ = true;
  else if (rc != Z_OK && rc != Z_BUF_ERROR)
    return err("读取工作表临时文件失败");
  return true;
}

Result<bool> InflateLineReader::next(std::string_view& line) {
  while (true) {
    size_t nl = out_.find('\n', pos_);
    if (nl != std::string::npos) {
      line = std::string_view(out_).substr(pos_, nl - pos_);
      pos_ = nl + 1;
      return true;
    }
    if (ended_) return false;
    out_.erase(0, pos_);
    pos_ = 0;
    auto more = fill();
    if (!more) return std::move(more).take_error();
    if (!*more) return false;
  }
}

}  // namespace qd::workbook_io::writer
