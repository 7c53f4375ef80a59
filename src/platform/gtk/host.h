// The desktop host on GTK 3 + WebKitGTK: application builder (dialog facility, managed state, setup
// step, command hand-off), the application context, and the main window with its web view. Nothing
// of the toolkit shows through this header.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/gtk/assets.h"
#include "platform/layout_window.h"
#include "platform/result.h"
#include "platform/runtime.h"

namespace qd::platform::gtk {

// One window of the configuration; every field not set here takes the host's default.
struct WindowEntry {
  std::string label = "main";
  std::string url = "index.html";
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool visible = true;
  bool create = true;  // whether the host opens it by itself at start
  bool resizable = true;
  bool decorations = true;
  bool drag_drop = true;  // file drops reach the page as host events, not as browser drop data
  std::optional<std::string> additional_browser_args;
};

struct PackageInfo {
  std::string name;
  std::string description;
  std::string package_name;
  unsigned major = 0, minor = 0, patch = 0;
};

struct Config {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowEntry> windows;
};

struct Context {
  PackageInfo package;
  Config config;
  AssetTable assets;
};

// Builds the application context from the built-in configuration and the asset table.
Result<Context> generated_context(AssetTable assets);

// One command call from the page. `reply` must be called exactly once, from any thread.
struct HostCall {
  std::string name;
  std::string args;
  bool bytes_payload = false;
  std::function<void(bool ok, std::string payload)> reply;
  // A successful answer that is a byte list, handed to the page as a Uint8Array rather than as a
  // JSON array of numbers. Either this or `reply` is called, once, from any thread.
  std::function<void(std::string bytes)> reply_bytes;
  // Makes an answer ready on the calling thread (packed for the page, its hand-over made); what it
  // returns gives it and cannot fail. Either this or the others answers the call.
  std::function<std::function<void()>(bool ok, std::string payload)> ready;
  // Set when the page takes a table in columns: an answer in the texts of json::framed_parts, handed
  // to the page as { tableColumns: [its texts] }. Either this or `reply` is called, once.
  std::function<void(std::string framed)> reply_columns;
};

class App;
using SetupStep = std::function<Result<void>(App&)>;
using InvokeHandler = std::function<void(App&, HostCall)>;

// The running application, as the setup step and the command hand-off see it.
class App {
 public:
  const Config& config() const;
  TaskRuntime& runtime();
  // Builds the web-view window of an entry; the window opens hidden unless the entry is visible.
  Result<LayoutWindow*> build_window(const WindowEntry& entry);

  template <class T>
  T& state() {
    return *static_cast<T*>(state_of(typeid(T)));
  }

  struct Impl;
  explicit App(Impl& impl) : impl_(impl) {}

 private:
  void* state_of(std::type_index type);
  Impl& impl_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  // The native dialogs for the page, and the page's alert and confirm replaced by them.
  Builder& plugin_dialog();
  template <class T>
  Builder& manage(std::unique_ptr<T> state) {
    return manage_any(typeid(T), std::shared_ptr<void>(std::move(state)));
  }
  Builder& setup(SetupStep step);
  Builder& invoke_handler(InvokeHandler handler);

  // Runs the setup step once the event loop is ready, then the loop until the last window closes.
  Result<void> run(Context context);

 private:
  Builder& manage_any(std::type_index type, std::shared_ptr<void> state);
  std::unique_ptr<App::Impl> impl_;
};

}  // namespace qd::platform::gtk
