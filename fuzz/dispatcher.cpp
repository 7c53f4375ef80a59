// The dispatcher fed command lines against a loaded state: each input line is one call, NAME, a tab
// and the JSON argument object, answered before the next line is read. Every input starts from a new
// state with both sides loaded from small workbooks (left.xlsx, right.xlsx; a.txt is there too). The
// harness works in its scratch folder, and whatever the calls write stays in it: arguments holding a
// slash (raw or escaped) are not sent, nor is the call that opens the web site. In the arguments "$D"
// stands for the scratch folder with its slash, and "$L" and "$R" for the fingerprints of left.xlsx
// and right.xlsx, so that calls that want an absolute path or a source's fingerprint get through;
// "/.." after the substitution is not sent either.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatch.h"
#include "engine/sheet_model.h"
#include "fuzz/support.h"
#include "fuzz/xlsx_common.h"
#include "records/json_reader.h"
#include "records/json_writer.h"
#include "support/xlsx_fixture.h"
#include "workbook_io/xlsx_reader.h"

#ifndef QUANDREL_SOURCE_ROOT
#define QUANDREL_SOURCE_ROOT "."
#endif

namespace {

using namespace qd;

constexpr size_t kMaxCalls = 48;

platform::TaskRuntime& runtime() {
  static platform::TaskRuntime r;
  return r;
}

std::string rows_xml(const char* const* rows, size_t count) {
  std::string xml;
  for (size_t r = 0; r < count; ++r) xml += rows[r];
  return xml;
}

std::map<std::string, std::string>& fixtures() {
  static std::map<std::string, std::string> bytes;
  return bytes;
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The scratch folder as it was before the input: the fixtures as written, nothing else.
void write_fixtures() {
  const char* left[] = {
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>编号</t></is></c><c r="B1" t="inlineStr"><is><t>名称</t></is></c><c r="C1" t="inlineStr"><is><t>数量</t></is></c></row>)",
      R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="inlineStr"><is><t>甲</t></is></c><c r="C2"><v>10</v></c></row>)",
      R"(<row r="3"><c r="A3"><v>2</v></c><c r="B3" t="inlineStr"><is><t>乙</t></is></c><c r="C3"><f>C2*2</f><v>20</v></c></row>)",
      R"(<row r="4"><c r="A4"><v>3</v></c><c r="B4" t="inlineStr"><is><t>丙</t></is></c><c r="C4"><v>0.5</v></c></row>)"};
  const char* right[] = {
      R"(<row r="1"><c r="A1" t="inlineStr"><is><t>编号</t></is></c><c r="B1" t="inlineStr"><is><t>名称</t></is></c><c r="C1" t="inlineStr"><is><t>数量</t></is></c></row>)",
      R"(<row r="2"><c r="A2"><v>1</v></c><c r="B2" t="inlineStr"><is><t>甲</t></is></c><c r="C2"><v>11</v></c></row>)",
      R"(<row r="3"><c r="A3"><v>3</v></c><c r="B3" t="inlineStr"><is><t>丙</t></is></c><c r="C3"><v>0.50</v></c></row>)",
      R"(<row r="5"><c r="A5"><v>4</v></c><c r="B5" t="b"><v>1</v></c></row>)"};
  test::write_xlsx(fuzz::scratch() / "left.xlsx",
                   test::minimal_workbook(test::sheet_xml(
                       rows_xml(left, 4), R"(<mergeCells><mergeCell ref="B4:C4"/></mergeCells>)")));
  test::write_xlsx(fuzz::scratch() / "right.xlsx",
                   test::minimal_workbook(test::sheet_xml(rows_xml(right, 4))));
  fuzz::put_file("a.txt", "第一行\r\n第二行\r\n");
  for (const char* name : {"left.xlsx", "right.xlsx", "a.txt"})
    fixtures()[name] = read_file(fuzz::scratch() / name);
}

void restore_scratch() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(fuzz::scratch(), ec)) {
    if (!fixtures().count(e.path().filename().string())) std::filesystem::remove_all(e.path(), ec);
  }
  for (const auto& [name, bytes] : fixtures()) {
    if (read_file(fuzz::scratch() / name) != bytes) fuzz::put_file(name, bytes);
  }
}

// Starts every thread the runtime's pool may grow to, before the first input. LeakSanitizer does not
// look into a live thread that got the id of an ended thread of the same process (it finds the ended
// thread's record under that id and skips the thread): once this process has started more threads
// than the system has ids (kernel.pid_max, 32768 here; every load starts reader threads), a pool
// thread started then has its thread-local slot block, which nothing else points to, reported as
// leaked. A thread started now keeps its id while it lives.
void start_every_pool_thread() {
  constexpr size_t kThreads = platform::BlockingPool::kDefaultMaxThreads;
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    size_t started = 0, done = 0;
  };
  auto gate = std::make_shared<Gate>();
  for (size_t i = 0; i < kThreads; ++i) {
    runtime().blocking().submit(
        [gate]() -> Result<std::string> {
          std::unique_lock l(gate->mutex);
          ++gate->started;
          gate->cv.notify_all();
          gate->cv.wait_for(l, std::chrono::seconds(10), [&] { return gate->started == kThreads; });
          return std::string();
        },
        [gate](Result<std::string>) {
          std::lock_guard l(gate->mutex);
          ++gate->done;
          gate->cv.notify_all();
        });
  }
  std::unique_lock l(gate->mutex);
  gate->cv.wait(l, [&] { return gate->done == kThreads; });
  fuzz::require(runtime().blocking().thread_count() == kThreads, "every pool thread is started");
}

// One call, answered before it returns.
std::string call(commands::App& app, std::string name, std::string args) {
  auto answer = std::make_shared<std::promise<std::string>>();
  auto done = answer->get_future();
  commands::Call c;
  c.name = std::move(name);
  c.args = std::move(args);
  c.reply = [answer](bool ok, std::string payload) { answer->set_value((ok ? "ok:" : "err:") + payload); };
  if (!commands::dispatch_command(app, c)) return "err:" + commands::not_found_message(c.name);
  return done.get();
}

// QD_FUZZ_TRACE=1 prints every call and the start of its answer, to see what a corpus file reaches.
bool trace() {
  static const bool on = std::getenv("QD_FUZZ_TRACE") != nullptr;
  return on;
}

std::string& fingerprint(char side) {
  static std::string left, right;
  return side == 'L' ? left : right;
}

bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The arguments as sent, or none when they could name a file outside the scratch folder.
std::optional<std::string> sendable(std::string_view name, std::string_view args) {
  if (name == "open_official_website" || has(args, "/") || has(args, "\\u002f") || has(args, "\\u002F"))
    return std::nullopt;
  std::string out;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == '$' && i + 1 < args.size() &&
        (args[i + 1] == 'D' || args[i + 1] == 'L' || args[i + 1] == 'R')) {
      out += args[i + 1] == 'D' ? fuzz::scratch().string() + "/" : fingerprint(args[i + 1]);
      ++i;
    } else {
      out += args[i];
    }
  }
  if (has(out, "/..")) return std::nullopt;
  return out;
}

std::string fingerprint_of(const char* file) {
  auto f = workbook_io::stream_fingerprint((fuzz::scratch() / file).string());
  fuzz::require(f.ok(), "the fixture has a fingerprint");
  return *f;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::tune_reader_for_fuzzing();
  // Paths on the command line are made absolute before the harness moves into its scratch folder.
  for (int i = 1; i < *argc; ++i) {
    std::string a = (*argv)[i];
    std::string prefix;
    if (a.rfind("-artifact_prefix=", 0) == 0 || a.rfind("-exact_artifact_path=", 0) == 0 ||
        a.rfind("-dict=", 0) == 0) {
      prefix = a.substr(0, a.find('=') + 1);
      a = a.substr(prefix.size());
    } else if (!a.empty() && a[0] == '-') {
      continue;
    }
    if (a.empty() || a[0] == '/') continue;
    const bool folder = a.back() == '/';
    std::string absolute = (std::filesystem::current_path() / a).lexically_normal().string();
    if (folder && absolute.back() != '/') absolute += '/';
    (*argv)[i] = strdup((prefix + absolute).c_str());
  }
  if (chdir(fuzz::scratch().c_str()) != 0) std::abort();
  write_fixtures();
  start_every_pool_thread();
  fingerprint('L') = fingerprint_of("left.xlsx");
  fingerprint('R') = fingerprint_of("right.xlsx");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto state = comparison::default_app_state();
  commands::App app{*state,
                    [] { return Result<std::filesystem::path>(std::filesystem::path(QUANDREL_SOURCE_ROOT)); },
                    runtime()};
  fuzz::require(
      call(app, "load_book", R"({"side":"left","path":"left.xlsx","sheet":null})").rfind("ok:", 0) == 0,
      "the left fixture loads");
  fuzz::require(call(app, "load_book", R"({"side":"right","path":"right.xlsx"})").rfind("ok:", 0) == 0,
                "the right fixture loads");

  std::string_view lines(reinterpret_cast<const char*>(data), size);
  for (size_t calls = 0; !lines.empty() && calls < kMaxCalls; ++calls) {
    const size_t end = lines.find('\n');
    std::string_view line = lines.substr(0, end);
    lines.remove_prefix(end == std::string_view::npos ? lines.size() : end + 1);
    const size_t tab = line.find('\t');
    const std::string_view name = line.substr(0, tab);
    const std::string_view args = tab == std::string_view::npos ? std::string_view() : line.substr(tab + 1);
    auto sent = sendable(name, args);
    if (!sent) continue;
    const std::string answer = call(app, std::string(name), *sent);
    if (trace())
      std::fprintf(stderr, "%.*s -> %.300s\n", static_cast<int>(name.size()), name.data(), answer.c_str());
    if (answer.rfind("ok:", 0) == 0) {
      std::string_view json = std::string_view(answer).substr(3);
      const std::string plain =
          json::is_shared_form(json) ? json::expand_shared_form(json) : std::string(json);
      auto valid = json::validate(plain);
      fuzz::require(valid.ok(), "every answer is one JSON value", std::string(name) + ": " + plain);
    }
  }
  restore_scratch();
  // With the state gone, the only slot blocks left are those a live thread still carves from: at
  // most one for each thread of the runtime and this one.
  state.reset();
  const size_t threads = runtime().blocking().thread_count() + 2 + 1;
  if (trace())
    std::fprintf(stderr, "slot blocks held: %zu (threads %zu)\n", engine::detail::slot_blocks_held(),
                 threads);
  fuzz::require(engine::detail::slot_blocks_held() <= threads, "no slot block outlives the state");
  return 0;
}
