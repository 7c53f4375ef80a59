// Deflating the sheet spools on several threads: the sheet XML is cut into blocks of about 1 MiB, each
// block is deflated on its own (ending byte-aligned, not final) by a pool of threads, and the results
// are written to the spool file in order. The concatenation, closed by a final block, is one valid
// deflate stream that goes into the package as it is. Memory stays bounded: only a few blocks are in
// flight at any time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/compression.h"
#include "platform/files.h"
#include "platform/result.h"

namespace qd::workbook_io::writer {

struct DeflateBlock {
  std::string input;
  // When set, turns `input` into the plain bytes to deflate (on the deflating thread); otherwise
  // `input` is deflated as it is.
  void (*transform)(std::string_view input, std::string& plain) = nullptr;
  std::string output;
  uint64_t plain_size = 0;  // bytes deflated
  uint32_t crc = 0;         // of the bytes deflated
  bool failed = false;
  std::atomic<bool> done{false};  // set (release) once output, crc and failed are final
};

// The threads of one workbook; they start with the first block.
class DeflatePool {
 public:
  DeflatePool() = default;
  ~DeflatePool();
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  void run(std::shared_ptr<DeflateBlock> block);
  void wait(const DeflateBlock& block);
  size_t threads() const;

 private:
  void loop();
  mutable std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<DeflateBlock>> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
  bool inline_ = false;  // no thread could be started
};

// A spool file holding deflated blocks in order: plain bytes in, a raw deflate stream without its final
// block on disk.
class DeflateSpool {
 public:
  DeflateSpool(DeflatePool& pool, platform::ScratchFile file);

  // Hands `bytes` over as the next block, to be turned into its plain bytes by `transform` when one is
  // given; `bytes` comes back as an empty buffer to fill again.
  Result<void> append(std::string& bytes, void (*transform)(std::string_view, std::string&) = nullptr);
  // Waits for every block and writes it.
  Result<void> finish();

  int fd() const { return file_.fd(); }
  uint64_t plain_size() const { return plain_size_; }
  uint64_t deflated_size() const { return deflated_size_; }
  uint32_t crc() const { return crc_; }

 private:
  Result<void> write_front();

  DeflatePool* pool_;
  platform::ScratchFile file_;
  std::deque<std::shared_ptr<DeflateBlock>> in_flight_;
  std::vector<std::string> free_buffers_;
  uint64_t plain_size_ = 0;
  uint64_t deflated_size_ = 0;
  uint32_t crc_ = 0;
};

// Deflates a small piece at once: byte-aligned and not final, or, with `last`, ending the stream.
Result<std::string> deflate_piece(std::string_view bytes, bool last);
uint32_t crc_of(std::string_view bytes);
uint32_t crc_concat(uint32_t first, uint32_t second, uint64_t second_size);

// Reads the plain text of a deflated spool back, one line (one sheet row) at a time.
class InflateLineReader {
 public:
  InflateLineReader(int fd, uint64_t deflated_size);
  ~InflateLineReader();
  InflateLineReader(const InflateLineReader&) = delete;
  InflateLineReader& operator=(const InflateLineReader&) = delete;

  // The next line without its newline; false at the end. The view lasts until the next call.
  Result<bool> next(std::string_view& line);

 private:
  Result<bool> fill();
  int fd_;
  uint64_t size_;
  uint64_t offset_ = 0;
  std::unique_ptr<platform::RawInflater> inflater_;
  std::string in_;
  std::string out_;
  size_t pos_ = 0;
  bool ended_ = false;
  bool output_pending_ = false;
};

}  // namespace qd::workbook_io::writer
