/*
 * Starts the GTK program and owns its single main window. Builder collects the setup step, the
 * invoke handler, managed state and the dialog switch into an App::Impl. run then sets the locale
 * and language, initializes GTK, makes the session token and default icon, queues the setup step
 * and enters the main loop. The setup step runs from the idle queue while the loop is live; on
 * failure it hides the window, quits the loop, and run returns its message. build_window makes the
 * web context once, after setting the environment switches that the context and its web process
 * read at start.
 */
#include <sys/random.h>

#include <clocale>
#include <cstdio>

#include "platform/gtk/internal.h"
#include "platform/gtk/policy.h"
#include "records/json_writer.h"

namespace qd::platform::gtk {
namespace {

// Idle callback for run_queued_on_main: runs the closure once. The closure is freed by
// drop_queued, which GLib calls as the destroy notify once the source is removed.
gboolean run_queued(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}
void drop_queued(gpointer data) {
  // The destroy notify also runs when the source is never dispatched, so a queued closure is freed
  // either way.
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

// 128 random bits as hex.
std::string random_token() {
  unsigned char bytes[16];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked, so it is called again for the remainder; only a
  // positive count advances the position.
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string t;
  // Each byte becomes two characters, high nibble first: 0xA7 gives "a7", so the token is always
  // 32 characters.
  for (unsigned char b : bytes) {
    t += hex[b >> 4];
    t += hex[b & 15];
  }
  return t;
}

namespace {

// "--remote-debugging-port=N" asks for the engine's remote automation on that loopback port.
std::optional<std::string> automation_address(const std::optional<std::string>& args) {
  if (!args) return std::nullopt;
  constexpr std::string_view kFlag = "--remote-debugging-port=";
  const std::string& a = *args;
  const size_t at = a.find(kFlag);
  if (at == std::string::npos) return std::nullopt;
  std::string port;
  // Takes only the digits directly after the flag and stops at the first non-digit:
  // "--remote-debugging-port=9222 --x" gives "9222".
  for (size_t i = at + kFlag.size(); i < a.size() && a[i] >= '0' && a[i] <= '9'; ++i) port += a[i];
  // No digits, or more than five, means no automation; the address built is always on the loopback
  // interface.
  if (port.empty() || port.size() > 5) return std::nullopt;
  return "127.0.0.1:" + port;
}

// An automation session is given the existing main window's view rather than a new one; with no
// window it gets null.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer impl) {
  auto* app = static_cast<App::Impl*>(impl);
  return app->window ? app->window->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer impl) {
  auto* app = static_cast<App::Impl*>(impl);
  // Names the program to the automation client, then connects the view provider so the client's
  // view requests are served by the main window.
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quandrel");
  webkit_application_info_set_version(info, 0, 6, 5);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), app);
}

void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
  // The page never downloads anything: files are written by the back end only.
  webkit_download_cancel(download);
}

// The icon of every window that sets none; without it start-up goes on.
void set_default_icon() {
  // The bytes are empty when the program was linked without an icon; decoding is then skipped and
  // the warning reads "empty".
  const IconBytes icon = embedded_window_icon();
  // The stream reads the linked data in place with no free function, since those bytes last for
  // the whole program.
  GInputStream* stream =
      g_memory_input_stream_new_from_data(icon.data, static_cast<gssize>(icon.size), nullptr);
  GError* error = nullptr;
  GdkPixbuf* pixbuf = icon.size ? gdk_pixbuf_new_from_stream(stream, nullptr, &error) : nullptr;
  g_object_unref(stream);
  if (pixbuf) {
    gtk_window_set_default_icon(pixbuf);
    g_object_unref(pixbuf);
  } else {
    g_warning("the window icon could not be loaded: %s", error ? error->message : "empty");
  }
  if (error) g_error_free(error);
}

gboolean run_setup(gpointer data) {
  // Wraps the shared Impl in an App handle and runs the setup step once, from the first idle turn.
  // With no step, a default Result<void> stands in for its result.
  auto* impl = static_cast<App::Impl*>(data);
  App app(*impl);
  auto r = impl->setup ? impl->setup(app) : Result<void>();
  // The error is kept for run to report after the loop ends. The window is hidden so it does not
  // linger on screen while the loop winds down.
  if (!r.ok()) {
    impl->setup_failed = true;
    impl->setup_error = r.error();
    if (impl->window) gtk_widget_hide(GTK_WIDGET(impl->window->gtk_window()));
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_on_main(std::function<void()> fn) {
  // Boxes the closure on the heap so it can pass through the C callback as one pointer.
  run_queued_on_main(std::make_unique<std::function<void()>>(std::move(fn)));
}

void run_queued_on_main(std::unique_ptr<std::function<void()>> fn) noexcept {
  // Ownership passes to GLib: run_queued calls the closure on the default main context and
  // drop_queued deletes it. When the calling thread already owns that context, GLib runs the
  // closure at once instead of queuing it.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_queued, fn.release(), drop_queued);
}

// Quotes and escapes the text as one JSON string literal, using the shared JSON writer.
std::string json_string(const std::string& text) {
  std::string out;
  json::put_string(out, text);
  return out;
}

const Config& App::config() const {
  return impl_.config;
}
TaskRuntime& App::runtime() {
  return impl_.runtime;
}

void* App::state_of(std::type_index type) {
  // Gives the state registered through manage_any for exactly this type, or null when none was
  // registered.
  auto it = impl_.states.find(type);
  return it == impl_.states.end() ? nullptr : it->second.get();
}

Result<LayoutWindow*> App::build_window(const WindowEntry& entry) {
  // Only one window is supported; a second call fails with an error that names the new entry's
  // label.
  if (impl_.window) return err("窗口已存在：" + entry.label);
  const auto automation = automation_address(entry.additional_browser_args);
  // The web context is made on the first call only. Every environment switch below must be set
  // before this point.
  if (!impl_.web_context) {
    // The inspector server reads its address when the first web context is made.
    // The web process reads the engine's painting switch when it starts.
    const char* always_software = g_getenv("LIBGL_ALWAYS_SOFTWARE");
    // Forces CPU painting when the policy says so. The policy weighs whether CPU painting is
    // already asked for, the count of render nodes under /dev/dri, and LIBGL_ALWAYS_SOFTWARE.
    if (cpu_painting_wanted(g_getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING") != nullptr,
                            render_node_count("/dev/dri"), always_software ? always_software : ""))
      g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", TRUE);
    // The inspector address is set only when automation was asked for. Otherwise it is removed, so
    // a value inherited from the environment opens no server; the HTTP variant is always removed.
    if (automation)
      g_setenv("WEBKIT_INSPECTOR_SERVER", automation->c_str(), TRUE);
    else
      g_unsetenv("WEBKIT_INSPECTOR_SERVER");
    g_unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
    // A persistent profile: the page's local storage (rule templates) lasts from one run to the next.
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), "quandrel", nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "quandrel", nullptr);
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    // The web context keeps its own reference to the data manager, so the local reference is
    // dropped right after.
    impl_.web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(impl_.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_asset_scheme(impl_.web_context, impl_);
    g_signal_connect(impl_.web_context, "download-started", G_CALLBACK(on_download), nullptr);
    if (automation) {
      // Automation is enabled only with the flag. The session handler receives the Impl so it can
      // reach the window later.
      webkit_web_context_set_automation_allowed(impl_.web_context, TRUE);
      g_signal_connect(impl_.web_context, "automation-started", G_CALLBACK(on_automation_started), &impl_);
    }
  }
  // The window is told whether automation is on.
  impl_.window = std::make_unique<MainWindow>(impl_, entry, automation.has_value());
  return static_cast<LayoutWindow*>(impl_.window.get());
}

Builder::Builder() : impl_(std::make_unique<App::Impl>()) {}
Builder::~Builder() = default;

Builder& Builder::plugin_dialog() {
  impl_->dialogs = true;
  return *this;
}
Builder& Builder::manage_any(std::type_index type, std::shared_ptr<void> state) {
  // Registering the same type again replaces the earlier state.
  impl_->states[type] = std::move(state);
  return *this;
}
Builder& Builder::setup(SetupStep step) {
  impl_->setup = std::move(step);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  impl_->invoke = std::move(handler);
  return *this;
}

Result<void> Builder::run(Context context) {
  // gtk_init_check receives no command-line arguments, so toolkit options given to the program are
  // not parsed.
  int argc = 0;
  char** argv = nullptr;
  g_set_prgname(context.package.package_name.c_str());
  g_set_application_name(context.package.name.c_str());
  // The toolkit's own texts (the file chooser, the editing menu) in Chinese like the rest of the
  // program: gettext follows LANGUAGE, except under the plain C messages locale. The locale is set as
  // the toolkit would set it, which then leaves it alone.
  gtk_disable_setlocale();
  // The locale comes from the environment. A plain C messages locale is swapped for C.UTF-8 so
  // that gettext honours LANGUAGE.
  setlocale(LC_ALL, "");
  if (const char* messages = setlocale(LC_MESSAGES, nullptr); plain_c_locale(messages ? messages : ""))
    setlocale(LC_MESSAGES, "C.UTF-8");
  const char* language = g_getenv("LANGUAGE");
  // An empty list from toolkit_language means LANGUAGE is left as it was.
  if (const auto list = toolkit_language(language ? language : ""); !list.empty())
    g_setenv("LANGUAGE", list.c_str(), TRUE);
  if (!gtk_init_check(&argc, &argv)) return err("无法连接图形显示");
  impl_->config = std::move(context.config);
  impl_->assets = context.assets;
  // The token is made before the main loop and the setup step run, so anything built during setup
  // can use it.
  impl_->token = random_token();
  set_default_icon();
  // Setup is deferred to the first idle turn, so it runs inside gtk_main and gtk_main_quit can end
  // the loop.
  g_idle_add(run_setup, impl_.get());
  gtk_main();
  if (impl_->setup_failed) return err("窗口初始化失败：" + impl_->setup_error);
  // The window is destroyed here, after the loop has ended and before the Builder and its Impl go
  // away.
  impl_->window.reset();
  return ok();
}

}  // namespace qd::platform::gtk
