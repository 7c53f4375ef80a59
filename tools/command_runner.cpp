// Drives the real dispatcher, state and pool from the command line (integration tests, benchmarks,
// manual checks).
//
//   command_runner [--resource-dir DIR]
//
// Standard input: one call per line, NAME<TAB>ARGS (ARGS is the raw JSON text of the argument object;
// empty means no arguments). A line starting with '&' is dispatched without waiting for its answer;
// any other line waits for its own answer before the next line is read.
// Standard output: one line per answer as it arrives, {"id":N,"ok":RESULT} or {"id":N,"err":"MESSAGE"},
// N being the 1-based input line number. At end of input it waits for every outstanding answer and
// exits 0.
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "commands/dispatch.h"
#include "records/json_writer.h"

#ifndef QUANDREL_SOURCE_ROOT
#define QUANDREL_SOURCE_ROOT "."
#endif

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
size_t g_outstanding = 0;

void emit(size_t id, bool ok, const std::string& payload) {
  std::string line = "{\"id\":" + std::to_string(id) + (ok ? ",\"ok\":" : ",\"err\":");
  std::lock_guard<std::mutex> l(g_mutex);
  if (ok && qd::json::is_shared_form(payload)) {
    // Written out piece by piece: its plain JSON text may be far larger than the answer.
    std::fwrite(line.data(), 1, line.size(), stdout);
    qd::json::expand_shared_form(
        payload, [](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
    line = "}\n";
  } else {
    if (ok)
      line += payload;
    else
      qd::json::put_string(line, payload);
    line += "}\n";
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Standard input split into lines, read in large blocks straight from the descriptor into one buffer
// that grows in place (realloc moves large blocks by remapping, not copying): an argument line of tens
// of megabytes is read once and copied once, into the call.
// Large buffers are filled once from start to end: huge pages save most of their page faults.
void advise_huge_pages(void* data, size_t size) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

class LineReader {
 public:
  LineReader() = default;
  ~LineReader() { std::free(data_); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line without its '\n' (a last line without one counts), valid until the next call;
  // false at end of input.
  bool next(std::string_view& line) {
    size_t scanned = begin_;
    for (;;) {
      const void* nl = end_ > scanned ? std::memchr(data_ + scanned, '\n', end_ - scanned) : nullptr;
      if (nl) {
        const size_t at = static_cast<size_t>(static_cast<const char*>(nl) - data_);
        line = std::string_view(data_ + begin_, at - begin_);
        begin_ = at + 1;
        return true;
      }
      scanned = end_;
      if (eof_) {
        if (begin_ == end_) return false;
        line = std::string_view(data_ + begin_, end_ - begin_);
        begin_ = end_;
        return true;
      }
      if (cap_ - end_ < kBlock) {
        // Room for a whole block: the consumed lines go first, then the buffer doubles.
        if (begin_ > 0) {
          std::memmove(data_, data_ + begin_, end_ - begin_);
          end_ -= begin_;
          scanned -= begin_;
          begin_ = 0;
        }
        if (cap_ - end_ < kBlock) {
          const size_t want = std::max(cap_ * 2, end_ + kBlock);
          char* grown = static_cast<char*>(std::realloc(data_, want));
          if (!grown) {
            std::fprintf(stderr, "command_runner: input line too long for memory\n");
            std::exit(1);
          }
          data_ = grown;
          cap_ = want;
          advise_huge_pages(data_, cap_);
        }
      }
      const ssize_t n = ::read(STDIN_FILENO, data_ + end_, cap_ - end_);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        eof_ = true;
      else
        end_ += static_cast<size_t>(n);
    }
  }

 private:
  static constexpr size_t kBlock = size_t{1} << 20;
  char* data_ = nullptr;
  size_t cap_ = 0;
  size_t begin_ = 0;  // start of the unread part
  size_t end_ = 0;    // end of the bytes read
  bool eof_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path resource_dir = QUANDREL_SOURCE_ROOT;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--resource-dir" && i + 1 < argc) {
      resource_dir = argv[++i];
    } else {
      std::fprintf(stderr, "usage: command_runner [--resource-dir DIR] < calls (NAME<TAB>ARGS per line)\n");
      return 2;
    }
  }

  auto state = qd::comparison::default_app_state();
  qd::platform::TaskRuntime runtime;
  qd::commands::App app{*state,
                        [resource_dir]() -> qd::Result<std::filesystem::path> {
                          if (!std::filesystem::is_directory(resource_dir))
                            return qd::err("resource directory not found: " + resource_dir.string());
                          return resource_dir;
                        },
                        runtime};

  LineReader input;
  std::string_view line;
  size_t id = 0;
  while (input.next(line)) {
    ++id;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    bool detached = !line.empty() && line[0] == '&';
    if (detached) line.remove_prefix(1);
    size_t tab = line.find('\t');
    qd::commands::Call call;
    call.name = std::string(line.substr(0, tab));
    if (tab != std::string_view::npos) {
      const std::string_view args = line.substr(tab + 1);
      call.args.reserve(args.size());
      advise_huge_pages(call.args.data(), call.args.capacity());
      call.args.assign(args);
    }

    auto done = std::make_shared<bool>(false);
    {
      std::lock_guard<std::mutex> l(g_mutex);
      ++g_outstanding;
    }
    call.reply = [id, done](bool ok, std::string payload) {
      emit(id, ok, payload);
      std::lock_guard<std::mutex> l(g_mutex);
      *done = true;
      --g_outstanding;
      g_cv.notify_all();
    };
    std::string name = call.name;
    if (!qd::commands::dispatch_command(app, call)) call.reply(false, qd::commands::not_found_message(name));
    if (!detached) {
      std::unique_lock<std::mutex> l(g_mutex);
      g_cv.wait(l, [&] { return *done; });
    }
  }
  std::unique_lock<std::mutex> l(g_mutex);
  g_cv.wait(l, [] { return g_outstanding == 0; });
  return 0;
}
