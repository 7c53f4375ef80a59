// Shared inside the GTK host only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <vector>

#include "platform/gtk/host.h"

namespace qd::platform::gtk {

class MainWindow;

struct App::Impl {
  Config config;
  AssetTable assets;
  SetupStep setup;
  InvokeHandler invoke;
  bool dialogs = false;
  std::map<std::type_index, std::shared_ptr<void>> states;
  TaskRuntime runtime;
  WebKitWebContext* web_context = nullptr;
  std::unique_ptr<MainWindow> window;
  std::string token;  // known only to the script injected in our main frame
  // Byte-list answers the page has yet to fetch from our scheme, by one-time ticket (bridge.cpp).
  std::map<std::string, std::shared_ptr<const std::string>> byte_answers;
  std::string setup_error;
  bool setup_failed = false;
};

// 128 random bits as hex, from the system's random source.
std::string random_token();

// Where the page fetches a byte-list answer: this path, then the answer's ticket.
inline constexpr std::string_view kByteAnswerPath = "/.bytes/";
// Takes the waiting byte-list answer of a ticket (once); null when there is none.
std::shared_ptr<const std::string> take_byte_answer(App::Impl& app, const std::string& ticket);

// Runs `fn` on the main thread: at once when called there, else from the main loop.
void run_on_main(std::function<void()> fn);
// The same for a call made beforehand: handing it over allocates nothing more.
void run_queued_on_main(std::unique_ptr<std::function<void()>> fn) noexcept;

// JSON text of a string.
std::string json_string(const std::string& text);

class MainWindow : public LayoutWindow {
 public:
  MainWindow(App::Impl& app, const WindowEntry& entry, bool automation);
  ~MainWindow() override;

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  WebKitWebView* view() const { return view_; }
  App::Impl& app() { return app_; }

  // Delivers an event to the page when it listens to it.
  void emit(const std::string& event, const std::string& payload_json);
  int listen(const std::string& event);
  void unlisten(int id);
  bool has_listener(const std::string& event) const;
  // Closes the window without a close request.
  void destroy();

  // LayoutWindow
  Result<std::optional<WorkArea>> current_monitor() override;
  Result<std::optional<WorkArea>> primary_monitor() override;
  Result<PhysicalSize> outer_size() override;
  Result<PhysicalSize> inner_size() override;
  Result<double> scale_factor() override;
  Result<void> set_min_size_physical(uint32_t width, uint32_t height) override;
  Result<void> set_size_physical(uint32_t width, uint32_t height) override;
  Result<void> set_size_logical(double width, double height) override;
  Result<void> set_position_physical(int32_t x, int32_t y) override;
  Result<void> show() override;

  // File drags over the web view (drop.cpp).
  struct Drag {
    bool active = false;
    bool drop_pending = false;
    bool enter_sent = false;
    guint leave_source = 0;
    double x = 0, y = 0;
  };
  Drag drag;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_active(GObject*, GParamSpec*, gpointer self);
  void connect_drops();

  App::Impl& app_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::map<int, std::string> listeners_;
  int next_listener_ = 1;
  bool focused_ = false;
  bool destroyed_ = false;
};

// Wires the web view's security rules (navigation, new windows, context menu, page dialogs).
void secure_web_view(WebKitWebView* view, App::Impl& app, bool developer_tools);
// The injected bridge script and its message handler on the view's content manager.
void install_bridge(WebKitUserContentManager* manager, App::Impl& app);
// Serves the embedded assets on our scheme.
void register_asset_scheme(WebKitWebContext* context, App::Impl& app);

// Host facilities; each answers through `reply(ok, payload)` on the main thread.
using FacilityReply = std::function<void(bool ok, std::string payload)>;
void open_file_dialog(MainWindow& window, JSCValue* args, FacilityReply reply);
void save_file_dialog(MainWindow& window, JSCValue* args, FacilityReply reply);
void message_dialog(MainWindow& window, JSCValue* args, FacilityReply reply);
// A message box that answers nothing (the page's alert).
void show_message(GtkWindow* parent, const std::string& message);

// Reading the facility arguments.
std::optional<std::string> string_member(JSCValue* object, const char* name);
std::optional<bool> bool_member(JSCValue* object, const char* name);
std::optional<double> number_member(JSCValue* object, const char* name);

}  // namespace qd::platform::gtk
