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
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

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
  if (ok) line += payload;
  else qd::json::put_string(line, payload);
  line += "}\n";
  std::lock_guard<std::mutex> l(g_mutex);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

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
  qd::commands::App app{*state, [resource_dir]() -> qd::Result<std::filesystem::path> {
                          if (!std::filesystem::is_directory(resource_dir))
                            return qd::err("resource directory not found: " + resource_dir.string());
                          return resource_dir;
                        },
                        runtime};

  std::string line;
  size_t id = 0;
  while (std::getline(std::cin, line)) {
    ++id;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool detached = !line.empty() && line[0] == '&';
    if (detached) line.erase(0, 1);
    size_t tab = line.find('\t');
    qd::commands::Call call;
    call.name = line.substr(0, tab);
    call.args = tab == std::string::npos ? std::string() : line.substr(tab + 1);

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
