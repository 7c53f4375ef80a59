// Start-up: the application builder with the dialog facility, the shared state, the setup step that
// builds and lays out the main window, and the command hand-off; the application context is built on
// a thread of its own with an 8 MiB stack; then the event loop runs on the main thread.
#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include "commands/dispatch.h"
#include "comparison/app_state.h"
#include "examples.h"
#include "platform/big_allocator.h"
#include "platform/gtk/host.h"
#include "window_layout.h"

#ifndef QUANDREL_SOURCE_ROOT
#define QUANDREL_SOURCE_ROOT ""
#endif
#ifndef QUANDREL_BUILD_BIN_DIR
#define QUANDREL_BUILD_BIN_DIR ""
#endif

namespace {

namespace gtk = qd::platform::gtk;
namespace fs = std::filesystem;

constexpr size_t kContextStack = 8u * 1024u * 1024u;
// How long the closed program waits for the commands still running.
constexpr std::chrono::milliseconds kEndWait{250};

[[noreturn]] void stop(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::exit(101);
}

struct ContextJob {
  gtk::AssetTable assets;
  std::optional<qd::Result<gtk::Context>> result;
};

void* build_context(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->result.emplace(gtk::generated_context(job->assets));
  return nullptr;
}

gtk::Context build_context_on_thread(gtk::AssetTable assets) {
  ContextJob job{assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, build_context, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) stop(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "create-context");
  pthread_join(thread, nullptr);
  if (!job.result || !job.result->ok())
    stop("failed to create the generated context: " +
         (job.result ? job.result->error() : std::string("no result")));
  return std::move(*job.result).value();
}

// The folder that holds "examples", found from the program's own location.
qd::Result<fs::path> resource_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return qd::err("无法确定资源目录");
  return qd::app::find_resource_dir(exe, QUANDREL_BUILD_BIN_DIR, QUANDREL_SOURCE_ROOT);
}

qd::Result<void> setup_main_window(gtk::App& app) {
  gtk::WindowEntry entry = app.config().windows.front();
  const double width = entry.width, height = entry.height;
  const double min_width = entry.min_width.value_or(qd::app::kDefaultMinWidth);
  const double min_height = entry.min_height.value_or(qd::app::kDefaultMinHeight);
  // The layout step sets the minimum itself, in physical pixels; the window stays hidden until then.
  entry.min_width.reset();
  entry.min_height.reset();
  entry.visible = false;
  if (auto args = qd::app::test_browser_args(std::getenv(qd::app::kTestSwitchVariable)))
    entry.additional_browser_args = *args;
  auto window = app.build_window(entry);
  if (!window) return std::move(window).take_error();
  return qd::app::apply_initial_window_layout(**window, width, height, min_width, min_height);
}

}  // namespace

int main() {
  qd::platform::return_large_blocks();
  gtk::Builder builder;
  builder.plugin_dialog();
  builder.manage(qd::comparison::default_app_state());
  builder.setup(setup_main_window);
  // The command interface's view of the application, made once on the first call and kept: blocking
  // commands refer to it after their call has returned.
  std::unique_ptr<qd::commands::App> commands_app;
  builder.invoke_handler([&commands_app](gtk::App& app, gtk::HostCall host_call) {
    if (!commands_app)
      commands_app.reset(
          new qd::commands::App{app.state<qd::comparison::AppState>(), resource_dir, app.runtime()});
    qd::commands::Call call{std::move(host_call.name), std::move(host_call.args), host_call.bytes_payload,
                            host_call.reply,           host_call.reply_bytes,     host_call.ready,
                            host_call.reply_columns};
    const std::string name = call.name;
    if (!qd::commands::dispatch_command(*commands_app, call))
      host_call.reply(false, qd::commands::not_found_message(name));
  });
  gtk::Context context = build_context_on_thread(gtk::embedded_assets());
  auto ran = builder.run(std::move(context));
  if (!ran.ok()) stop("Quandrel启动失败: " + ran.error());
  // The window is closed. A command still running is given a moment to stop; one that a file system
  // never answers would hold the program's end for ever, so the program ends without waiting for it.
  if (commands_app &&
      !qd::commands::stop_commands(*commands_app, std::chrono::steady_clock::now() + kEndWait)) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}
