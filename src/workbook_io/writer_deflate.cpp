#include "workbook_io/writer_deflate.h"

#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/compression.h"

namespace qd::workbook_io::writer {

namespace {

// ISA-L's level 1: large sheets stay fast, and the parts come out a little smaller than zlib's level 1
// made them (bench/compression/figures.md).
constexpr int kLevel = 1;
constexpr size_t kReadSize = size_t{1} << 20;

// Deflates `in` into `out` (replacing it): flushed to a byte boundary, or finished with `last`. The
// deflater and its work memory stay with the thread, so no block pays for setting them up.
bool deflate_into(std::string_view in, std::string& out, bool last) {
  thread_local platform::BlockDeflater deflater(kLevel);
  return deflater.deflate(in, out, last);
}

}  // namespace

uint32_t crc_of(std::string_view bytes) {
  return platform::crc32_of(bytes);
}

uint32_t crc_concat(uint32_t first, uint32_t second, uint64_t second_size) {
  return platform::crc32_concat(first, second, second_size);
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

// Deflates one block on the calling thread, after turning it into its plain bytes where it asks for it.
// A block that cannot be made (memory running out, say) is marked failed: the exception never leaves a
// deflating thread, where it would end the program.
static void deflate_block(DeflateBlock& block) {
  try {
    std::string_view plain = block.input;
    if (block.transform) {
      thread_local std::string text;
      block.transform(block.input, text);
      plain = text;
    }
    block.failed = !deflate_into(plain, block.output, false);
    block.crc = crc_of(plain);
    block.plain_size = plain.size();
  } catch (...) {
    block.failed = true;
  }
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

DeflateSpool::DeflateSpool(DeflatePool& pool, platform::ScratchFile file)
    : pool_(&pool), file_(std::move(file)) {}

Result<void> DeflateSpool::write_front() {
  std::shared_ptr<DeflateBlock> block = std::move(in_flight_.front());
  in_flight_.pop_front();
  pool_->wait(*block);
  if (block->failed) return err("压缩工作表数据失败");
  QD_TRY(file_.write_all(block->output));
  crc_ = crc_concat(crc_, block->crc, block->plain_size);
  plain_size_ += block->plain_size;
  deflated_size_ += block->output.size();
  block->input.clear();
  free_buffers_.push_back(std::move(block->input));
  return {};
}

Result<void> DeflateSpool::append(std::string& bytes, void (*transform)(std::string_view, std::string&)) {
  if (bytes.empty()) return {};
  auto block = std::make_shared<DeflateBlock>();
  block->input = std::move(bytes);
  block->transform = transform;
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

InflateLineReader::~InflateLineReader() = default;

Result<bool> InflateLineReader::fill() {
  if (!inflater_) inflater_ = std::make_unique<platform::RawInflater>();
  // New input only once the inflater has given out everything it holds (it may hold more after
  // filling the output completely).
  if (inflater_->input_left() == 0 && !output_pending_) {
    // The spool holds no final block: its stream ends with its bytes.
    if (offset_ >= size_) return false;
    size_t want = static_cast<size_t>(std::min<uint64_t>(kReadSize, size_ - offset_));
    in_.resize(want);
    ssize_t got = ::pread(fd_, in_.data(), want, static_cast<off_t>(offset_));
    if (got <= 0) return err("无法读取工作表临时文件：" + platform::os_error_text(got < 0 ? errno : EIO));
    offset_ += static_cast<uint64_t>(got);
    inflater_->give(in_.data(), static_cast<size_t>(got));
  }
  size_t old = out_.size();
  out_.resize(old + kReadSize);
  size_t produced = 0;
  auto status = inflater_->inflate(out_.data() + old, kReadSize, produced);
  output_pending_ = produced == kReadSize;
  out_.resize(old + produced);
  if (status == platform::RawInflater::Status::damaged) return err("读取工作表临时文件失败");
  if (status == platform::RawInflater::Status::end) ended_ = true;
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
